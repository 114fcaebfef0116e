// The one file abstraction of the engine.
//
// Reads and writes go through a block cache, and reach the file's storage when the cache writes
// them back. A subclass supplies that storage. Whenever a file grows, by a write past its end, by
// SetLength or by KRN_Cache::MarkBlockDirty, the bytes that nobody wrote read as zero.

#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "kernel/base/copy.h"
#include "kernel/base/types.h"
#include "kernel/cache/block.h"
#include "kernel/cache/block_map.h"

namespace korrindel {

class KRN_Cache;
class KRN_Encryption;

class KRN_File : public KRN_BlockLocker {
 public:
  using Cipher = std::shared_ptr<KRN_Encryption>;

  static constexpr uint32_t kNoBlockLimit = UINT32_MAX;

  struct ReadAhead {
    uint64_t from = 0;
    uint64_t to = 0;
    uint32_t size = 0;
  };

  KRN_File(const KRN_File&) = delete;
  KRN_File& operator=(const KRN_File&) = delete;
  // Discards the cached blocks. Subclasses try to write them back first, but cannot report a
  // failure, so owners call Flush.
  virtual ~KRN_File();

  // Opens and closes nest. Closing writes nothing back, unless the file is write-through.
  virtual void Open() = 0;
  virtual void Close() = 0;
  bool IsOpen() const { return mOpenCount != 0; }
  uint32_t GetOpenCount() const { return mOpenCount; }

  // Removes the file. The base discards its cached blocks.
  virtual void Delete();

  // Writes to such a file stay in the cache; Flush fails with SystemAccessDenied.
  virtual bool IsReadOnly() const = 0;

  // Includes what has not been written back yet. 0 for a file that does not exist.
  uint64_t GetLength() const {
    return IsOpen() || HasDirtyBlocks() || HasStaleTail() ? mLength : GetStoredLength();
  }
  bool IsEmpty() const { return GetLength() == 0; }
  // The file must be open.
  virtual void SetLength(uint64_t length) = 0;

  // Fills `buffer` from `position` on; fails with EndOfFile when the file ends before that.
  void ReadFrom(uint64_t position, MutableByteSpan buffer) {
    if (const uint8_t* bytes = FindInLastHit(position, buffer.size())) {
      KRN_CopyBytes(buffer.data(), bytes, buffer.size());
    } else {
      ReadThroughCache(position, buffer);
    }
  }
  // The same for a buffer whose size the caller's compiler knows, such as one number: where the
  // block last used holds the bytes, the read is a few instructions and one move in the caller.
  template <size_t kSize>
  void ReadFrom(uint64_t position, uint8_t (&buffer)[kSize]) {
    if (const uint8_t* bytes = FindInLastHit(position, kSize)) [[likely]] {
      std::memcpy(buffer, bytes, kSize);
    } else {
      ReadThroughCache(position, buffer);
    }
  }

  // Writes at any position; past the end, this is the cheapest way to grow a file.
  void WriteTo(uint64_t position, ByteSpan bytes) {
    KRN_Block& block = *mLastHit;
    if (block.Holds(position, bytes.size()) && block.IsDirty()) {
      block.WidenDirtyRange(position, bytes.size());
      mLength = std::max<uint64_t>(mLength, position + bytes.size());
      std::memcpy(block.At(position), bytes.data(), bytes.size());
    } else {
      WriteThroughCache(position, bytes);
    }
  }

  // The cached bytes of the block last used, when it holds all `size` of them within the file's
  // length; null otherwise, and the caller goes through the cache. A block that is freed stops
  // being the last one used, so what it holds is what a read through the cache would give.
  const uint8_t* FindInLastHit(uint64_t position, size_t size) const {
    return mLastHit->Holds(position, size) && position + size <= mLength ? mLastHit->At(position)
                                                                         : nullptr;
  }

  // Lends the cached bytes from `position` to the end of their block, or of the file; none at the
  // file's end. They are valid until the next call on any file. Blocks end at multiples of
  // kChunkSize, so they cut no value whose size divides that. `expected` is how many bytes the
  // caller means to use, in case they must be loaded.
  ByteSpan Borrow(uint64_t position, uint32_t expected = 1) {
    if (!mLastHit->Holds(position) || position >= mLength) {
      if (!FindBytes(position, expected)) return {};
    }
    return {mLastHit->At(position), std::min(mLastHit->GetEnd(), mLength) - position};
  }
  // The stamp of the block that the last Borrow lent bytes from (KRN_Block::GetStamp): as long as
  // it is the same, so are they.
  uint64_t GetBorrowedStamp() const { return mLastHit->GetStamp(); }

