// Files of the operating system.
//
// A file that is open for writing is locked against every other opener, in this process too, and
// can be neither removed nor replaced meanwhile. Files that are open for reading share their lock.

#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>

namespace korrindel::platform {

// The numbers by which host programs know the system's failures.
enum class ErrorNumber : int32_t {
  NoSuchFile = 2,
  NoSuchPath = 3,
  Denied = 5,
  Other = 31,
  InUse = 32,
  DiskFull = 112,
};

// Every failure in this header is reported with this exception.
class FileError : public std::exception {
 public:
  explicit FileError(ErrorNumber number) noexcept : mNumber(number) {}

  ErrorNumber GetNumber() const noexcept { return mNumber; }
  const char* what() const noexcept override { return "file operation failed"; }

 private:
  ErrorNumber mNumber;
};

// An open regular file, or none. It is closed with the object.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file; for reading only when it has no write bits or may not be written.
  static File Open(const std::string& path);
  // Makes an empty file, in the place of an existing one.
  static File Create(const std::string& path);

  bool IsOpen() const { return mDescriptor >= 0; }
  bool IsReadOnly() const { return mReadOnly; }

  // Returns the count read, which is short only at the end of the file.
  size_t Read(uint64_t offset, std::span<uint8_t> buffer) const;
  void Write(uint64_t offset, std::span<const uint8_t> bytes);

  uint64_t GetSize() const;
  // Bytes that the file gains read as zero, and have their room on the disk: a full disk fails the
  // resize, and leaves the file as it was, not a later write inside the file. A size that stands
  // changes nothing, not even the file's times.
  void Resize(uint64_t size);

  // Returns when everything written so far is on the disk.
  void Sync();
  // Asks the system to begin putting what was written on the disk, and returns without waiting
  // for it, so that a Sync later has less to wait for. It is a hint, and never fails.
  void StartSync() const noexcept;

  // Unlike the destructor, this reports a failure. The file is closed either way.
  void Close();

 private:
  File(int descriptor, bool readOnly) : mDescriptor(descriptor), mReadOnly(readOnly) {}

  static File OpenLocked(const std::string& path, int flags);
  void WriteAll(uint64_t offset, std::span<const uint8_t> bytes);

  int mDescriptor = -1;
  bool mReadOnly = false;
};

// Fails for a file that is open or read-only.
void RemoveFile(const std::string& path);

// Neither of these fails; the size of a missing file is 0.
bool FileExists(const std::string& path);
uint64_t GetFileSize(const std::string& path);

// Puts the entry of a new file in its folder on the disk, where the file system offers that.
void SyncFolderEntry(const std::string& path);

// Puts the current directory before a relative path.
std::string MakeAbsolutePath(std::string_view path);

// The system's folder for temporary files, without a separator at its end.
std::string GetTemporaryFolder();

// Makes an empty file under a new name in that folder, for its owner only, and returns its path.
std::string CreateTemporaryFile(std::string_view prefix);

// Tests watch the operations of all files through a hook, and make one fail by throwing FileError.
enum class FileOperation : uint8_t { Read, Write, Resize, Sync };

// What an operation covers: a read or a write `length` bytes from `offset`, a resize the new size
// as `offset`. For a write or a resize, `size` is the file's size before it; 0 for the others.
struct FileReach {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t size = 0;

  uint64_t End() const { return offset + length; }
  bool Grows() const { return End() > size; }
};

// A hook throws this from a write to have the write store its first `stored` bytes and then fail,
// as a disk that fills in the middle of it does.
class ShortWrite : public FileError {
 public:
  ShortWrite(uint64_t stored, ErrorNumber number) noexcept : FileError(number), mStored(stored) {}

  uint64_t GetStored() const noexcept { return mStored; }

 private:
  uint64_t mStored;
};

class FileHook {
 public:
  virtual void BeforeOperation(FileOperation operation, FileReach reach) = 0;

 protected:
  ~FileHook() = default;
};

// Installs `hook`, or none, and returns the one before it.
FileHook* SetFileHook(FileHook* hook);

}  // namespace korrindel::platform
