// Finding, loading, reading and writing blocks.

#include "kernel/cache/cache.h"

#include <algorithm>
#include <cstring>

#include "kernel/base/copy.h"
#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"
#include "kernel/crypto/encryption.h"
#include "kernel/file/file.h"

namespace korrindel {
namespace {

// One page of the system costs no more to read than one chunk.
constexpr uint64_t kFirstLoadLength = 4096;

}  // namespace

KRN_Block& KRN_Cache::GetBlock(KRN_File& file, uint64_t position, uint32_t length, bool widen) {
  if (KRN_Block* block = FindBlock(file, position)) return *block;
  file.RefreshLength();
  const Extent extent = PlanBlock(file, {position, position + length}, kChunkSize, widen);
  ReadBehind(file, extent);
  return LoadBlock(file, extent);
}

KRN_Block& KRN_Cache::GetBlockRange(KRN_File& file, uint64_t position, uint32_t length,
                                    bool widen) {
  length = std::max(length, 1U);
  KRN_Block* block = FindBlock(file, position);
  if (block && block->Holds(position, length)) return *block;

  file.RefreshLength();
  const Extent range{RoundDown(position, kChunkSize), RoundUp(position + length, kChunkSize)};
  while ((block = file.mBlocks.FindFirst(range.from, range.to))) Free(*block);
  // Ranges are pages of one size. A block of whole pages cuts none of the following ones.
  return LoadBlock(file, PlanBlock(file, range, range.Size(), widen));
}

KRN_Block& KRN_Cache::GetBlockExact(KRN_File& file, uint64_t position, uint32_t length) {
  const Extent range{RoundDown(position, kChunkSize), RoundUp(position + length, kChunkSize)};
  KRN_Block* block = FindBlock(file, position);
  if (block && block->GetPosition() == range.from && block->GetEnd() == range.to) return *block;

  file.RefreshLength();
  while ((block = file.mBlocks.FindFirst(range.from, range.to))) Free(*block);
  return LoadBlock(file, range);
}

size_t KRN_Cache::Read(KRN_File& file, uint64_t position, MutableByteSpan buffer) {
  file.RefreshLength();
  if (position >= file.mLength) return 0;
  const uint64_t end = position + std::min<uint64_t>(buffer.size(), file.mLength - position);
  for (uint64_t at = position; at < end;) {
    const KRN_Block* block = FindBlock(file, at);
    if (!block) {
      const Extent extent = PlanBlock(file, {at, end}, kChunkSize, false);
      ReadBehind(file, extent);
      block = &LoadBlock(file, extent);
    }
    const uint64_t count = std::min(block->GetEnd(), end) - at;
    KRN_CopyBytes(&buffer[at - position], block->At(at), count);
    at += count;
  }
  return end - position;
}

void KRN_Cache::Write(KRN_File& file, uint64_t position, ByteSpan bytes) {
  file.RefreshLength();
  while (!bytes.empty()) {
    const Extent rest{position, position + bytes.size()};
    KRN_Block* block = FindBlock(file, position);
    if (!block) {
      WriteBehind(file, position);
      block = &LoadBlock(file, PlanBlock(file, rest, kChunkSize, true), rest);
    }
    const auto count = static_cast<uint32_t>(std::min(block->GetEnd(), rest.to) - position);
    std::memcpy(block->At(position), bytes.data(), count);
    MarkBlockDirty(*block, position, count);
    position += count;
    bytes = bytes.subspan(count);
  }
  if (file.mWriteThrough) FlushFile(file);
}

KRN_Block* KRN_Cache::FindBlock(KRN_File& file, uint64_t position) {
  KRN_Block* block = file.mBlocks.Find(position);
  if (block) {
    file.mLastHit = block;
    MakeNewest(*block);
  }
  return block;
}

// How much to take in for a miss at `position`, beyond what the caller asks for.
uint64_t KRN_Cache::ChooseLength(const KRN_File& file, uint64_t position, bool widen) const {
  const uint64_t lastLength = file.mLastLoadTo - file.mLastLoadFrom;
  const bool continuesScan = position - file.mLastLoadTo < lastLength;
  const uint64_t length = std::max(continuesScan ? 2 * lastLength : 0, kFirstLoadLength);

  if (position >= file.mLength) {
    const bool expectsMore = widen && position >= kChunkSize && !file.mWriteThrough;
    return expectsMore ? std::min<uint64_t>(length, mMinReadLength) : 0;
  }

  const uint64_t rest = RoundUp(file.mLength, kChunkSize) - RoundDown(position, kChunkSize);
  const KRN_File::ReadAhead ahead = file.GetReadAhead(position);
  const bool hasRoom = GetFreeBytes() >= mSize / 4;
  if (position >= ahead.from && position < ahead.to && hasRoom) {
    return std::min({ahead.to - RoundDown(position, kChunkSize), uint64_t{ahead.size}, rest});
  }
  return std::min(length, rest);
}

// The extent of a new block for the start of `wanted`: whole units, and at least one.
KRN_Cache::Extent KRN_Cache::PlanBlock(const KRN_File& file, Extent wanted, uint64_t unit,
                                       bool widen) const {
  const uint64_t from = RoundDown(wanted.from, kChunkSize);
  uint64_t limit = std::min({mSize / 10, kMaxTransfer, file.GetBlockLength(wanted.from)});
  if (from < file.GetNamingEnd()) limit = std::min(limit, file.GetNamingEnd() - from);
  const uint64_t desired = std::max(wanted.to - from, ChooseLength(file, wanted.from, widen));

  uint64_t length = RoundUp(std::min(desired, limit), kChunkSize);
  if (const KRN_Block* next = file.mBlocks.FindFirst(from, from + length)) {
    length = next->GetPosition() - from;
  }
  return {from, from + std::max(RoundDown(length, unit), unit)};
}

// Makes a block and fills it, except for the chunks that the caller is about to overwrite.
KRN_Block& KRN_Cache::LoadBlock(KRN_File& file, Extent extent, Extent overwritten) {
  file.CheckStorage();
  KRN_Block& block = NewBlock(file, extent);
  KRN_ScopeExit undo([&] { Remove(block); });

  const auto load = [&](uint64_t from, uint64_t to) {
    if (from < to) LoadBytes(file, from, {block.At(from), to - from});
  };
  const Extent skipped{RoundUp(overwritten.from, kChunkSize),
                       RoundDown(overwritten.to, kChunkSize)};
  if (skipped.from < skipped.to) {
    load(extent.from, skipped.from);
    load(skipped.to, extent.to);
  } else {
    load(extent.from, extent.to);
  }
  undo.Disarm();

  file.mLastHit = &block;
  file.mLastLoadFrom = extent.from;
  file.mLastLoadTo = extent.to;
  return block;
}

// A miss that a read runs on to from cached blocks, in a file that the cache cannot hold, while the
// cache has no room for it, makes room with the clean blocks that the read has just passed, as far
// back as twice its length: a scan then goes through a few blocks, also where it resumes after hits
// with small loads, and the blocks of other files, and those that it loaded while the cache had
// room, stay. Nothing is written here.
void KRN_Cache::ReadBehind(KRN_File& file, Extent extent) {
  if (file.mLength <= mSize) return;
  const uint64_t reach = extent.from - std::min(extent.from, 2 * extent.Size());
  for (uint64_t at = extent.from; at > reach && !HasRoomFor(extent);) {
    KRN_Block* passed = file.mBlocks.Find(at - 1);
    if (!passed) return;
    at = passed->GetPosition();
    if (!passed->IsDirty() && !passed->mLocker) Free(*passed);
  }
}

// Fills `buffer` with the plain form of the stored bytes, and with zeros where they end. For an
// encrypted file it must cover whole chunks.
void KRN_Cache::LoadBytes(KRN_File& file, uint64_t position, MutableByteSpan buffer) {
  const uint64_t end = std::min({file.GetStoredLength(), file.mLength, file.mStaleFrom});
  const uint64_t count = position < end ? std::min<uint64_t>(end - position, buffer.size()) : 0;
  if (count != 0) {
    const uint64_t whole = file.mDecryption ? RoundUp(count, kChunkSize) : count;
    const MutableByteSpan stored = buffer.first(std::min<uint64_t>(whole, buffer.size()));
    if (file.ReadStored(position, stored) < count) throw xKRN_Exception(KRN_Error::EndOfFile);
    if (file.mDecryption) file.mDecryption->ProcessBuffer(stored);
  }
  std::memset(buffer.data() + count, 0, buffer.size() - count);
}

}  // namespace korrindel
