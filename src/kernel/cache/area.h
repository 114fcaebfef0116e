#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace korrindel {

// The one piece of memory in which a cache keeps its blocks' data, handed out by best fit.
// It is not touched before it is handed out, so the system lends only what the cache really uses.
//
// Giving bytes back needs no memory, since blocks are given back while a failure is undone. There
// are never more holes than pieces taken plus one, and a hole that a Give makes without joining a
// neighbour leaves at least two fewer. So Take lays by the nodes of enough holes for every piece to
// come back, and holes that are joined or filled return their nodes to the spares.
class KRN_CacheArea {
 public:
  explicit KRN_CacheArea(uint32_t size);

  uint8_t* GetStart() const { return mMemory.get(); }

  bool HasHole(uint32_t size) const;
  // Requires HasHole(size). Changes nothing when it fails.
  uint8_t* Take(uint32_t size);
  // Makes the bytes of a piece a hole again, joined with the holes beside them. Never fails.
  void Give(const uint8_t* data, uint32_t size) noexcept;

  // Declares the first `size` bytes taken and the rest one hole, as they are after compaction.
  // The number of pieces stays.
  void SetPacked(uint32_t size) noexcept;

 private:
  using HoleMap = std::map<uint32_t, uint32_t>;
  using SizeSet = std::set<std::pair<uint32_t, uint32_t>>;

  void LayBySpare();
  void AddHole(uint32_t offset, uint32_t size) noexcept;
  HoleMap::iterator RemoveHole(HoleMap::iterator hole) noexcept;

  std::unique_ptr<uint8_t[]> mMemory;
  uint32_t mSize;
  HoleMap mHoles;        // offset -> size
  SizeSet mHolesBySize;  // size, offset
  size_t mPieceCount = 0;
  // Their capacity suffices for all nodes that exist, so that giving one back needs no memory.
  std::vector<HoleMap::node_type> mSpareHoles;
  std::vector<SizeSet::node_type> mSpareSizes;
  size_t mNodeCount = 0;
};

}  // namespace korrindel
