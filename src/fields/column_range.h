// The records whose values of a field lie within a range, found by reading the field's column in
// place of its index, which pays where the range holds a large share of the keys: the index lists
// its records in the order of the keys, and where that is not the order of the records, as in a
// shuffled table, each record's bit is a write to a word of its own, while the column is read in
// order and its marks are written a word of 64 records at a time.
//
// The records are marked a block at a time, so that what reads other columns of the same records
// can take each block's marks straight after, while they are still in the processor's nearest
// cache, and read its columns in the same pass: a total over a wide range then reads the key and
// the amount side by side, once, and never keeps a bit for every record of the table.

#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "kernel/base/types.h"

namespace korrindel {

class KRN_BitSet;

class KRN_ColumnRange {
 public:
  virtual ~KRN_ColumnRange() = default;

  // The highest record of the table, above which nothing is marked.
  virtual RecID GetHighestRecord() const = 0;

  // Sets bit i of `words`, low bit first, for each record first + i of the `count` from `first` on
  // that exists, is not NULL and whose value lies within the range, and clears the others' bits
  // and the rest of the last word. first - 1 must be a multiple of 64, first + count - 1 at most
  // the highest record, and the words must hold `count` bits.
  virtual void Mark(RecID first, uint32_t count, std::span<uint64_t> words) = 0;

  // All those records, as a set of the table's records.
  std::unique_ptr<KRN_BitSet> MarkAll();

 protected:
  // Makes an empty set of the table's records.
  virtual std::unique_ptr<KRN_BitSet> MakeEmptySet() const = 0;
};

}  // namespace korrindel
