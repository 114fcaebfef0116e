#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace korrindel::test {

// While it lives, counts the operations of all files and makes chosen ones fail.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final; the base one is protected
class FileFaults final : public platform::FileHook {
 public:
  using Operation = platform::FileOperation;
  using Error = platform::ErrorNumber;

  FileFaults() : mPrevious(platform::SetFileHook(this)) {}
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;
  ~FileFaults() { platform::SetFileHook(mPrevious); }

  // The n-th such operation from now on fails; n counts from 1.
  void FailOnce(Operation operation, uint64_t n = 1, Error error = Error::DiskFull) {
    const uint64_t at = GetCount(operation) + n;
    mPlan = {operation, at, at, error};
  }
  // So does every one after it, until Heal.
  void FailFrom(Operation operation, uint64_t n = 1, Error error = Error::DiskFull) {
    mPlan = {operation, GetCount(operation) + n, UINT64_MAX, error};
  }
  void Heal() { mPlan = {}; }

  uint64_t GetCount(Operation operation) const { return mCounts[static_cast<size_t>(operation)]; }
  uint64_t GetFailureCount() const { return mFailureCount; }

  void BeforeOperation(Operation operation, uint64_t /*offset*/, uint64_t /*size*/) override {
    const uint64_t count = ++mCounts[static_cast<size_t>(operation)];
    if (operation != mPlan.operation || count < mPlan.first || count > mPlan.last) return;
    ++mFailureCount;
    throw platform::FileError(mPlan.error);
  }

 private:
  struct Plan {
    Operation operation = Operation::Read;
    uint64_t first = 0;
    uint64_t last = 0;
    Error error = Error::Other;
  };

  platform::FileHook* mPrevious;
  Plan mPlan;
  std::array<uint64_t, 4> mCounts{};
  uint64_t mFailureCount = 0;
};

}  // namespace korrindel::test
