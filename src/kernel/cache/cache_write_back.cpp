// Dirty blocks and their way to the files' storage.

#include <algorithm>
#include <cstring>
#include <exception>
#include <tuple>
#include <vector>

#include "kernel/cache/cache.h"
#include "kernel/crypto/encryption.h"
#include "kernel/file/file.h"

namespace korrindel {
namespace {

// Writing this many unchanged bytes again costs less than a second call.
constexpr uint64_t kMaxCleanGap = 4096;
// How much of a stream is written back between two requests that the disk begin to take it. Each
// request also sends the volume's tables, which every growth of the stream changes again, and
// when the disk is busy the caller waits for room in its queue: one for every transfer made the
// writing thread wait on the disk a few thousand times for a GB of large values.
constexpr uint64_t kSyncStartInterval = 32 * uint64_t{KRN_Cache::kMaxTransfer};
// The share of the cache, from its least recently used block on, that an eviction writes back.
constexpr uint32_t kWriteBackShareDivisor = 8;

}  // namespace

void KRN_Cache::MarkBlockDirty(KRN_Block& block, uint64_t position, uint32_t length) {
  if (length == 0) return;
  // The caller has changed the bytes already, whether or not the rest fails.
  block.Restamp();
  KRN_File& file = *block.mFile;
  if (!block.IsDirty()) {
    // A file is listed as dirty exactly while it has dirty blocks, also when memory runs out here.
    const bool isFirst = !file.HasDirtyBlocks();
    file.mDirtyBlocks.push_back(&block);
    if (isFirst) {
      try {
        file.mCache->mDirtyFiles.push_back(&file);
      } catch (...) {
        file.mDirtyBlocks.pop_back();
        throw;
      }
    }
    block.mDirtySlot = static_cast<uint32_t>(file.mDirtyBlocks.size() - 1);
  }
  block.WidenDirtyRange(position, length);
  file.mLength = std::max(file.mLength, position + length);
}

void KRN_Cache::MarkClean(KRN_Block& block) {
  if (!block.IsDirty()) return;
  block.mDirtyFrom = UINT32_MAX;
  block.mDirtyTo = 0;

  std::vector<KRN_Block*>& dirty = block.mFile->mDirtyBlocks;
  dirty.back()->mDirtySlot = block.mDirtySlot;
  dirty[block.mDirtySlot] = dirty.back();
  dirty.pop_back();
  if (dirty.empty()) std::erase(mDirtyFiles, block.mFile);
}

bool KRN_Cache::GrowsFile(const KRN_Block& block, uint64_t storedLength) {
  return block.mPosition + block.mDirtyTo > storedLength;
}

KRN_Cache::WriteStep KRN_Cache::GetWriteStep(const KRN_Block& block, uint64_t storedLength) {
  if (GrowsFile(block, storedLength)) return WriteStep::Grows;
  return block.mPosition < block.mFile->GetNamingEnd() ? WriteStep::NamesInPlace
                                                       : WriteStep::InPlace;
}

KRN_Cache::Extent KRN_Cache::GetDirtyExtent(const KRN_Block& block) {
  return {block.mPosition + block.mDirtyFrom, block.mPosition + block.mDirtyTo};
}

void KRN_Cache::FlushFile(KRN_File& file) {
  FlushBefore(file.mWriteOrder);
  FlushFileAlone(file);
}

void KRN_Cache::FlushAll() {
  StoreAll();
  while (RunStoredActions(nullptr)) StoreAll();
}

// The volumes' tables are stored after every pass, before any action may change more: a failure
// later must not keep them from naming what this pass stored.
void KRN_Cache::StoreAll() {
  WriteBackAll();
  CutStaleTails();
  if (mFollowing) mFollowing->FlushAll();
}

void KRN_Cache::WriteBackAll() {
  // A full disk must not keep the files of the same order on other disks from being written.
  std::exception_ptr firstFailure;
  for (auto order = KRN_WriteOrder::StoreMaps; order <= KRN_WriteOrder::Indexes && !firstFailure;
       order = static_cast<KRN_WriteOrder>(static_cast<uint8_t>(order) + 1)) {
    const std::vector<KRN_File*> files = mDirtyFiles;
    for (KRN_File* file : files) {
      try {
        if (file->mWriteOrder == order && !file->IsReadOnly()) FlushFileAlone(*file);
      } catch (...) {
        if (!firstFailure) firstFailure = std::current_exception();
      }
    }
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
}

// With everything written, nothing stored names what a cut takes off. Cutting a file changes the
// tables of its volume, which are written back on their own.
void KRN_Cache::CutStaleTails() {
  const std::vector<KRN_File*> stale = mStaleFiles;
  for (KRN_File* file : stale) {
    if (!file->IsReadOnly()) file->CutStaleTail();
  }
}

bool KRN_Cache::HasDirtyFilesAfter(KRN_WriteOrder order) const {
  return std::any_of(mDirtyFiles.begin(), mDirtyFiles.end(), [order](const KRN_File* file) {
    return file->mWriteOrder > order && !file->IsReadOnly();
  });
}

// Read-only files keep their blocks; what comes after them is theirs to write.
void KRN_Cache::FlushBefore(KRN_WriteOrder order) {
  if (order == KRN_WriteOrder::StoreMaps) return;
  const std::vector<KRN_File*> files = mDirtyFiles;
  for (KRN_File* file : files) {
    if (file->mWriteOrder < order && !file->IsReadOnly() && file->HasDirtyBlocks()) {
      FlushFile(*file);
    }
  }
}

// What grows the file goes first, then the rest, what names the rest last, each in the order of
// the positions. A write that fails, whole or in part, stops it there.
void KRN_Cache::FlushFileAlone(KRN_File& file) {
  WriteGrowths(file);
  WriteInPlace(file);
}

// After the growths: what changes the file in place, and last what names the rest.
void KRN_Cache::WriteInPlace(KRN_File& file) {
  std::vector<KRN_Block*> blocks = file.mDirtyBlocks;
  const uint64_t storedLength = file.GetStoredLength();
  std::sort(blocks.begin(), blocks.end(), [storedLength](const KRN_Block* a, const KRN_Block* b) {
    const WriteStep aStep = GetWriteStep(*a, storedLength);
    const WriteStep bStep = GetWriteStep(*b, storedLength);
    return aStep != bStep ? aStep < bStep : a->mPosition < b->mPosition;
  });
  for (KRN_Block* block : blocks) {
    // A locker that hears of the write-back may mark more of its block.
    while (block->IsDirty()) WriteBack(*block);
  }
}

// A block that reaches past what is stored grows the file only with those bytes: the rest of it
// changes the file in place, and so waits for every growth, as a page that moves its items into a
// new page must stay as it was until the new page is stored. The block stays dirty for the rest.
void KRN_Cache::WriteGrowths(KRN_File& file, uint64_t limit) {
  const uint64_t storedLength = file.GetStoredLength();
  std::vector<KRN_Block*> growing;
  for (KRN_Block* block : file.mDirtyBlocks) {
    if (GrowsFile(*block, storedLength) && block->GetEnd() <= limit) growing.push_back(block);
  }
  std::sort(growing.begin(), growing.end(),
            [](const KRN_Block* a, const KRN_Block* b) { return a->mPosition < b->mPosition; });
  for (KRN_Block* block : growing) {
    if (!block->IsDirty()) continue;  // written with a block before it
    const Extent dirty = GetDirtyExtent(*block);
    WriteExtent(file, ExtendRun(*block, {std::max(dirty.from, storedLength), dirty.to}, limit));
  }
}

// The latest bytes of a stream stay, for the headers and links that a store writes behind them.
// Only stores stream: a temporary file of another kind, such as a query's result, may be dropped
// before it is ever written.
void KRN_Cache::WriteBehind(KRN_File& file, uint64_t position) {
  if (file.mWriteOrder != KRN_WriteOrder::Stores || file.mWriteThrough || file.IsReadOnly()) return;
  const uint64_t storedLength = file.GetStoredLength();
  if (position < storedLength + 2 * uint64_t{kMaxTransfer}) return;
  const uint64_t end = position - kMaxTransfer;
  FlushBefore(file.mWriteOrder);
  WriteGrowths(file, end);
  const uint64_t written = file.GetStoredLength();
  if (written < file.mSyncStartedAt || written - file.mSyncStartedAt >= kSyncStartInterval) {
    file.StartSync();
    file.mSyncStartedAt = written;
  }
  for (uint64_t at = storedLength; KRN_Block* block = file.mBlocks.FindFirst(at, end);) {
    at = block->GetEnd();
    if (at <= end && !block->IsDirty() && !block->mLocker) Free(*block);
  }
}

// One block, as an eviction writes it: after all that must be stored before it. The bytes that
// name the rest say together where it lies, as a header that counts the pages of an inventory:
// one of them goes with all of them.
void KRN_Cache::WriteBackInOrder(KRN_Block& block) {
  KRN_File& file = *block.mFile;
  FlushBefore(file.mWriteOrder);
  WriteGrowths(file);
  if (GetWriteStep(block, file.GetStoredLength()) == WriteStep::NamesInPlace) {
    WriteInPlace(file);
  } else if (block.IsDirty()) {
    WriteBack(block);
  }
}

// The dirty blocks among the oldest, file by file in the order of writing, each file's after its
// growths. Those that name the rest of their file wait for an eviction of their own, which writes
// the whole file; pinned ones wait for their locker to let them go.
void KRN_Cache::WriteBackOldest() {
  std::vector<KRN_Block*> oldest;
  uint64_t passed = 0;
  for (KRN_Block* block = mOldest; block && passed < mSize / kWriteBackShareDivisor;
       block = block->mNewer) {
    passed += block->mCapacity + kBlockOverhead;
    if (block->IsDirty() && !block->mLocker && !block->mFile->IsReadOnly()) {
      oldest.push_back(block);
    }
  }
  std::sort(oldest.begin(), oldest.end(), [](const KRN_Block* a, const KRN_Block* b) {
    const auto keyOf = [](const KRN_Block* block) {
      return std::tuple(block->mFile->mWriteOrder, block->mFile, block->mPosition);
    };
    return keyOf(a) < keyOf(b);
  });

  const KRN_File* previous = nullptr;
  for (KRN_Block* block : oldest) {
    KRN_File& file = *block->mFile;
    if (&file != previous) {
      FlushBefore(file.mWriteOrder);
      WriteGrowths(file);
      previous = &file;
    }
    if (block->IsDirty() && GetWriteStep(*block, file.GetStoredLength()) == WriteStep::InPlace) {
      WriteBack(*block);
    }
  }
}

// Writes a dirty block together with the dirty blocks that follow it.
void KRN_Cache::WriteBack(KRN_Block& block) {
  WriteExtent(*block.mFile, ExtendRun(block, GetDirtyExtent(block)));
}

// With the dirty blocks that follow the block and end by `limit`.
KRN_Cache::Extent KRN_Cache::ExtendRun(const KRN_Block& block, Extent run, uint64_t limit) {
  const KRN_File& file = *block.mFile;
  for (const KRN_Block* next = file.mBlocks.Find(block.GetEnd());
       next && next->IsDirty() && !next->mLocker && next->GetEnd() <= limit;
       next = file.mBlocks.Find(next->GetEnd())) {
    const Extent dirty = GetDirtyExtent(*next);
    if (dirty.from - run.to > kMaxCleanGap || dirty.to - run.from > kMaxTransfer) break;
    run.to = dirty.to;
  }
  return run;
}

// Stored bytes that are no longer the file's are written over as the zeros that they read as, up
// to a write that reaches past them.
void KRN_Cache::WriteExtent(KRN_File& file, Extent extent) {
  extent.from = std::min(extent.from, file.GetStoredLength());
  if (extent.to > file.mStaleFrom) extent.from = std::min(extent.from, file.mStaleFrom);
  if (file.mEncryption) {
    extent = {RoundDown(extent.from, kChunkSize), RoundUp(extent.to, kChunkSize)};
  }

  for (uint64_t at = extent.from; at < extent.to;) {
    const Extent piece{at, std::min(at + kMaxTransfer, extent.to)};
    file.WriteStored(at, GatherStoredForm(file, piece));
    at = piece.to;
    if (file.mStaleFrom < at) file.mStaleFrom = at;
  }

  for (uint64_t at = extent.from; KRN_Block* block = file.mBlocks.FindFirst(at, extent.to);) {
    const Extent dirty = GetDirtyExtent(*block);
    if (dirty.from >= extent.from && dirty.to <= extent.to) {
      MarkClean(*block);
    } else if (dirty.from < extent.from && dirty.to > extent.from && dirty.to <= extent.to) {
      // Of a block that grew the file, what it changes within the file is left.
      block->mDirtyTo = static_cast<uint32_t>(extent.from - block->mPosition);
    }
    at = block->GetEnd();
  }
}

// The bytes to store for a piece of the file, which need not be cached in full.
ByteSpan KRN_Cache::GatherStoredForm(KRN_File& file, Extent piece) {
  KRN_Block* first = file.mBlocks.Find(piece.from);
  if (first && first->Holds(piece.from, piece.Size()) && !file.mEncryption) {
    first->Notify(KRN_BlockEvent::WritingBack);
    return {first->At(piece.from), piece.Size()};
  }

  if (mSideBuffer.size() < piece.Size()) mSideBuffer.resize(piece.Size());
  const MutableByteSpan gathered(mSideBuffer.data(), piece.Size());
  for (uint64_t at = piece.from; at < piece.to;) {
    KRN_Block* block = file.mBlocks.FindFirst(at, piece.to);
    const MutableByteSpan rest = gathered.subspan(at - piece.from);
    if (block && block->Holds(at)) {
      block->Notify(KRN_BlockEvent::WritingBack);
      const uint64_t count = std::min(block->GetEnd(), piece.to) - at;
      std::memcpy(rest.data(), block->At(at), count);
      at += count;
    } else {
      const uint64_t count = (block ? block->GetPosition() : piece.to) - at;
      LoadBytes(file, at, rest.first(count));
      at += count;
    }
  }
  if (file.mEncryption) file.mEncryption->ProcessBuffer(gathered);
  return gathered;
}

}  // namespace korrindel
