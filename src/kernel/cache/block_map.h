#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/cache/block.h"

namespace korrindel {

// The cached blocks of one file by position.
//
// Like a page table, it has two levels and a slot for every chunk, so a look-up is two loads
// however many blocks there are. Leaves exist only where the file has blocks.
class KRN_BlockMap {
 public:
  bool IsEmpty() const { return mLeaves.empty(); }

  // The block that holds `position`, or null.
  KRN_Block* Find(uint64_t position) const {
    const uint64_t chunk = position / kChunkSize;
    const uint64_t leaf = chunk / kLeafSlots;
    if (leaf >= mLeaves.size() || !mLeaves[leaf]) return nullptr;
    return mLeaves[leaf]->slots[chunk % kLeafSlots];
  }

  // The first block with a byte in [from, to), or null.
  KRN_Block* FindFirst(uint64_t from, uint64_t to = UINT64_MAX) const;

  // The block must overlap no other.
  void Insert(KRN_Block& block);
  void Erase(const KRN_Block& block);

 private:
  static constexpr uint64_t kLeafSlots = 512;

  struct Leaf {
    std::array<KRN_Block*, kLeafSlots> slots{};
    uint32_t used = 0;
  };

  std::vector<std::unique_ptr<Leaf>> mLeaves;  // the last one is never null
};

}  // namespace korrindel
