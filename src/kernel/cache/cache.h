// The block cache, through which every byte of every file passes.
//
// Memory. The data of all blocks lies in one area of fixed size. When a new block does not fit, the
// least recently used blocks that are not pinned are evicted. When enough is free but no hole is
// large enough, the area is compacted; an eighth of it is cleared first, so that this stays rare.
//
// Loading. A miss loads a few KiB. Misses that continue one another double that, up to the largest
// transfer, so a scan needs no hint and random access does not flood the cache. The blocks that
// take appends grow in the same way.
//
// Scans. A scan of a file larger than the cache would push out everything else, only to be pushed
// out itself before it is read again. Once the cache is full, such a scan gives back the blocks it
// has read as it goes on, so that it passes through a few blocks of memory, which stay warm in the
// processor's caches, and what the cache held, the start of the scan included, stays to be hit.
//
// Writing back. Neighbouring dirty blocks are written with one call. A file's storage grows only
// at its end: to write a block beyond it, everything in between is written first. So whatever a
// file gains is stored, as data or as zeros, and old contents of the disk never show. An eviction
// that has to write its victim writes the other dirty blocks among the oldest with it, since they
// are the next to go: one pass over the files that must be stored first serves them all, and the
// evictions that follow find clean blocks.
//
// Streams. A store that grows far past its stored end, as it does with large values, is written
// back as it goes, all but its latest transfers, and the blocks written are released. Such a
// stream passes through a few blocks of memory that is touched again and again, rather than
// filling the cache, and new memory, with bytes that are seldom read soon. After every few MiB
// written so, the disk is asked to begin taking them, so that the flush has little left to wait
// for; asked at every transfer, a busy disk would hold up the writer at every transfer instead.
//
// Order. A full disk fails the writes that grow a file. So what grows a file goes before what
// changes it in place, and the files of each KRN_WriteOrder before those of a later one, by a
// flush and an eviction alike; what names the rest of a file (GetNamingEnd) goes last, at once.
// What fails stays dirty, with all after it: what reaches the storage names only what is there.
//
// Waiting. What a change gives up, such as the values of a deleted record, must stay until the
// files on the disk no longer name it. The cache keeps a ledger of such actions, each waiting for
// one file, and runs them as it writes back: once that file has no dirty block left, since its
// blocks go only after everything before them in the order. Should its blocks be discarded
// instead, what they changed never reaches the disk, and the action is forgotten.
//
// Encryption. Blocks hold plain bytes. They are deciphered after loading and enciphered in a side
// buffer on their way out, always in whole chunks.

#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "kernel/base/types.h"
#include "kernel/cache/area.h"
#include "kernel/cache/block.h"

namespace korrindel {

// The actions that wait for one file go in two steps: every action that gives up values, of every
// file that is stored, runs before any that cuts a file back past them.
enum class KRN_PendingStep : uint8_t { Release, Cut };

class KRN_Cache {
 public:
  // What each block counts for besides its data.
  static constexpr uint32_t kBlockOverhead = 68;
  static constexpr uint32_t kDefaultMinReadLength = 51200;
  // Neither read-ahead nor write-back moves more than this with one call.
  static constexpr uint32_t kMaxTransfer = 256 * 1024;

  explicit KRN_Cache(uint32_t size, uint32_t minReadLength = kDefaultMinReadLength);
  KRN_Cache(const KRN_Cache&) = delete;
  KRN_Cache& operator=(const KRN_Cache&) = delete;
  // Writes back what it can.
  ~KRN_Cache();

  uint32_t GetSize() const { return mSize; }
  uint32_t GetBytesInUse() const { return mBytesInUse; }
  uint32_t GetBlockCount() const { return mBlockCount; }
  // How far a block is widened for appends. It halves for good whenever pins fill the cache.
  uint32_t GetMinReadLength() const { return mMinReadLength; }

  // The block that holds `position`, which may lie at or a little past the end of the file.
  // `length` is how much the caller expects to use. With `widen`, a new block at the end of the
  // file gets room for more appends, up to the minimum read length.
  KRN_Block& GetBlock(KRN_File& file, uint64_t position, uint32_t length, bool widen);

