/*
 * Walks a block's chunks through the two-level table, making a leaf at its first used slot and
 * dropping it at its last.
 */
#include "kernel/cache/block_map.h"

#include <algorithm>

namespace korrindel {

KRN_Block* KRN_BlockMap::FindFirst(uint64_t from, uint64_t to) const {
  if (from >= to) return nullptr;
  // Rounds up without adding to `to`, which would wrap round at the default UINT64_MAX.
  const uint64_t end = std::min<uint64_t>((to - 1) / kChunkSize + 1, mLeaves.size() * kLeafSlots);
  for (uint64_t chunk = from / kChunkSize; chunk < end;) {
    const Leaf* leaf = mLeaves[chunk / kLeafSlots].get();
    if (leaf && leaf->slots[chunk % kLeafSlots]) return leaf->slots[chunk % kLeafSlots];
    // A missing leaf is skipped whole: from chunk 5 the search goes on at 512.
    chunk = leaf ? chunk + 1 : RoundUp(chunk + 1, kLeafSlots);
  }
  return nullptr;
}

void KRN_BlockMap::Insert(KRN_Block& block) {
  const uint64_t end = block.GetEnd() / kChunkSize;
  // Never shrinks the table; a block that ends at chunk 512 still needs only the first leaf.
  mLeaves.resize(std::max<uint64_t>(mLeaves.size(), (end - 1) / kLeafSlots + 1));
  for (uint64_t chunk = block.GetPosition() / kChunkSize; chunk < end; ++chunk) {
    std::unique_ptr<Leaf>& leaf = mLeaves[chunk / kLeafSlots];
    if (!leaf) leaf = std::make_unique<Leaf>();
    leaf->slots[chunk % kLeafSlots] = &block;
    ++leaf->used;
  }
}

void KRN_BlockMap::Erase(const KRN_Block& block) {
  const uint64_t end = block.GetEnd() / kChunkSize;
  for (uint64_t chunk = block.GetPosition() / kChunkSize; chunk < end; ++chunk) {
    std::unique_ptr<Leaf>& leaf = mLeaves[chunk / kLeafSlots];
    leaf->slots[chunk % kLeafSlots] = nullptr;
    if (--leaf->used == 0) leaf.reset();
  }
  while (!mLeaves.empty() && !mLeaves.back()) mLeaves.pop_back();
}

}  // namespace korrindel
