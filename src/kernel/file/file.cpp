/*
 * Handles what every kind of file has in common: reads and writes pass through the block cache,
 * and a subclass stores the bytes through GetStoredLength, ReadStored and WriteStored. The inline
 * paths in the header try the block last used, and come here on a miss. While the file is open, or
 * has dirty blocks or a stale tail, mLength is the true length; otherwise the storage is asked, so
 * reads refresh mLength first. Flush writes the dirty blocks before it cuts a tail that CutLater
 * left.
 */
#include "kernel/file/file.h"

#include <algorithm>

#include "kernel/base/error.h"
#include "kernel/cache/cache.h"

namespace korrindel {

// Constant initialization lets a file that is constructed during static initialization point here
// already.
constinit KRN_Block KRN_File::sNoBlock;

KRN_File::~KRN_File() {
  if (mPendingCount != 0) mCache->DropPendingActions(*this);
  DiscardCachedBlocks();
}

void KRN_File::Delete() { DiscardCachedBlocks(); }

KRN_Cache& KRN_File::GetCache() const {
  if (!mCache) throw xKRN_Exception(KRN_Error::CacheNotExists);
  return *mCache;
}

// A file without a cache passes all three tests untouched, so mCache is not followed when it is
// null.
void KRN_File::DiscardCachedBlocks() {
  if (mPendingCount != 0) mCache->ForgetPendingActions(*this);
  ForgetStaleTail();
  if (HasCachedBlocks()) mCache->DiscardFileBlocks(*this);
}

void KRN_File::DropWrittenBlocks() {
  if (HasDirtyBlocks()) throw xKRN_Exception(KRN_Error::AssertionFail);
  if (HasCachedBlocks()) mCache->DiscardFileBlocks(*this);
}

void KRN_File::ReadThroughCache(uint64_t position, MutableByteSpan buffer) {
  RefreshLength();
  // Comparing with the rest avoids a sum that could wrap: at position 90 of 100 bytes, a read of
  // 20 fails because 20 > 10.
  if (position > mLength || buffer.size() > mLength - position) {
    throw xKRN_Exception(KRN_Error::EndOfFile);
  }
  GetCache().Read(*this, position, buffer);
}

void KRN_File::WriteThroughCache(uint64_t position, ByteSpan bytes) {
  GetCache().Write(*this, position, bytes);
}

bool KRN_File::FindBytes(uint64_t position, uint32_t expected) {
  RefreshLength();
  if (position >= mLength) return false;
  const auto length = static_cast<uint32_t>(std::min<uint64_t>(expected, mLength - position));
  // Borrow reads mLastHit right after this returns, so it counts on the cache making this block
  // the last one used.
  GetCache().GetBlock(*this, position, length, false);
  return true;
}

// With delimiter CR, "ab\r\n" advances the position by 4 and returns 3. An empty line that ends in
// LF returns 0 like the end of the file, but moves the position.
size_t KRN_File::ReadLine(MutableByteSpan buffer, uint8_t delimiter) {
  size_t taken = 0;
  bool isDelimited = false;
  while (!isDelimited && taken + 1 < buffer.size()) {
    const ByteSpan bytes = Borrow(mPosition + taken);
    if (bytes.empty()) break;
    size_t count = std::min(bytes.size(), buffer.size() - 1 - taken);
    if (const void* found = std::memchr(bytes.data(), delimiter, count)) {
      count = static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes.data()) + 1;
      isDelimited = true;
    }
    std::memcpy(&buffer[taken], bytes.data(), count);
    taken += count;
  }
  if (isDelimited && delimiter == '\r') {
    // The CR may be the last byte of its block, so the LF needs a Borrow of its own.
    const ByteSpan next = Borrow(mPosition + taken);
    if (!next.empty() && next.front() == '\n') buffer[taken++] = '\n';
  }
  mPosition += taken;
  return taken != 0 && buffer[taken - 1] == '\n' ? taken - 1 : taken;
}

void KRN_File::ZeroFill(uint64_t position, uint64_t length) {
  static constexpr uint8_t kZeros[4 * kChunkSize] = {};
  const uint64_t fileLength = GetLength();
  if (fileLength == 0 || position > fileLength) return;

  const uint64_t rest = fileLength - position;
  // Taking the minimum with the rest keeps the end inside the file: 50 bytes from position 90 of
  // 100 stop at 100.
  const uint64_t end = position + (length == 0 ? rest : std::min(length, rest));
  for (; position < end; position += sizeof kZeros) {
    WriteTo(position, {kZeros, std::min<uint64_t>(sizeof kZeros, end - position)});
  }
  Flush();
}