  // The current position, which only Read, Write and ReadLine use. The first Open sets it to 0.
  uint64_t GetPosition() const { return mPosition; }
  void SetPosition(uint64_t position) { mPosition = position; }

  // ReadFrom and WriteTo at the current position, which advances unless they fail.
  void Read(MutableByteSpan buffer) {
    ReadFrom(mPosition, buffer);
    mPosition += buffer.size();
  }
  void Write(ByteSpan bytes) {
    WriteTo(mPosition, bytes);
    mPosition += bytes.size();
  }

  // Takes up to buffer.size() - 1 bytes, stopping after `delimiter` or at the end of the file. An
  // LF that follows the delimiter CR is taken as well, which is what the spare byte is for.
  // Returns the count taken, less one when the last byte is LF.
  size_t ReadLine(MutableByteSpan buffer, uint8_t delimiter);

  // Zeroes `length` bytes, or with 0 all the rest, then writes the file back. It never grows.
  void ZeroFill(uint64_t position, uint64_t length);

  // Shortens the file at once, and its storage once its dirty blocks and those of the files written
  // back after it are written, by a flush of this file or of the whole cache: what they store may
  // name the bytes past the new length until then. Meanwhile those stored bytes read as zeros, and
  // are rewritten as such when the file grows over them. Should the blocks be discarded, the
  // storage stays longer. A length that is the file's own cuts what the storage holds beyond it,
  // such as the padding of a file that was deciphered. The file must be open.
  void CutLater(uint64_t length);

  // Writes back the dirty blocks, then cuts what CutLater left of the storage, when it may. It does
  // not wait for the disk; see KRN_FileWin::Sync.
  virtual void Flush();
  // Lets the disk begin to take what was written back, without waiting for it, where the storage
  // can: a sync later has less to wait for.
  virtual void StartSync() {}

  // Raw transfers that bypass the cache and the ciphers; AssertionFail unless the file is open.
  // ReadAt returns the count read, which is short at the end of the stored bytes.
  size_t ReadAt(MutableByteSpan buffer, uint64_t position);
  void WriteAt(ByteSpan bytes, uint64_t position);

  // A write-through file is written back after every write.
  void SetWriteThrough(bool on);

  // References, unless the file says otherwise.
  void SetWriteOrder(KRN_WriteOrder order) { mWriteOrder = order; }

  // The largest block that the cache makes at `position`, unless it is asked for a longer range.
  virtual uint32_t GetBlockLength(uint64_t position) const;

  // The bytes before this position say where the rest of the file lies, as a page file's header
  // and inventory do. A new block does not reach across it, and the cache writes these bytes back
  // after the rest and all together, also at an eviction: a failed write stops the write-back
  // before what names bytes that did not reach the disk.
  virtual uint64_t GetNamingEnd() const { return 0; }
  void SetBlockLengthLimit(uint32_t limit) { mBlockLengthLimit = limit; }

  // A miss in [from, to) loads up to `size` bytes at once, as long as the cache has room to spare.
  // (0, 0) switches that off. Sequential reads are recognised without this hint.
  virtual ReadAhead GetReadAhead(uint64_t position) const;
  void SetReadAheadRange(uint64_t from, uint64_t to);
  // 0, or more than the cache's size, means a tenth of the cache.
  void SetReadAheadSize(uint32_t size);

  // Null when the file is not encrypted.
  const Cipher& GetEncryption() const { return mEncryption; }
  const Cipher& GetDecryption() const { return mDecryption; }

  // Fails with CacheNotExists when the file was made while there was none.
  KRN_Cache& GetCache() const;
  bool HasCachedBlocks() const { return !mBlocks.IsEmpty(); }
  bool HasDirtyBlocks() const { return !mDirtyBlocks.empty(); }
  // Forgets the cached blocks without writing them back, and leaves the storage as long as it is.
  // What waits in the cache's ledger for the file to be stored is forgotten too.
  virtual void DiscardCachedBlocks();
  // Forgets the cached blocks, which must all be written back, so that they are loaded anew. What
  // CutLater left to cut is still cut: the changes that it waits for are not lost.
  void DropWrittenBlocks();
  // Whether the storage holds bytes past the length that CutLater has yet to cut.
  bool HasStaleTail() const { return mStaleFrom != kNoStaleTail; }

