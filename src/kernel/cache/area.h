#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace korrindel {

// The one piece of memory in which a cache keeps its blocks' data, handed out by best fit.
// It is not touched before it is handed out, so the system lends only what the cache really uses.
class KRN_CacheArea {
 public:
  explicit KRN_CacheArea(uint32_t size);

  uint8_t* GetStart() const { return mMemory.get(); }

  bool HasHole(uint32_t size) const;
  // Requires HasHole(size).
  uint8_t* Take(uint32_t size);
  // Makes the bytes a hole again, joined with the holes beside them.
  void Give(const uint8_t* data, uint32_t size);

  // Declares the first `size` bytes taken and the rest one hole, as they are after compaction.
  void SetPacked(uint32_t size);

 private:
  using HoleMap = std::map<uint32_t, uint32_t>;

  void AddHole(uint32_t offset, uint32_t size);
  HoleMap::iterator RemoveHole(HoleMap::iterator hole);

  std::unique_ptr<uint8_t[]> mMemory;
  uint32_t mSize;
  HoleMap mHoles;                                        // offset -> size
  std::set<std::pair<uint32_t, uint32_t>> mHolesBySize;  // size, offset
};

}  // namespace korrindel
