/*
 * Wraps POSIX descriptors as locked files that are read and written by offset, and turns errno
 * into the few numbers that hosts know. Opening goes through OpenLocked, which takes the lock
 * before it hands a file out, so the lock lasts as long as the descriptor. Reads, writes, resizes
 * and syncs are announced to the one process-wide hook first, which may throw in their place. The
 * functions on paths build on the same parts: removal, for one, opens the file to hold its lock.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

namespace korrindel::platform {
namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kNewFileMode = 0666;  // less the process's mask

// Borrowed, not owned: whoever installs a hook keeps it alive until another, or none, takes its
// place.
FileHook* gHook = nullptr;

void Announce(FileOperation operation, FileReach reach = {}) {
  if (gHook) gHook->BeforeOperation(operation, reach);
}

// A write or a resize; only a hook makes the file's size worth asking for.
void Announce(FileOperation operation, int descriptor, FileReach reach) {
  if (!gHook) return;
  struct stat status {};
  // Where fstat fails, the size counts as 0, and a write of some bytes then looks to the hook as
  // if it grew the file.
  reach.size = fstat(descriptor, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
  gHook->BeforeOperation(operation, reach);
}

ErrorNumber ToErrorNumber(int error) {
  switch (error) {
    case ENOENT:
      return ErrorNumber::NoSuchFile;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ErrorNumber::NoSuchPath;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ErrorNumber::Denied;
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
    // Comes from O_EXCL in Create, when someone else makes the file just after the old one was
    // removed.
    case EEXIST:
      return ErrorNumber::InUse;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorNumber::DiskFull;
    default:
      return ErrorNumber::Other;
  }
}

std::string FolderOf(const std::string& path) {
  const size_t separator = path.rfind('/');
  // The slash stays, so that "/a" gives "/" and not an empty name; "data/x" gives "data/", and a
  // bare "x" gives ".".
  return separator == std::string::npos ? "." : path.substr(0, separator + 1);
}

// The system has one error for a missing file and a missing folder; hosts tell them apart.
[[noreturn]] void FailAt(const std::string& path) {
  // Kept before FileExists runs, whose own stat call may overwrite errno.
  const int error = errno;
  const bool noFolder = error == ENOENT && !FileExists(FolderOf(path));
  throw FileError(noFolder ? ErrorNumber::NoSuchPath : ToErrorNumber(error));
}

// Repeats a call that a signal interrupts. Any other failure comes back as the negative result
// with errno untouched, so the caller must look at errno before it makes another call.
template <class Call>
auto Uninterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

template <class Call>
auto Checked(Call call) {
  const auto result = Uninterrupted(call);
  if (result < 0) throw FileError(ToErrorNumber(errno));
  return result;
}

// The system would stop at a zero byte, and so name another file.
bool IsWholePath(const std::string& path) { return path.find('\0') == std::string::npos; }

bool Stat(const std::string& path, struct stat& status) {
  return IsWholePath(path) && stat(path.c_str(), &status) == 0;
}

struct stat StatusOf(int descriptor) {
  struct stat status {};
  Checked([&] { return fstat(descriptor, &status); });
  return status;
}

// The write bits count for root too, whom the system would let write anyway.
bool MayWrite(const std::string& path) {
  struct stat status {};
  // AT_EACCESS asks for the effective user, as open does; without it the real user's rights would
  // be tested.
  return Stat(path, status) && (status.st_mode & kWriteBits) != 0 &&
         faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

File::File(File&& other) noexcept
    : mDescriptor(std::exchange(other.mDescriptor, -1)), mReadOnly(other.mReadOnly) {}

File& File::operator=(File&& other) noexcept {
  // The old descriptor ends up in `taken` and is closed on return, which also gives up its lock. A
  // file moved onto itself gets its descriptor back from the swap.
  File taken(std::move(other));
  std::swap(mDescriptor, taken.mDescriptor);
  mReadOnly = taken.mReadOnly;
  return *this;
}

File::~File() {
  if (IsOpen()) close(mDescriptor);
}

File File::OpenLocked(const std::string& path, int flags) {
  if (!IsWholePath(path)) throw FileError(ErrorNumber::NoSuchPath);
  // Without O_NONBLOCK, opening a pipe would wait for its other end.
  const int descriptor = Uninterrupted(
      [&] { return open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kNewFileMode); });
  if (descriptor < 0) FailAt(path);

  // Owns the descriptor from here on, so that each throw below closes it.
  File file(descriptor, (flags & O_ACCMODE) == O_RDONLY);
  // A flock belongs to one opening of the file, so a second opening in this process conflicts too.
  // LOCK_NB turns that into InUse at once instead of a wait.
  Checked([&] { return flock(descriptor, (file.mReadOnly ? LOCK_SH : LOCK_EX) | LOCK_NB); });
  // Asked only under the lock: before it, the last holder could still remove the file after the
  // check.
  const struct stat status = StatusOf(descriptor);
  if (!S_ISREG(status.st_mode)) throw FileError(ErrorNumber::Denied);
  // Whoever held the lock a moment ago may have removed the file.
  if (status.st_nlink == 0) throw FileError(ErrorNumber::NoSuchFile);
  return file;
}

File File::Open(const std::string& path) {
  // For a missing file MayWrite is false, and the open for reading then fails and reports it.
  return OpenLocked(path, MayWrite(path) ? O_RDWR : O_RDONLY);
}

File File::Create(const std::string& path) {
  // RemoveFile needs the lock, so a file in use stays and InUse is thrown. O_EXCL below then
  // refuses a file that appears in between, rather than opening it.
  if (FileExists(path)) RemoveFile(path);
  return OpenLocked(path, O_RDWR | O_CREAT | O_EXCL);
}

size_t File::Read(uint64_t offset, std::span<uint8_t> buffer) const {
  Announce(FileOperation::Read, {offset, buffer.size()});
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t count = Checked([&] {
      return pread(mDescriptor, &buffer[done], buffer.size() - done,
                   static_cast<off_t>(offset + done));
    });
    // The end of the file. With 100 bytes in the file, a read of 20 from offset 90 gets 10, then
    // 0, and returns 10.
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  return done;
}

void File::Write(uint64_t offset, std::span<const uint8_t> bytes) {
  if (mReadOnly) throw FileError(ErrorNumber::Denied);
  try {
    Announce(FileOperation::Write, mDescriptor, {offset, bytes.size()});
  } catch (const ShortWrite& shortWrite) {
    // The hook's count is capped at the write's length: 100 stored of a write of 40 stores all 40,
    // and the write still fails. Any other exception of the hook passes through with nothing
    // written.
    WriteAll(offset, bytes.first(std::min<size_t>(shortWrite.GetStored(), bytes.size())));
    throw FileError(shortWrite.GetNumber());
  }
  WriteAll(offset, bytes);
}

void File::WriteAll(uint64_t offset, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto count = static_cast<size_t>(Checked([&] {
      return pwrite(mDescriptor, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    }));
    // Going on would ask for the same bytes again without end.
    if (count == 0) throw FileError(ErrorNumber::Other);
    offset += count;
    bytes = bytes.subspan(count);
  }
}

uint64_t File::GetSize() const { return static_cast<uint64_t>(StatusOf(mDescriptor).st_size); }

void File::Resize(uint64_t size) {
  if (mReadOnly) throw FileError(ErrorNumber::Denied);
  Announce(FileOperation::Resize, mDescriptor, {size});
  const uint64_t oldSize = GetSize();
  // The system stamps the file as changed even when its size stands.
  if (size == oldSize) return;
  if (size < oldSize) {
    Checked([&] { return ftruncate(mDescriptor, static_cast<off_t>(size)); });
    return;
  }
  // Where the file system cannot reserve, the call writes zeros; either way it lengthens the file.
  int error = EINTR;
  // posix_fallocate returns its error and leaves errno alone, so Uninterrupted cannot serve here.
  // The starting value of EINTR lets the first pass run.
  while (error == EINTR) {
    // Only the gain is reserved: from 4,096 to 10,000 bytes, that is 5,904 bytes from offset
    // 4,096.
    error = posix_fallocate(mDescriptor, static_cast<off_t>(oldSize),
                            static_cast<off_t>(size - oldSize));
  }
  if (error == 0) return;
  // What was reserved before the failure is given back.
  Uninterrupted([&] { return ftruncate(mDescriptor, static_cast<off_t>(oldSize)); });
  // Throws the reservation's own error, whatever the ftruncate above left in errno.
  throw FileError(ToErrorNumber(error));
}

void File::Sync() {
  Announce(FileOperation::Sync);
  Checked([&] { return fdatasync(mDescriptor); });
}

void File::StartSync() const noexcept {
  // A length of 0 means up to the end of the file, and the one flag only starts the writing.
  if (IsOpen()) sync_file_range(mDescriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void File::Close() {
  // The descriptor is forgotten before the result is looked at, so the destructor cannot close a
  // number that the system may have given out again. Linux frees it even on EINTR, so close is not
  // repeated and that is no failure.
  if (IsOpen() && close(std::exchange(mDescriptor, -1)) != 0 && errno != EINTR) {
    throw FileError(ToErrorNumber(errno));
  }
}

void RemoveFile(const std::string& path) {
  const File lock = File::Open(path);
  // unlink asks only for rights to the folder, and would remove a write-protected file.
  if (lock.IsReadOnly()) throw FileError(ErrorNumber::Denied);
  if (unlink(path.c_str()) != 0) FailAt(path);
}

bool FileExists(const std::string& path) {
  struct stat status {};
  return Stat(path, status);
}

uint64_t GetFileSize(const std::string& path) {
  struct stat status {};
  return Stat(path, status) ? static_cast<uint64_t>(status.st_size) : 0;
}

void SyncFolderEntry(const std::string& path) {
  const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Nothing is reported when the folder cannot be opened or synced.
  if (folder < 0) return;
  fsync(folder);
  close(folder);
}

std::string MakeAbsolutePath(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  char folder[PATH_MAX];
  if (!getcwd(folder, sizeof folder)) throw FileError(ErrorNumber::NoSuchPath);
  std::string absolute = folder;
  // In the root folder getcwd gives "/", which needs no second slash. Dots are not resolved:
  // "../x" in "/home/u" gives "/home/u/../x".
  if (!absolute.ends_with('/')) absolute += '/';
  return absolute.append(path);
}

std::string GetTemporaryFolder() {
  // Gives null in a program that runs with raised rights, so that "/tmp" is used there.
  const char* setting = secure_getenv("TMPDIR");
  std::string folder = MakeAbsolutePath(setting && *setting ? setting : "/tmp");
  while (folder.ends_with('/')) folder.pop_back();
  // A setting of "/" ends up empty, which still works for CreateTemporaryFile, as it appends the
  // slash itself.
  return folder;
}

std::string CreateTemporaryFile(std::string_view prefix) {
  std::string path = GetTemporaryFolder().append("/").append(prefix).append("XXXXXX");
  // Writes the new name over the six X in the string's own buffer, and makes the file in the same
  // step, so no one else can take the name between.
  const int descriptor = mkostemp(path.data(), O_CLOEXEC);
  if (descriptor < 0) FailAt(path);
  close(descriptor);
  return path;
}

FileHook* SetFileHook(FileHook* hook) { return std::exchange(gHook, hook); }

}  // namespace korrindel::platform
