#include "kernel/cache/area.h"

#include <iterator>

#include "platform/system.h"

namespace korrindel {

KRN_CacheArea::KRN_CacheArea(uint32_t size)
    : mMemory(std::make_unique_for_overwrite<uint8_t[]>(size)), mSize(size) {
  platform::PreferLargePages({GetStart(), size});
  SetPacked(0);
}

bool KRN_CacheArea::HasHole(uint32_t size) const {
  return !mHolesBySize.empty() && mHolesBySize.rbegin()->first >= size;
}

uint8_t* KRN_CacheArea::Take(uint32_t size) {
  const auto [holeSize, offset] = *mHolesBySize.lower_bound({size, 0});
  RemoveHole(mHoles.find(offset));
  AddHole(offset + size, holeSize - size);
  return GetStart() + offset;
}

void KRN_CacheArea::Give(const uint8_t* data, uint32_t size) {
  auto offset = static_cast<uint32_t>(data - GetStart());
  auto next = mHoles.lower_bound(offset);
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

void KRN_CacheArea::SetPacked(uint32_t size) {
  mHoles.clear();
  mHolesBySize.clear();
  AddHole(size, mSize - size);
}

void KRN_CacheArea::AddHole(uint32_t offset, uint32_t size) {
  if (size == 0) return;
  mHoles.emplace(offset, size);
  mHolesBySize.emplace(size, offset);
}

KRN_CacheArea::HoleMap::iterator KRN_CacheArea::RemoveHole(HoleMap::iterator hole) {
  mHolesBySize.erase({hole->second, hole->first});
  return mHoles.erase(hole);
}

}  // namespace korrindel
