#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/file/file.h"
#include "platform/file.h"

namespace korrindel {

// A file of the operating system. A failure of the system is an xKRN_Exception with its number.
class KRN_FileWin : public KRN_File {
 public:
  // A relative path is made absolute at once.
  explicit KRN_FileWin(std::string_view path);
  ~KRN_FileWin() override;
  KRN_FileWin(const KRN_FileWin&) = delete;
  KRN_FileWin& operator=(const KRN_FileWin&) = delete;

  const std::string& GetPath() const { return mPath; }
  // The last part of the path.
  std::string GetName() const;
  bool Exists() const;

  // Makes the file anew, empty and closed.
  void Create();
  // The file must be closed.
  void Delete() override;

  // Locks the file against other openers. A file that may not be written opens read-only.
  void Open() override;
  void Close() override;
  // As found by the latest first Open.
  bool IsReadOnly() const override { return mReadOnly; }

  void SetLength(uint64_t length) override;

  // Flushes, and then waits for the disk if anything was written since the last time.
  void Sync();
  void StartSync() override {
    if (mUnsynced) mHandle.StartSync();
  }

 protected:
  KRN_FileWin(std::string_view path, KRN_Cache* cache);

  uint64_t GetStoredLength() const override;
  size_t ReadStored(uint64_t position, MutableByteSpan buffer) override;
  void WriteStored(uint64_t position, ByteSpan bytes) override;

  // Makes an empty file for its owner only in the temporary folder, and returns its path.
  static std::string CreateTemporaryFile(std::string_view prefix);

  // Closes the file at every level, and forgets what was not written back.
  void Abandon() noexcept;

 private:
  template <class Operation>
  auto WithHandle(Operation operation);

  std::string mPath;
  platform::File mHandle;
  uint64_t mStoredLength = 0;  // while the handle is open
  bool mReadOnly = false;
  bool mUnsynced = false;
  bool mUnsyncedEntry = false;  // the file is new in its folder
};

}  // namespace korrindel
