// The largest or the smallest of integers that lie one after the other, as a column's values do in
// its blocks, leaving out the NULLs.
//
// One pass finds the extreme value, a word of the null map, 64 values, at a time: a word without a
// NULL goes through lanes of plain comparisons, and in one with NULLs each NULL is replaced by the
// type's lowest value (for the largest) or its highest (for the smallest), through a mask made
// from its bit without a branch, each lane testing its own bit of 16 of the word's, so that the
// compiler takes both in vector lanes. Such a stand-in can equal a real value only where it is that
// value, so the extreme is right whenever a value is not NULL. The place of the extreme, its first,
// takes a second pass, which a caller makes only where the extreme beats what it has so far: in a
// scan of a table that is a few times, however many pieces it reads.

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "fields/null_bits.h"

namespace korrindel {

namespace integer_extremes_detail {

// The bit of each of 16 lanes, which picks a lane's value out of 16 bits of the null map.
constexpr std::array<uint32_t, 16> kLaneBits = {1,   2,   4,    8,    16,   32,   64,    128,
                                                256, 512, 1024, 2048, 4096, 8192, 16384, 32768};

template <class Number, bool kLargest>
std::optional<typename Number::Value> FindExtreme(const uint8_t* values, uint32_t count,
                                                  const KRN_NullBits& nulls) {
  using Value = typename Number::Value;
  constexpr Value kStandIn =
      kLargest ? std::numeric_limits<Value>::lowest() : std::numeric_limits<Value>::max();
  const auto better = [](Value a, Value b) {
    if constexpr (kLargest) return a > b ? a : b;
    return a < b ? a : b;
  };
  // Each word's 64 values go through 16 lanes with trip counts known, which the compiler turns
  // into vector instructions, as it does the masks: a NULL's mask makes its value the stand-in.
  std::array<Value, 16> lanes;
  lanes.fill(kStandIn);
  const uint32_t whole = count / 64 * 64;
  uint64_t kept = 0;  // not 0 once a value is not NULL
  const bool hasNulls = nulls.HasAny();
  for (uint32_t from = 0; from < whole; from += 64) {
    const uint8_t* const piece = values + size_t{from} * Number::kSize;
    const uint64_t word = hasNulls ? nulls.ReadWord(from) : 0;
    kept |= ~word;
    if (word == 0) {
      for (size_t i = 0; i < 64; i += lanes.size()) {
        for (size_t j = 0; j < lanes.size(); ++j) {
          lanes[j] = better(lanes[j], Number::Load(piece + (i + j) * Number::kSize));
        }
      }
      continue;
    }
    for (size_t i = 0; i < 64; i += lanes.size()) {
      const auto bits = static_cast<uint32_t>(word >> i);
      for (size_t j = 0; j < lanes.size(); ++j) {
        const Value mask =
            static_cast<Value>(Value{0} - static_cast<Value>((bits & kLaneBits[j]) != 0));
        const Value value = Number::Load(piece + (i + j) * Number::kSize);
        lanes[j] = better(lanes[j], static_cast<Value>((value & ~mask) | (kStandIn & mask)));
      }
    }
  }
  Value extreme = kStandIn;
  for (const Value lane : lanes) extreme = better(extreme, lane);
  for (uint32_t i = whole; i < count; ++i) {
    if (nulls.IsNull(i)) continue;
    kept = 1;
    extreme = better(extreme, Number::Load(values + size_t{i} * Number::kSize));
  }
  if (kept == 0) return std::nullopt;
  return extreme;
}

}  // namespace integer_extremes_detail

// The extreme of the first `count` values that are not NULL, the largest where `largest` is set,
// else the smallest; none where all are NULL. Number is an integer KRN_Number.
template <class Number>
std::optional<typename Number::Value> KRN_FindExtremeInteger(const uint8_t* values, uint32_t count,
                                                             const KRN_NullBits& nulls,
                                                             bool largest) {
  static_assert(std::is_integral_v<typename Number::Value>);
  using namespace integer_extremes_detail;
  return largest ? FindExtreme<Number, true>(values, count, nulls)
                 : FindExtreme<Number, false>(values, count, nulls);
}

// The first of the `count` values that is not NULL and equals `value`; count where none does.
template <class Number>
uint32_t KRN_FindFirstInteger(const uint8_t* values, uint32_t count, const KRN_NullBits& nulls,
                              typename Number::Value value) {
  for (uint32_t i = 0; i < count; ++i) {
    if (Number::Load(values + size_t{i} * Number::kSize) == value && !nulls.IsNull(i)) return i;
  }
  return count;
}

}  // namespace korrindel
