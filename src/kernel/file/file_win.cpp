/*
 * Keeps the bytes of a file in the operating system, through a platform handle that is held from
 * the first Open to the last Close. While it is held, mStoredLength stands for the size on disk
 * and must follow each resize and write. Resizes and writes also set mUnsynced, which tells Sync
 * whether there is anything to wait for.
 */
#include "kernel/file/file_win.h"

#include <algorithm>

#include "kernel/base/error.h"
#include "kernel/base/path.h"
#include "kernel/cache/cache.h"
#include "kernel/file/system_call.h"

namespace korrindel {

KRN_FileWin::KRN_FileWin(std::string_view path) : KRN_FileWin(path, KRN_MainCache) {}

// The absolute path keeps naming the same file if the current folder changes later.
KRN_FileWin::KRN_FileWin(std::string_view path, KRN_Cache* cache)
    : KRN_File(cache), mPath(KRN_CallSystem([&] { return platform::MakeAbsolutePath(path); })) {}

KRN_FileWin::~KRN_FileWin() {
  try {
    // The base destructor is too late for this, since WriteStored of this class can no longer be
    // reached from there.
    KRN_File::Flush();
  } catch (...) {
    // Owners who want to know have flushed before.
  }
}

// Cached blocks outlast Close, so the storage of a closed file is opened for the occasion.
template <class Operation>
auto KRN_FileWin::WithHandle(Operation operation) {
  return KRN_CallSystem([&] {
    if (mHandle.IsOpen()) return operation(mHandle);
    platform::File handle = platform::File::Open(mPath);
    return operation(handle);
  });
}

std::string KRN_FileWin::GetName() const { return std::string(KRN_FileNameOfPath(mPath)); }

bool KRN_FileWin::Exists() const { return platform::FileExists(mPath); }

void KRN_FileWin::Create() {
  KRN_CallSystem([&] { platform::File::Create(mPath).Close(); });
  // The old blocks go only once the new file exists; if making it fails, the object keeps its
  // state.
  ResetState();
  mReadOnly = false;
  mUnsyncedEntry = true;
}

std::string KRN_FileWin::CreateTemporaryFile(std::string_view prefix) {
  return KRN_CallSystem([&] { return platform::CreateTemporaryFile(prefix); });
}

void KRN_FileWin::Delete() {
  KRN_CallSystem([&] { platform::RemoveFile(mPath); });
  KRN_File::Delete();
  // With nothing left to sync, a later Sync does not try to open the removed path.
  mUnsynced = false;
}

void KRN_FileWin::Open() {
  if (IsOpen()) {
    ++mOpenCount;
    return;
  }
  KRN_CallSystem([&] {
    platform::File handle = platform::File::Open(mPath);
    mStoredLength = handle.GetSize();
    // The handle is taken over only after its size was read, so a failure leaves the object
    // closed.
    mHandle = std::move(handle);
  });
  mReadOnly = mHandle.IsReadOnly();
  // Others may have changed the file while it was closed.
  if (!HasDirtyBlocks()) DiscardCachedBlocks();
  // This takes the length from mStoredLength, unless dirty blocks remain; then the cached length
  // stands, as it counts bytes not yet stored.
  BeginUse();
}

void KRN_FileWin::Close() {
  // Write-through data is flushed while the handle is still open, and a failure leaves the file
  // open.
  if (mOpenCount == 1) EndUse();
  if (IsOpen() && --mOpenCount == 0) KRN_CallSystem([&] { mHandle.Close(); });
}

void KRN_FileWin::Abandon() noexcept {
  DiscardCachedBlocks();
  mOpenCount = 0;
  mHandle = platform::File();
}

void KRN_FileWin::SetLength(uint64_t length) {
  RequireOpen();
  KRN_CallSystem([&] { mHandle.Resize(length); });
  // This is set before SetCachedLength, which would otherwise take a growth from 100 to 300 as
  // still to be stored and make byte 299 dirty.
  mStoredLength = length;
  mUnsynced = true;
  SetCachedLength(length);
}

void KRN_FileWin::Sync() {
  Flush();
  if (!mUnsynced) return;
  WithHandle([](platform::File& handle) { handle.Sync(); });
  // A sync that fails leaves the flag set, so the next call tries again.
  mUnsynced = false;
  if (std::exchange(mUnsyncedEntry, false)) platform::SyncFolderEntry(mPath);
}

uint64_t KRN_FileWin::GetStoredLength() const {
  return mHandle.IsOpen() ? mStoredLength : platform::GetFileSize(mPath);
}

size_t KRN_FileWin::ReadStored(uint64_t position, MutableByteSpan buffer) {
  return WithHandle([&](platform::File& handle) { return handle.Read(position, buffer); });
}

void KRN_FileWin::WriteStored(uint64_t position, ByteSpan bytes) {
  WithHandle([&](platform::File& handle) {
    // The flag is set before the write, because a write that fails may have stored a part.
    mUnsynced = mUnsynced || !handle.IsReadOnly();
    handle.Write(position, bytes);
  });
  mStoredLength = std::max<uint64_t>(mStoredLength, position + bytes.size());
}

}  // namespace korrindel
