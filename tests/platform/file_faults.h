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
  // A full disk, as a limit on the size of each file makes it: every write or resize that would
  // take a file past `limit` bytes fails, and every other one succeeds.
  void LimitFileSize(uint64_t limit) { mSizeLimit = limit; }
  // A disk that fails writes in place, as one does that did not keep the room it gave a file (a
  // copy-on-write file system, a failing device): every write that reaches past `limit` bytes of
  // its file fails, also inside the file, while resizes succeed. In the short-write mode such a
  // write first stores its bytes up to the limit.
  enum class Holes : uint8_t { StoreNothing, StoreUpToLimit };
  void MakeHoles(uint64_t limit, Holes holes = Holes::StoreNothing) {
    mHoleLimit = limit;
    mHoles = holes;
  }
  void Heal() {
    mPlan = {};
    mSizeLimit = UINT64_MAX;
    mHoleLimit = UINT64_MAX;
  }

  uint64_t GetCount(Operation operation) const { return mCounts[static_cast<size_t>(operation)]; }
  uint64_t GetFailureCount() const { return mFailureCount; }

  void BeforeOperation(Operation operation, platform::FileReach reach) override {
    const uint64_t count = ++mCounts[static_cast<size_t>(operation)];
    const bool isPlanned =
        operation == mPlan.operation && count >= mPlan.first && count <= mPlan.last;
    const bool isTooLong = reach.Grows() && reach.End() > mSizeLimit;
    const bool isInHole = operation == Operation::Write && reach.End() > mHoleLimit;
    if (!isPlanned && !isTooLong && !isInHole) return;
    ++mFailureCount;
    if (isPlanned) throw platform::FileError(mPlan.error);
    if (isInHole && !isTooLong && mHoles == Holes::StoreUpToLimit && reach.offset < mHoleLimit) {
      throw platform::ShortWrite(mHoleLimit - reach.offset, Error::DiskFull);
    }
    throw platform::FileError(Error::DiskFull);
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
  uint64_t mSizeLimit = UINT64_MAX;
  uint64_t mHoleLimit = UINT64_MAX;
  Holes mHoles = Holes::StoreNothing;
  std::array<uint64_t, 4> mCounts{};
  uint64_t mFailureCount = 0;
};

}  // namespace korrindel::test