  // One block that holds the whole range. Blocks that hold a part of it are released first.
  // Fails with CacheIsSmall when the cache cannot hold that much.
  KRN_Block& GetBlockRange(KRN_File& file, uint64_t position, uint32_t length, bool widen);

  // A block that holds the range, which consists of whole chunks, and nothing else.
  KRN_Block& GetBlockExact(KRN_File& file, uint64_t position, uint32_t length);

  // Records that bytes of the block, given by their position in the file, were changed in place.
  // The file grows when they reach past its end. No block moves or goes.
  static void MarkBlockDirty(KRN_Block& block, uint64_t position, uint32_t length);

  // Copies bytes out of a file, and returns how many: fewer than asked only at its end.
  size_t Read(KRN_File& file, uint64_t position, MutableByteSpan buffer);
  // Copies bytes into a file, which grows as needed.
  void Write(KRN_File& file, uint64_t position, ByteSpan bytes);

  // Writes back the file's dirty blocks, after those of the files that come before it. Those that
  // could not be written stay dirty, and so does all that comes after them.
  void FlushFile(KRN_File& file);
  // The same for every file that is not read-only; then it cuts what KRN_File::CutLater left of
  // their storage, and flushes the following cache. Then it runs the actions that wait for files
  // now stored, and does all that again for what they changed, until none is left that may run.
  void FlushAll();
  // The cache that holds the volumes' own tables, which writing back this one's files changes:
  // every flush of the whole cache ends with one of that.
  void SetFollowingCache(KRN_Cache* cache) { mFollowing = cache; }
  // Whether a file that is not read-only, and is written back after those of `order`, has dirty
  // blocks: what it stores may still name what a file of that order holds.
  bool HasDirtyFilesAfter(KRN_WriteOrder order) const;

  // ---- The ledger of what waits for a file to be stored.

  // Runs `run` once `file`, and everything before it in the order of writing, is stored: at the
  // end of FlushAll, or by StoreAndRunPending. `forget` runs instead should the file's blocks be
  // discarded, and not when the file object goes. An owner has at most one action of each step on
  // a file, the first that it asked for: it keeps itself what the action is to give up.
  void RunWhenStored(KRN_File& file, const void* owner, KRN_PendingStep step,
                     std::function<void()> run, std::function<void()> forget);
  // Whether an action waits for the file.
  static bool HasPendingActions(const KRN_File& file);
  // Writes the file back and runs what waits for it. What an action leaves waiting, here and in
  // FlushAll, is part of the same change, and is stored and run at once. Does nothing when no
  // action waits for the file.
  void StoreAndRunPending(KRN_File& file);
  // Drops the owner's actions without running them or their `forget`.
  void DropPendingActions(const void* owner);

  // Releases the block, after writing it back.
  void Free(KRN_Block& block);
  // Releases all blocks of the file without writing them back.
  void DiscardFileBlocks(KRN_File& file);
  // Lowers the file's length in memory, and forgets what is cached beyond it.
  void CutFileBlocks(KRN_File& file, uint64_t length);

  // Slides all data to the start of the area.
  void Compact();

 private:
  friend class KRN_File;  // for its entry among the stale files

  struct Extent {
    uint64_t from;
    uint64_t to;

    uint64_t Size() const { return to - from; }
  };

  // Finding and loading.
  KRN_Block* FindBlock(KRN_File& file, uint64_t position);
  uint64_t ChooseLength(const KRN_File& file, uint64_t position, bool widen) const;
  Extent PlanBlock(const KRN_File& file, Extent wanted, uint64_t unit, bool widen) const;
  KRN_Block& LoadBlock(KRN_File& file, Extent extent, Extent overwritten = {});
  void ReadBehind(KRN_File& file, Extent extent);
  static void LoadBytes(KRN_File& file, uint64_t position, MutableByteSpan buffer);

