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
//
// From memory, one column read after the other waits for each in turn, where a loop that reads
// both at once has both in flight: so the marking of a block can be told where the values of the
// other columns lie of a block marked before it, which had marks (KRN_ReadAhead), and asks the
// processor for their lines in step with its key's, a word of marks at a time, into its
// second-level cache, where the totals then find them.

#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kernel/base/prefetch.h"
#include "kernel/base/types.h"

namespace korrindel {

class KRN_BitSet;

// The bytes of the values of a block's records in other columns, which the caller reads once the
// block is marked, and which are asked for while it is: record i of the block, counted from 0,
// has the bytes [i * width, (i + 1) * width) of the piece that holds it. The bytes need not stay
// valid: a prefetch reads nothing and cannot fault.
class KRN_ReadAhead {
 public:
  // Values of `width` bytes from record `offset` of the block on. The pieces of one column are
  // added in the order of their records.
  void Add(uint32_t offset, ByteSpan values, uint32_t width) {
    mPieces.push_back({offset, offset + static_cast<uint32_t>(values.size() / width), width,
                       values.data(), values.data()});
  }
  void Clear() {
    mPieces.clear();
    mNext = 0;
  }

  // Asks for the lines of every column's values of the records below `end`, which grows from call
  // to call, that were not asked for yet.
  void Reach(uint32_t end) {
    for (size_t i = mNext; i < mPieces.size(); ++i) {
      Piece& piece = mPieces[i];
      if (piece.from >= end) continue;
      const uint8_t* const stop =
          piece.values + size_t{std::min(end, piece.to) - piece.from} * piece.width;
      for (; piece.asked < stop; piece.asked += kCacheLineSize) {
        __builtin_prefetch(piece.asked, 0, 2);
      }
      if (piece.to <= end && i == mNext) ++mNext;
    }
  }

 private:
  struct Piece {
    uint32_t from;  // records of the block
    uint32_t to;
    uint32_t width;
    const uint8_t* values;
    const uint8_t* asked;  // the first line not yet asked for
  };
  std::vector<Piece> mPieces;
  size_t mNext = 0;  // the first piece whose lines are not all asked for
};

class KRN_ColumnRange {
 public:
  virtual ~KRN_ColumnRange() = default;

  // The highest record of the table, above which nothing is marked.
  virtual RecID GetHighestRecord() const = 0;

  // Sets bit i of `words`, low bit first, for each record first + i of the `count` from `first` on
  // that exists, is not NULL and whose value lies within the range, and clears the others' bits
  // and the rest of the last word. first - 1 must be a multiple of 64, first + count - 1 at most
  // the highest record, and the words must hold `count` bits. The lines of `ahead` are asked for
  // as the block's values are read, those of its record i by when the key's of record i are.
  virtual void Mark(RecID first, uint32_t count, std::span<uint64_t> words,
                    KRN_ReadAhead* ahead = nullptr) = 0;

  // All those records, as a set of the table's records.
  std::unique_ptr<KRN_BitSet> MarkAll();

 protected:
  // Makes an empty set of the table's records.
  virtual std::unique_ptr<KRN_BitSet> MakeEmptySet() const = 0;
};

}  // namespace korrindel
