/*
 * Marks the whole table in one block, from record 1 to the highest; an empty table skips Mark
 * altogether.
 */
#include "fields/column_range.h"

#include "kernel/sets/bit_set.h"

namespace korrindel {

std::unique_ptr<KRN_BitSet> KRN_ColumnRange::MarkAll() {
  std::unique_ptr<KRN_BitSet> found = MakeEmptySet();
  const RecID highest = GetHighestRecord();
  if (highest != 0) found->FillWords([&](std::span<uint64_t> words) { Mark(1, highest, words); });
  return found;
}

}  // namespace korrindel
