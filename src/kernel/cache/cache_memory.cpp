// The life of the caches and of their blocks: allocation, eviction and compaction.

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "kernel/base/error.h"
#include "kernel/cache/cache.h"
#include "kernel/file/file.h"
#include "platform/system.h"

namespace korrindel {
namespace {

// Keeps a wild position from blowing up a file's block map.
constexpr uint64_t kMaxFileLength = uint64_t{1} << 44;

}  // namespace

// Plain pointers, so that no exit handler can take the caches from under files that still exist.
KRN_Cache* KRN_MainCache = nullptr;
KRN_Cache* KRN_SmallCache = nullptr;

void KRN_CreateCaches(uint32_t requestedSize) {
  if (KRN_MainCache) return;
  const uint32_t limit = platform::GetPhysicalMemorySize() / 8;
  const uint32_t size = requestedSize == 0 ? limit : std::max(requestedSize, kMinMainCacheSize);
  auto small = std::make_unique<KRN_Cache>(kSmallCacheSize, kChunkSize);
  auto main = std::make_unique<KRN_Cache>(std::min(size, limit));
  main->SetFollowingCache(small.get());
  KRN_SmallCache = small.release();
  KRN_MainCache = main.release();
}

void KRN_DeleteCaches() {
  // The main cache goes first, since writing it back uses the small one.
  std::unique_ptr<KRN_Cache>(std::exchange(KRN_MainCache, nullptr)).reset();
  std::unique_ptr<KRN_Cache>(std::exchange(KRN_SmallCache, nullptr)).reset();
}

KRN_Cache::KRN_Cache(uint32_t size, uint32_t minReadLength)
    : mSize(size), mMinReadLength(minReadLength), mArea(size) {}

// What still waits in the ledger has no owner left to run it for.
KRN_Cache::~KRN_Cache() {
  try {
    WriteBackAll();
    CutStaleTails();
  } catch (...) {
    // There is nobody left to tell.
  }
  while (mOldest) Discard(*mOldest);
}

void KRN_Cache::Free(KRN_Block& block) {
  block.Notify(KRN_BlockEvent::Released);
  block.Unlock();
  if (block.IsDirty()) WriteBackInOrder(block);
  Remove(block);
}

void KRN_Cache::DiscardFileBlocks(KRN_File& file) {
  for (uint64_t at = 0; KRN_Block* block = file.mBlocks.FindFirst(at);) {
    at = block->GetEnd();
    Discard(*block);
  }
}

void KRN_Cache::CutFileBlocks(KRN_File& file, uint64_t length) {
  for (uint64_t at = length; KRN_Block* block = file.mBlocks.FindFirst(at);) {
    at = block->GetEnd();
    if (block->GetPosition() >= length) {
      Discard(*block);
      continue;
    }
    std::memset(block->At(length), 0, std::clamp(file.mLength, length, at) - length);
    block->Restamp();
    const auto kept = static_cast<uint32_t>(length - block->GetPosition());
    if (block->mDirtyFrom >= kept) MarkClean(*block);
    block->mDirtyTo = std::min(block->mDirtyTo, kept);
  }
  file.mLength = length;
}

void KRN_Cache::Compact() {
  std::vector<KRN_Block*> blocks;
  blocks.reserve(mBlockCount);
  for (KRN_Block* block = mOldest; block; block = block->mNewer) blocks.push_back(block);
  std::sort(blocks.begin(), blocks.end(),
            [](const KRN_Block* a, const KRN_Block* b) { return a->mData < b->mData; });

  uint8_t* destination = mArea.GetStart();
  for (KRN_Block* block : blocks) {
    if (block->mData != destination) {
      std::memmove(destination, block->mData, block->mCapacity);
      block->mData = destination;
      block->Notify(KRN_BlockEvent::Moved);
    }
    destination += block->mCapacity;
  }
  mArea.SetPacked(static_cast<uint32_t>(destination - mArea.GetStart()));
}

// A clean, unpinned block whose data is still to be filled.
KRN_Block& KRN_Cache::NewBlock(KRN_File& file, Extent extent) {
  if (extent.from >= kMaxFileLength) throw xKRN_Exception(KRN_Error::SystemDiskFull);
  if (extent.Size() + kBlockOverhead > mSize) throw xKRN_Exception(KRN_Error::CacheIsSmall);
  const auto capacity = static_cast<uint32_t>(extent.Size());
  MakeRoom(capacity);

  KRN_Block& block = mSpare ? *std::exchange(mSpare, mSpare->mOlder) : mBlocks.emplace_back();
  block.mPosition = extent.from;
  block.mCapacity = capacity;
  block.mFile = &file;
  block.mData = mArea.Take(capacity);
  block.Restamp();
  file.mBlocks.Insert(block);
  LinkAsNewest(block);
  mBytesInUse += capacity + kBlockOverhead;
  ++mBlockCount;
  return block;
}

// Ends with a hole of that size in the area.
void KRN_Cache::MakeRoom(uint32_t capacity) {
  const uint64_t needed = capacity + kBlockOverhead;
  while (GetFreeBytes() < needed) {
    KRN_Block* victim = FindVictim();
    if (!victim) {
      mMinReadLength = (mMinReadLength / kChunkSize + 1) / 2 * kChunkSize;
      victim = mOldest;
    }
    Evict(*victim);
  }
  while (!mArea.HasHole(capacity)) {
    KRN_Block* victim = GetFreeBytes() < needed + mSize / 8 ? FindVictim() : nullptr;
    if (victim) {
      Evict(*victim);
    } else {
      Compact();
    }
  }
}

// The oldest block that can go. Those passed over become the newest, so no search meets them twice.
KRN_Block* KRN_Cache::FindVictim() {
  for (uint32_t i = 0; i < mBlockCount; ++i) {
    KRN_Block& block = *mOldest;
    const bool isUnwritable = block.IsDirty() && block.mFile->IsReadOnly();
    if (!block.mLocker && !isUnwritable) return &block;
    MakeNewest(block);
  }
  return nullptr;
}

void KRN_Cache::Evict(KRN_Block& block) {
  if (block.IsDirty()) {
    // Should the write-back fail, the next eviction starts with another block.
    MakeNewest(block);
    WriteBackOldest();
  }
  Free(block);
}

void KRN_Cache::Discard(KRN_Block& block) {
  block.Notify(KRN_BlockEvent::Released);
  Remove(block);
}

void KRN_Cache::Remove(KRN_Block& block) {
  KRN_File& file = *block.mFile;
  MarkClean(block);
  if (file.mLastHit == &block) file.mLastHit = &KRN_File::sNoBlock;
  file.mBlocks.Erase(block);
  Unlink(block);
  mArea.Give(block.mData, block.mCapacity);
  mBytesInUse -= block.mCapacity + kBlockOverhead;
  --mBlockCount;

  block = KRN_Block();
  block.mOlder = std::exchange(mSpare, &block);
}

void KRN_Cache::LinkAsNewest(KRN_Block& block) {
  block.mOlder = mNewest;
  block.mNewer = nullptr;
  (mNewest ? mNewest->mNewer : mOldest) = &block;
  mNewest = &block;
}

void KRN_Cache::Unlink(KRN_Block& block) {
  (block.mOlder ? block.mOlder->mNewer : mOldest) = block.mNewer;
  (block.mNewer ? block.mNewer->mOlder : mNewest) = block.mOlder;
}

void KRN_Cache::MakeNewest(KRN_Block& block) {
  if (&block == mNewest) return;
  Unlink(block);
  LinkAsNewest(block);
}

}  // namespace korrindel
