#include "kernel/volume/allocation_table.h"

#include <algorithm>
#include <utility>

#include "kernel/file/file.h"

namespace korrindel {
namespace {

constexpr uint32_t kEntriesPerChunk = kChunkSize / sizeof(uint32_t);

}  // namespace

KRN_AllocationTable::KRN_AllocationTable(std::vector<uint32_t> entries, uint32_t tableSegmentCount,
                                         uint64_t segmentCount)
    : mEntries(std::move(entries)), mTableSegmentCount(tableSegmentCount) {
  SetSegmentCount(static_cast<uint32_t>(std::min<uint64_t>(segmentCount, GetCapacity())));
  mCutShort = std::any_of(mEntries.begin() + GetSegmentCount(), mEntries.end(),
                          [](uint32_t entry) { return entry != kFree; });
}

void KRN_AllocationTable::LoadChain(uint32_t file, uint32_t firstSegment) {
  std::vector<uint32_t>& chain = ChainOf(file);
  for (uint32_t segment = firstSegment;
       segment > mTableSegmentCount && segment <= GetSegmentCount(); segment = ReadEntry(segment)) {
    Place& place = PlaceOf(segment);
    if (place.file != kNoFile) {
      // There is no telling which of the two chains has strayed.
      mDamagedFiles.insert(place.file);
      break;
    }
    place = {file, static_cast<uint32_t>(chain.size())};
    chain.push_back(segment);
    if (ReadEntry(segment) == kLast) return;
    if (ReadEntry(segment) == kFree) mHoles.erase(segment);
  }
  mDamagedFiles.insert(file);
}

uint32_t KRN_AllocationTable::GetChainLength(uint32_t file) const {
  return file < mChains.size() ? static_cast<uint32_t>(mChains[file].size()) : 0;
}

void KRN_AllocationTable::AppendSegment(uint32_t file) {
  std::vector<uint32_t>& chain = ChainOf(file);
  const uint32_t segment = *mHoles.begin();
  Take(segment, kLast, {file, static_cast<uint32_t>(chain.size())});
  if (!chain.empty()) WriteEntry(chain.back(), segment);
  chain.push_back(segment);
}

void KRN_AllocationTable::FreeChain(uint32_t file, uint32_t kept) {
  std::vector<uint32_t>& chain = ChainOf(file);
  if (kept == 0) mDamagedFiles.erase(file);
  if (kept >= chain.size()) return;
  for (; chain.size() > kept; chain.pop_back()) Release(chain.back());
  if (!chain.empty()) WriteEntry(chain.back(), kLast);
}

std::optional<KRN_AllocationTable::Place> KRN_AllocationTable::MoveSegment(uint32_t source,
                                                                           uint32_t hole) {
  const Place place = PlaceOf(source);
  Take(hole, ReadEntry(source), place);
  Release(source);
  if (place.file == kNoFile) return std::nullopt;

  std::vector<uint32_t>& chain = mChains[place.file];
  chain[place.index] = hole;
  if (place.index != 0) WriteEntry(chain[place.index - 1], hole);
  return place;
}

void KRN_AllocationTable::SetSegmentCount(uint32_t count) {
  // A hole must never lie beyond the places, even when memory runs out on the way.
  const uint32_t oldCount = GetSegmentCount();
  if (count > oldCount) mPlaces.resize(count, {kNoFile, 0});
  try {
    for (uint32_t last = std::max(oldCount, mTableSegmentCount); last < count; ++last) {
      if (ReadEntry(last + 1) == kFree) mHoles.insert(mHoles.end(), last + 1);
    }
  } catch (...) {
    mHoles.erase(mHoles.upper_bound(oldCount), mHoles.end());
    mPlaces.resize(oldCount);
    throw;
  }
  mHoles.erase(mHoles.upper_bound(count), mHoles.end());
  mPlaces.resize(count);
}

uint32_t KRN_AllocationTable::GetLastUsedSegment() const {
  uint32_t last = GetSegmentCount();
  for (auto hole = mHoles.rbegin(); hole != mHoles.rend() && *hole == last; ++hole) --last;
  return last;
}

void KRN_AllocationTable::Extend(uint32_t entryCount) {
  const uint32_t firstChunk = GetCapacity() / kEntriesPerChunk;
  mEntries.resize(mEntries.size() + entryCount, kFree);
  for (uint32_t chunk = firstChunk; chunk < GetCapacity() / kEntriesPerChunk; ++chunk) {
    mChangedChunks.insert(chunk);
  }
}

void KRN_AllocationTable::TakeNextSegment() {
  ++mTableSegmentCount;
  Take(mTableSegmentCount, mTableSegmentCount, {kNoFile, 0});
}

void KRN_AllocationTable::WriteChanges(KRN_File& volume, uint64_t position, KRN_ByteOrder order) {
  for (auto chunk = mChangedChunks.begin(); chunk != mChangedChunks.end();
       chunk = mChangedChunks.erase(chunk)) {
    uint8_t bytes[kChunkSize];
    std::memcpy(bytes, &mEntries[size_t{*chunk} * kEntriesPerChunk], kChunkSize);
    if (order == KRN_ByteOrder::Foreign) KRN_SwapInPlace<uint32_t>(bytes, kEntriesPerChunk);
    volume.WriteTo(position + uint64_t{*chunk} * kChunkSize, bytes);
  }
}

void KRN_AllocationTable::WriteEntry(uint32_t segment, uint32_t value) {
  mChangedChunks.insert((segment - 1) / kEntriesPerChunk);
  mEntries[segment - 1] = value;
}

std::vector<uint32_t>& KRN_AllocationTable::ChainOf(uint32_t file) {
  if (file >= mChains.size()) mChains.resize(size_t{file} + 1);
  return mChains[file];
}

void KRN_AllocationTable::Take(uint32_t hole, uint32_t entry, Place place) {
  WriteEntry(hole, entry);
  PlaceOf(hole) = place;
  mHoles.erase(hole);
}

void KRN_AllocationTable::Release(uint32_t segment) {
  WriteEntry(segment, kFree);
  PlaceOf(segment) = {kNoFile, 0};
  mHoles.insert(segment);
}

}  // namespace korrindel