void KRN_File::Flush() {
  if (HasDirtyBlocks()) mCache->FlushFile(*this);
  CutStaleTail();
}

size_t KRN_File::ReadAt(MutableByteSpan buffer, uint64_t position) {
  RequireOpen();
  const uint64_t stored = GetStoredLength();
  if (position >= stored) return 0;
  return ReadStored(position, buffer.first(std::min<uint64_t>(buffer.size(), stored - position)));
}

void KRN_File::WriteAt(ByteSpan bytes, uint64_t position) {
  RequireOpen();
  if (bytes.empty()) return;
  WriteStored(position, bytes);
  mLength = std::max<uint64_t>(mLength, position + bytes.size());
}

void KRN_File::SetWriteThrough(bool on) {
  // The flag changes only after the flush, so a flush that fails leaves write-through off.
  if (on && !mWriteThrough) KRN_File::Flush();
  mWriteThrough = on;
}

uint32_t KRN_File::GetBlockLength(uint64_t /*position*/) const { return mBlockLengthLimit; }

KRN_File::ReadAhead KRN_File::GetReadAhead(uint64_t /*position*/) const {
  ReadAhead ahead = mReadAhead;
  if (ahead.size == 0) ahead.size = GetCache().GetSize() / 10;
  return ahead;
}

void KRN_File::SetReadAheadRange(uint64_t from, uint64_t to) {
  mReadAhead.from = from;
  mReadAhead.to = to;
}

void KRN_File::SetReadAheadSize(uint32_t size) {
  mReadAhead.size = size > GetCache().GetSize() ? 0 : size;
}

// The write order is kept too.
void KRN_File::ResetState() {
  DiscardCachedBlocks();
  mOpenCount = 0;
  mLength = 0;
  mPosition = 0;
  mLastLoadFrom = 0;
  mLastLoadTo = 0;
  mSyncStartedAt = 0;
  mReadAhead = {};
  mBlockLengthLimit = kNoBlockLimit;
  mWriteThrough = false;
}

void KRN_File::BeginUse() {
  // This must come before the count is set: once the file counts as open, GetLength returns the
  // old mLength instead of asking the storage.
  RefreshLength();
  mPosition = 0;
  mOpenCount = 1;
}

void KRN_File::EndUse() {
  if (mWriteThrough) KRN_File::Flush();
  mPosition = 0;
}

void KRN_File::RequireOpen() const {
  if (!IsOpen()) throw xKRN_Exception(KRN_Error::AssertionFail);
}

void KRN_File::SetCachedLength(uint64_t length) {
  // Writing back the last byte stores all that lies before it.
  if (length > GetStoredLength()) {
    KRN_Cache::MarkBlockDirty(GetCache().GetBlock(*this, length - 1, 1, true), length - 1, 1);
  }
  if (length < mLength && HasCachedBlocks()) mCache->CutFileBlocks(*this, length);
  mLength = length;
}

void KRN_File::CutLater(uint64_t length) {
  RequireOpen();
  if (length > mLength || (length == mLength && GetStoredLength() <= length)) return;
  // HasStaleTail tests mStaleFrom, so the file is listed before that is set, and only once however
  // often it is cut.
  if (!HasStaleTail()) GetCache().mStaleFiles.push_back(this);
  // The lowest cut counts: after a cut to 500, growth to 800 and a cut to 700, the stored bytes
  // from 500 on are still stale.
  mStaleFrom = std::min(mStaleFrom, length);
  SetCachedLength(length);
  CutStaleTail();
}

void KRN_File::CutStaleTail() {
  if (!HasStaleTail() || HasDirtyBlocks() || mCache->HasDirtyFilesAfter(mWriteOrder)) return;
  // The cut goes to the present length, not to mStaleFrom, because the file may have grown since.
  // The tail is forgotten afterwards, so a cut that fails is tried again by a later flush.
  CutStorage(mLength);
  ForgetStaleTail();
}

void KRN_File::ForgetStaleTail() {
  if (!HasStaleTail()) return;
  std::erase(mCache->mStaleFiles, this);
  mStaleFrom = kNoStaleTail;
}

}  // namespace korrindel