  // Memory.
  KRN_Block& NewBlock(KRN_File& file, Extent extent);
  void MakeRoom(uint32_t capacity);
  KRN_Block* FindVictim();
  void Evict(KRN_Block& block);
  void Discard(KRN_Block& block);
  void Remove(KRN_Block& block);
  void LinkAsNewest(KRN_Block& block);
  void Unlink(KRN_Block& block);
  void MakeNewest(KRN_Block& block);
  uint32_t GetFreeBytes() const { return mSize - mBytesInUse; }
  // Whether a block of the extent fits without evicting one.
  bool HasRoomFor(Extent extent) const {
    return GetFreeBytes() >= extent.Size() + kBlockOverhead &&
           mArea.HasHole(static_cast<uint32_t>(extent.Size()));
  }

  // An action of the ledger.
  struct Pending {
    KRN_File* file;
    const void* owner;
    KRN_PendingStep step;
    uint64_t serial;
    std::function<void()> run;
    std::function<void()> forget;
  };

  // Writing back.
  void StoreAll();
  void WriteBackAll();
  void CutStaleTails();
  void FlushBefore(KRN_WriteOrder order);
  void FlushFileAlone(KRN_File& file);
  // Writes what grows the file, as far as the blocks that end by `limit`.
  void WriteGrowths(KRN_File& file, uint64_t limit = UINT64_MAX);
  void WriteInPlace(KRN_File& file);
  void WriteBehind(KRN_File& file, uint64_t position);
  static Extent ExtendRun(const KRN_Block& block, Extent run, uint64_t limit = UINT64_MAX);
  void WriteBackInOrder(KRN_Block& block);
  void WriteBackOldest();
  void WriteBack(KRN_Block& block);
  void WriteExtent(KRN_File& file, Extent extent);
  ByteSpan GatherStoredForm(KRN_File& file, Extent piece);
  void MarkClean(KRN_Block& block);
  static Extent GetDirtyExtent(const KRN_Block& block);
  static bool GrowsFile(const KRN_Block& block, uint64_t storedLength);
  // The steps of a file's write-back, in their order.
  enum class WriteStep : uint8_t { Grows, InPlace, NamesInPlace };
  static WriteStep GetWriteStep(const KRN_Block& block, uint64_t storedLength);

  // The ledger.
  bool RunStoredActions(const KRN_File* only);
  void RunPending(Pending entry);
  Pending TakePending(std::vector<Pending>::iterator entry);
  void ForgetPendingActions(KRN_File& file);
  void DropPendingActions(KRN_File& file);

  const uint32_t mSize;
  uint32_t mMinReadLength;
  uint32_t mBytesInUse = 0;
  uint32_t mBlockCount = 0;
  KRN_CacheArea mArea;
  std::deque<KRN_Block> mBlocks;  // in use or spare
  KRN_Block* mSpare = nullptr;    // linked through mOlder
  KRN_Block* mNewest = nullptr;
  KRN_Block* mOldest = nullptr;
  std::vector<KRN_File*> mDirtyFiles;  // in the order in which they became dirty
  std::vector<KRN_File*> mStaleFiles;  // whose storage is to be cut, kept by the files themselves
  std::vector<Pending> mPending;       // in the order in which they were asked for
  KRN_Cache* mFollowing = nullptr;
  uint64_t mNextSerial = 0;
  std::vector<uint8_t> mSideBuffer;
};

// The main cache serves every file but the volumes' own headers and tables, which have the small
// one. Both are null while the engine is not started.
extern KRN_Cache* KRN_MainCache;
extern KRN_Cache* KRN_SmallCache;

inline constexpr uint32_t kMinMainCacheSize = 102400;
inline constexpr uint32_t kSmallCacheSize = 32 * (kChunkSize + KRN_Cache::kBlockOverhead);

// Makes both caches, unless they exist. The main cache gets `requestedSize` bytes, but at least
// kMinMainCacheSize and at most an eighth of the physical memory, which is also what 0 asks for.
void KRN_CreateCaches(uint32_t requestedSize);

// Deletes both caches. Files made before this must not be used afterwards.
void KRN_DeleteCaches();

}  // namespace korrindel
