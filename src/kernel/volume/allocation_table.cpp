#include "kernel/volume/allocation_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "kernel/file/file.h"

namespace korrindel {
namespace {

constexpr uint32_t kEntriesPerChunk = kChunkSize / sizeof(uint32_t);

size_t CountChunks(size_t entryCount) {
  return (entryCount + kEntriesPerChunk - 1) / kEntriesPerChunk;
}

}  // namespace

KRN_AllocationTable::KRN_AllocationTable(std::vector<uint32_t> entries, uint32_t tableSegmentCount,
                                         uint64_t segmentCount)
    : mEntries(std::move(entries)),
      mStoredEntries(mEntries),
      mTableSegmentCount(tableSegmentCount),
      mChangedChunks(CountChunks(mEntries.size())) {
  SetSegmentCount(static_cast<uint32_t>(std::min<uint64_t>(segmentCount, GetCapacity())));
  mCutShort = std::any_of(mEntries.begin() + GetSegmentCount(), mEntries.end(),
                          [](uint32_t entry) { return entry != kFree; });
}

void KRN_AllocationTable::LoadChain(uint32_t file, uint32_t firstSegment) {
  std::vector<uint32_t>& chain = ChainOf(file);
  uint32_t previous = 0;
  uint32_t segment = firstSegment;
  for (; segment > mTableSegmentCount && segment <= GetSegmentCount();
       previous = segment, segment = ReadEntry(segment)) {
    Place& place = PlaceOf(segment);
    if (place.file == file) {
      mDamage.try_emplace(file, Damage{Damage::Kind::MeetsItself, segment, previous});
      return;
    }
    if (place.file != kNoFile) {
      // There is no telling which of the two chains has strayed.
      mDamage.try_emplace(file,
                          Damage{Damage::Kind::MeetsOtherChain, segment, previous, place.file});
      mDamage.try_emplace(place.file, Damage{Damage::Kind::MeetsOtherChain, segment, 0, file});
      return;
    }
    place = {file, static_cast<uint32_t>(chain.size())};
    chain.push_back(segment);
    if (ReadEntry(segment) == kLast) return;
    if (ReadEntry(segment) == kFree) RemoveHole(mHoles.find(segment));
  }
  mDamage.try_emplace(file, Damage{Damage::Kind::LeavesDataSegments, segment, previous});
}

const KRN_AllocationTable::Damage* KRN_AllocationTable::FindDamage(uint32_t file) const {
  const auto damage = mDamage.find(file);
  return damage == mDamage.end() ? nullptr : &damage->second;
}

uint32_t KRN_AllocationTable::GetChainLength(uint32_t file) const {
  return file < mChains.size() ? static_cast<uint32_t>(mChains[file].size()) : 0;
}

void KRN_AllocationTable::AppendSegment(uint32_t file) {
  std::vector<uint32_t>& chain = ChainOf(file);
  const uint32_t segment = *mHoles.begin();
  chain.push_back(segment);
  Take(segment, kLast, {file, static_cast<uint32_t>(chain.size() - 1)});
  if (chain.size() > 1) WriteEntry(chain[chain.size() - 2], segment);
}

void KRN_AllocationTable::FreeChain(uint32_t file, uint32_t kept) {
  std::vector<uint32_t>& chain = ChainOf(file);
  if (kept == 0) mDamage.erase(file);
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
  const uint32_t oldCount = GetSegmentCount();
  LayBySpareHoles(count);
  if (count > oldCount) mPlaces.resize(count, {kNoFile, 0});
  for (uint32_t last = std::max(oldCount, mTableSegmentCount); last < count; ++last) {
    if (ReadEntry(last + 1) == kFree) AddHole(last + 1);
  }
  for (auto hole = mHoles.upper_bound(count); hole != mHoles.end();) hole = RemoveHole(hole);
  mPlaces.resize(count);
}

uint32_t KRN_AllocationTable::CountUnheldSegments() const {
  uint32_t count = 0;
  for (uint32_t segment = mTableSegmentCount + 1; segment <= GetSegmentCount(); ++segment) {
    count += IsUnheld(segment) ? 1 : 0;
  }
  return count;
}

uint32_t KRN_AllocationTable::FreeUnheldSegments() noexcept {
  uint32_t count = 0;
  for (uint32_t segment = mTableSegmentCount + 1; segment <= GetSegmentCount(); ++segment) {
    if (!IsUnheld(segment)) continue;
    Release(segment);
    ++count;
  }
  return count;
}

bool KRN_AllocationTable::IsUnheld(uint32_t segment) const {
  return ReadEntry(segment) != kFree && mPlaces[segment - 1].file == kNoFile;
}

uint32_t KRN_AllocationTable::GetLastUsedSegment() const {
  uint32_t last = GetSegmentCount();
  for (auto hole = mHoles.rbegin(); hole != mHoles.rend() && *hole == last; ++hole) --last;
  return last;
}

void KRN_AllocationTable::Extend(uint32_t entryCount) {
  const size_t oldSize = mEntries.size();
  mEntries.resize(oldSize + entryCount, kFree);
  try {
    mStoredEntries.reserve(mEntries.size());
    mChangedChunks.resize(CountChunks(mEntries.size()));
  } catch (...) {
    mEntries.resize(oldSize);
    throw;
  }
  for (size_t chunk = oldSize / kEntriesPerChunk; chunk < GetCapacity() / kEntriesPerChunk;
       ++chunk) {
    mChangedChunks[chunk] = true;
  }
}

void KRN_AllocationTable::TakeNextSegment() {
  ++mTableSegmentCount;
  Take(mTableSegmentCount, mTableSegmentCount, {kNoFile, 0});
}

KRN_AllocationTable::Step KRN_AllocationTable::StepOf(uint32_t stored, uint32_t entry) {
  if (stored == kFree) return Step::Take;
  if (entry == kFree) return Step::Free;
  return entry == kLast ? Step::Cut : Step::Link;
}

// A chunk whose entries change in several steps is written once for each. A chunk that the table
// has gained holds whatever its segment held before, so it is written whole, in the first step.
void KRN_AllocationTable::WriteChanges(KRN_File& volume, uint64_t position, KRN_ByteOrder order,
                                       Step step) {
  for (size_t chunk = 0; chunk < mChangedChunks.size(); ++chunk) {
    if (!mChangedChunks[chunk]) continue;
    const size_t first = chunk * kEntriesPerChunk;
    const bool isNew = first >= mStoredEntries.size();
    uint32_t stored[kEntriesPerChunk] = {};
    if (!isNew) std::memcpy(stored, &mStoredEntries[first], kChunkSize);
    bool changes = isNew;
    bool isWhole = true;
    for (size_t i = 0; i < kEntriesPerChunk; ++i) {
      const uint32_t entry = mEntries[first + i];
      if (stored[i] == entry) continue;
      if (StepOf(stored[i], entry) <= step) {
        stored[i] = entry;
        changes = true;
      } else {
        isWhole = false;
      }
    }
    if (!changes) continue;
    uint8_t bytes[kChunkSize];
    std::memcpy(bytes, stored, kChunkSize);
    if (order == KRN_ByteOrder::Foreign) KRN_SwapInPlace<uint32_t>(bytes, kEntriesPerChunk);
    volume.WriteTo(position + uint64_t{chunk} * kChunkSize, bytes);
    if (isNew) mStoredEntries.resize(first + kEntriesPerChunk);  // reserved by Extend
    std::memcpy(&mStoredEntries[first], stored, kChunkSize);
    if (isWhole) mChangedChunks[chunk] = false;
  }
}

void KRN_AllocationTable::WriteEntry(uint32_t segment, uint32_t value) {
  mChangedChunks[(segment - 1) / kEntriesPerChunk] = true;
  mEntries[segment - 1] = value;
}

std::vector<uint32_t>& KRN_AllocationTable::ChainOf(uint32_t file) {
  if (file >= mChains.size()) mChains.resize(size_t{file} + 1);
  return mChains[file];
}

void KRN_AllocationTable::Take(uint32_t hole, uint32_t entry, Place place) noexcept {
  WriteEntry(hole, entry);
  PlaceOf(hole) = place;
  RemoveHole(mHoles.find(hole));
}

void KRN_AllocationTable::Release(uint32_t segment) noexcept {
  WriteEntry(segment, kFree);
  PlaceOf(segment) = {kNoFile, 0};
  AddHole(segment);
}

void KRN_AllocationTable::LayBySpareHoles(size_t count) {
  size_t nodeCount = mHoles.size() + mSpareHoles.size();
  if (nodeCount >= count) return;
  if (mSpareHoles.capacity() < count) {
    mSpareHoles.reserve(std::max(count, 2 * mSpareHoles.capacity()));
  }
  for (std::set<uint32_t> made; nodeCount < count; ++nodeCount) {
    made.insert(0);
    mSpareHoles.push_back(made.extract(made.begin()));
  }
}

void KRN_AllocationTable::AddHole(uint32_t segment) noexcept {
  std::set<uint32_t>::node_type node = std::move(mSpareHoles.back());
  mSpareHoles.pop_back();
  node.value() = segment;
  auto inserted = mHoles.insert(std::move(node));
  if (!inserted.inserted) mSpareHoles.push_back(std::move(inserted.node));
}

std::set<uint32_t>::iterator KRN_AllocationTable::RemoveHole(
    std::set<uint32_t>::iterator hole) noexcept {
  if (hole == mHoles.end()) return hole;
  const auto next = std::next(hole);
  mSpareHoles.push_back(mHoles.extract(hole));
  return next;
}

}  // namespace korrindel
