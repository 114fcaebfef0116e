/*
 * Keeps the free ranges of one buffer in two indexes, by offset for joining neighbours and by size
 * for best fit. AddHole and RemoveHole change both together, moving nodes to and from the spare
 * lists. Nodes are allocated only in LayBySpare, which Take and the constructor call before they
 * touch a hole.
 */
#include "kernel/cache/area.h"

#include <algorithm>
#include <iterator>

#include "platform/system.h"

namespace korrindel {

namespace {

template <class Spares>
void Reserve(Spares& spares, size_t count) {
  if (spares.capacity() < count) spares.reserve(std::max(count, 2 * spares.capacity()));
}

}  // namespace

KRN_CacheArea::KRN_CacheArea(uint32_t size)
    : mMemory(std::make_unique_for_overwrite<uint8_t[]>(size)), mSize(size) {
  platform::PreferLargePages({GetStart(), size});
  LayBySpare();
  SetPacked(0);
}

bool KRN_CacheArea::HasHole(uint32_t size) const {
  return !mHolesBySize.empty() && mHolesBySize.rbegin()->first >= size;
}

// Allocates before it changes anything: with 3 pieces out it sees to 5 nodes, the most holes that
// 4 pieces can leave.
uint8_t* KRN_CacheArea::Take(uint32_t size) {
  while (mSpareHoles.size() + mHoles.size() < mPieceCount + 2) LayBySpare();
  ++mPieceCount;
  // Pairs sort by size, then offset: of holes of 1024, 2048 and 4096 bytes, 1500 are cut from the
  // second, leaving 548.
  const auto [holeSize, offset] = *mHolesBySize.lower_bound({size, 0});
  RemoveHole(mHoles.find(offset));
  AddHole(offset + size, holeSize - size);
  return GetStart() + offset;
}

void KRN_CacheArea::Give(const uint8_t* data, uint32_t size) noexcept {
  --mPieceCount;
  auto offset = static_cast<uint32_t>(data - GetStart());
  auto next = mHoles.lower_bound(offset);
  // With 1024-byte holes at 0 and 2048, giving 1024 bytes at 1024 makes 2048 here, then 3072 at 0
  // below.
  if (next != mHoles.end() && next->first == offset + size) {
    size += next->second;
    next = RemoveHole(next);
  }
  if (next != mHoles.begin()) {
    const auto previous = std::prev(next);
    if (previous->first + previous->second == offset) {
      offset = previous->first;
      size += previous->second;
      RemoveHole(previous);
    }
  }
  AddHole(offset, size);
}

void KRN_CacheArea::SetPacked(uint32_t size) noexcept {
  for (auto hole = mHoles.begin(); hole != mHoles.end();) hole = RemoveHole(hole);
  AddHole(size, mSize - size);
}

void KRN_CacheArea::LayBySpare() {
  Reserve(mSpareHoles, mNodeCount + 1);
  Reserve(mSpareSizes, mNodeCount + 1);
  HoleMap hole{{0, 0}};
  SizeSet bySize{{0, 0}};
  // Both nodes exist before either is stored, so a failed allocation leaves the lists equally
  // long.
  mSpareHoles.push_back(hole.extract(hole.begin()));
  mSpareSizes.push_back(bySize.extract(bySize.begin()));
  ++mNodeCount;
}

void KRN_CacheArea::AddHole(uint32_t offset, uint32_t size) noexcept {
  if (size == 0) return;
  HoleMap::node_type hole = std::move(mSpareHoles.back());
  mSpareHoles.pop_back();
  SizeSet::node_type bySize = std::move(mSpareSizes.back());
  mSpareSizes.pop_back();
  hole.key() = offset;
  hole.mapped() = size;
  bySize.value() = {size, offset};
  mHoles.insert(std::move(hole));
  mHolesBySize.insert(std::move(bySize));
}

KRN_CacheArea::HoleMap::iterator KRN_CacheArea::RemoveHole(HoleMap::iterator hole) noexcept {
  // Goes first, while the iterator can still supply the key.
  mSpareSizes.push_back(mHolesBySize.extract({hole->second, hole->first}));
  const auto next = std::next(hole);
  mSpareHoles.push_back(mHoles.extract(hole));
  return next;
}

}  // namespace korrindel