  void OnBlockEvent(KRN_BlockEvent, KRN_Block&) override {}

 protected:
  explicit KRN_File(KRN_Cache* cache) : mCache(cache) {}

  // Makes the object that of a closed, empty file. Its cache and its ciphers stay.
  virtual void ResetState();

  // The storage. The cache uses these whether the file is open or not.
  virtual uint64_t GetStoredLength() const = 0;
  virtual size_t ReadStored(uint64_t position, MutableByteSpan buffer) = 0;
  virtual void WriteStored(uint64_t position, ByteSpan bytes) = 0;
  // Fails when the storage is missing or damaged. Called before the file gets a new block.
  virtual void CheckStorage() const {}

  // What the first Open and the last Close of every kind of file do.
  void BeginUse();
  void EndUse();

  void RequireOpen() const;

  // Sets the length in memory only. The storage grows at the next write-back; when it is longer,
  // the caller cuts it.
  void SetCachedLength(uint64_t length);

  // Cuts the storage to the length, when the file has been written back after a CutLater.
  virtual void CutStorage(uint64_t length) {
    if (GetStoredLength() > length) SetLength(length);
  }

  uint64_t mLength = 0;
  uint32_t mOpenCount = 0;
  Cipher mEncryption;
  Cipher mDecryption;

 private:
  friend class KRN_Cache;

  void ReadThroughCache(uint64_t position, MutableByteSpan buffer);
  void WriteThroughCache(uint64_t position, ByteSpan bytes);
  bool FindBytes(uint64_t position, uint32_t expected);
  void RefreshLength() { mLength = GetLength(); }
  void CutStaleTail();
  void ForgetStaleTail();

  static constexpr uint64_t kNoStaleTail = UINT64_MAX;

  static KRN_Block sNoBlock;  // holds nothing, which spares the fast paths a test for null

  KRN_Block* mLastHit = &sNoBlock;
  uint64_t mPosition = 0;
  KRN_Cache* mCache;
  KRN_BlockMap mBlocks;
  std::vector<KRN_Block*> mDirtyBlocks;
  uint64_t mStaleFrom = kNoStaleTail;  // where the stored bytes stop being the file's
  uint64_t mLastLoadFrom = 0;  // the extent of the latest load, by which scans are recognised
  uint64_t mLastLoadTo = 0;
  uint64_t mSyncStartedAt = 0;  // the stored length when a stream last asked the disk to begin
  ReadAhead mReadAhead;
  uint32_t mBlockLengthLimit = kNoBlockLimit;
  uint32_t mPendingCount = 0;  // the actions of the cache's ledger that wait for this file
  bool mWriteThrough = false;
  KRN_WriteOrder mWriteOrder = KRN_WriteOrder::References;
};

// Opens a file for the length of a scope. A file that does not open, because it does not exist,
// is not closed either.
class KRN_FileCloser {
 public:
  [[nodiscard]] explicit KRN_FileCloser(KRN_File& file) {
    file.Open();
    if (file.IsOpen()) mFile = &file;
  }
  KRN_FileCloser(const KRN_FileCloser&) = delete;
  KRN_FileCloser& operator=(const KRN_FileCloser&) = delete;
  ~KRN_FileCloser() {
    try {
      Close();
    } catch (...) {
      // What could not be written stays dirty, and the next flush reports it.
    }
  }

  // Closes the file now, and reports a failure.
  void Close() {
    if (mFile) std::exchange(mFile, nullptr)->Close();
  }

 private:
  KRN_File* mFile = nullptr;
};

// Makes a whole file its read-ahead range for the length of a scope.
class KRN_ReadAheadGuard {
 public:
  [[nodiscard]] explicit KRN_ReadAheadGuard(KRN_File& file) : mFile(file) {
    file.SetReadAheadRange(0, file.GetLength());
  }
  KRN_ReadAheadGuard(const KRN_ReadAheadGuard&) = delete;
  KRN_ReadAheadGuard& operator=(const KRN_ReadAheadGuard&) = delete;
  ~KRN_ReadAheadGuard() { mFile.SetReadAheadRange(0, 0); }

 private:
  KRN_File& mFile;
};

}  // namespace korrindel
