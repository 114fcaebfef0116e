// Marking the integers of a column that lie within a range, as a search over a wide range of an
// indexed field reads the column's values in place of the index.
//
// A value v lies within [low, high] when v - low, taken without sign, is at most high - low: one
// comparison, signed or not. The values are compared a vector at a time where the processor has
// the instructions (AVX-512, else AVX2, chosen as the totals choose theirs), sixteen or eight to a
// mask, and four such masks of sixteen, or eight of eight, make a word of 64 bits, so the bits are
// written a word at a time, in the order of the values. Every other processor takes a plain loop.
// All give the same bits.
//
// Where the caller reads other columns of the same records next, their lines are asked for a word
// of bits at a time as the values are compared (KRN_ReadAhead, column_range.h): from memory, both
// are then in flight at once.

#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "fields/column_range.h"
#include "kernel/base/instructions.h"

namespace korrindel {

// A range of 32-bit integers, both ends inclusive, and never empty: low <= high.
template <class Value>
struct KRN_IntegerWithin {
  Value low;
  Value high;
};

namespace integer_ranges_detail {

void MarkWithin32(const uint8_t* values, uint32_t count, uint32_t low, uint32_t span,
                  std::span<uint64_t> words, uint32_t firstBit, KRN_ReadAhead* ahead,
                  KRN_Instructions instructions);

}  // namespace integer_ranges_detail

// Sets bit firstBit + i of `words`, low bit first, for each value i of the `count` values at
// `values` (native order, any alignment) that lies within `range`, and leaves the others as they
// are. The words must hold those bits. Value is int32_t or uint32_t. The lines of `ahead`, where
// there is one, are asked for up to record firstBit + count, those of record firstBit + i by when
// value i is read.
template <class Value>
void KRN_MarkIntegersWithin(const uint8_t* values, uint32_t count, KRN_IntegerWithin<Value> range,
                            std::span<uint64_t> words, uint32_t firstBit,
                            KRN_ReadAhead* ahead = nullptr,
                            KRN_Instructions instructions = KRN_Instructions::Best) {
  static_assert(sizeof(Value) == 4 && std::is_integral_v<Value>);
  const auto low = static_cast<uint32_t>(range.low);
  integer_ranges_detail::MarkWithin32(values, count, low, static_cast<uint32_t>(range.high) - low,
                                      words, firstBit, ahead, instructions);
}

// Clears the set bits of `bits` in `words`, bit i of them at bit firstBit + i, which need not
// start a word. The words must hold every bit that is set.
inline void KRN_ClearBitsAt(std::span<uint64_t> words, size_t firstBit, uint64_t bits) {
  if (bits == 0) return;
  const size_t shift = firstBit % 64;
  words[firstBit / 64] &= ~(bits << shift);
  if (shift != 0 && (bits >> (64 - shift)) != 0)
    words[firstBit / 64 + 1] &= ~(bits >> (64 - shift));
}

}  // namespace korrindel
