// Totals of integers that lie one after the other, as a column's values do in its blocks.
//
// Integers are added without sign into a total that wraps, each widened first with its sign where
// its type has one, so that the order of the additions does not matter and lanes may take them.
// A value that is not to count is named by a set bit, as a null map names the NULLs; it is made
// zero by a mask from that bit, without a branch, so that a NULL or a record left out every few
// values costs no more than the rest.
//
// 32-bit integers, the most common and the ones that gain most, are added with the processor's
// vector instructions where it has them, chosen when they first run: AVX-512, else AVX2, for a
// total of every value and for one that leaves values out; the latter shifts the bits of 65,536
// values at a time into place, counting them, before it adds, so that each register of values
// takes its mask with a single load. Every other type, and every processor without them, takes a
// plain loop in four lanes, which the compiler may turn into the vector instructions that every
// processor of the build's kind has. All give the same totals.

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

#include "fields/null_bits.h"
#include "fields/numeric/number_traits.h"
#include "kernel/base/instructions.h"
#include "kernel/base/types.h"

namespace korrindel {

// A total of integers of a type that is four bytes wide or less, wrapped at 64 bits, and the number
// of values added.
struct KRN_IntegerTotal {
  uint64_t sum = 0;
  uint32_t count = 0;
};

namespace integer_sums_detail {

template <class Number>
constexpr bool kIsVectorType = std::is_integral_v<typename Number::Value>&& Number::kSize == 4;

// Value i of `values`, widened with its sign where its type has one.
template <class Number, class Sum>
Sum At(const uint8_t* values, size_t i) {
  return static_cast<Sum>(Number::Load(values + i * Number::kSize));
}

template <class Sum>
Sum Keep(Sum value, bool keep) {
  return value & (Sum{0} - static_cast<Sum>(keep));
}

// With the vector instructions `chosen`, which is not Plain.
uint64_t AddInt32Vector(const uint8_t* values, uint32_t count, KRN_Instructions chosen);
uint64_t AddUInt32Vector(const uint8_t* values, uint32_t count, KRN_Instructions chosen);
KRN_IntegerTotal AddKeptInt32Vector(const uint8_t* values, uint32_t count, KRN_NullBits skipped,
                                    KRN_Instructions chosen);
KRN_IntegerTotal AddKeptUInt32Vector(const uint8_t* values, uint32_t count, KRN_NullBits skipped,
                                     KRN_Instructions chosen);

}  // namespace integer_sums_detail

// The sum of `count` values from `values` on, in native order at any alignment, added to `sum`.
// Sum is uint64_t, or an unsigned type of 128 bits for values of eight bytes.
template <class Number, class Sum>
Sum KRN_AddIntegers(Sum sum, const uint8_t* values, uint32_t count,
                    KRN_Instructions instructions = KRN_Instructions::Best) {
  using namespace integer_sums_detail;
  if constexpr (kIsVectorType<Number> && std::is_same_v<Sum, uint64_t>) {
    if (const KRN_Instructions chosen = KRN_ChooseInstructions(instructions);
        chosen != KRN_Instructions::Plain) {
      return sum +
             (std::is_signed_v<typename Number::Value> ? AddInt32Vector(values, count, chosen)
                                                       : AddUInt32Vector(values, count, chosen));
    }
  }
  Sum lanes[4] = {};
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    for (uint32_t lane = 0; lane < 4; ++lane) lanes[lane] += At<Number, Sum>(values, i + lane);
  }
  for (; i < count; ++i) sum += At<Number, Sum>(values, i);
  return sum + lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// The same for the values whose bit in `skipped` is clear, added to `total`, which counts them.
template <class Number, class Total>
void KRN_AddKeptIntegers(Total& total, const uint8_t* values, uint32_t count, KRN_NullBits skipped,
                         KRN_Instructions instructions = KRN_Instructions::Best) {
  using namespace integer_sums_detail;
  using Sum = decltype(total.sum);
  if constexpr (kIsVectorType<Number> && std::is_same_v<Sum, uint64_t>) {
    if (const KRN_Instructions chosen = KRN_ChooseInstructions(instructions);
        chosen != KRN_Instructions::Plain) {
      const KRN_IntegerTotal kept = std::is_signed_v<typename Number::Value>
                                        ? AddKeptInt32Vector(values, count, skipped, chosen)
                                        : AddKeptUInt32Vector(values, count, skipped, chosen);
      total.sum += kept.sum;
      total.count += kept.count;
      return;
    }
  }
  // 32 values to a half word of the bits, each kept or made zero by a mask.
  constexpr uint32_t kHalf = 32;
  static constexpr auto kBits = [] {
    std::array<uint32_t, kHalf> bits{};
    for (uint32_t i = 0; i < kHalf; ++i) bits[i] = uint32_t{1} << i;
    return bits;
  }();
  const auto bitOf = [&](uint32_t i) -> uint32_t {
    const size_t bit = size_t{skipped.first} + i;
    return bit / 64 < skipped.words.size() ? skipped.words[bit / 64] >> bit % 64 & 1 : 0;
  };
  const auto keepOne = [&](uint32_t i) {
    const bool keep = bitOf(i) == 0;
    total.sum += Keep(At<Number, Sum>(values, i), keep);
    total.count += keep ? 1 : 0;
  };
  uint32_t i = 0;
  for (; i < count && (skipped.first + i) % kHalf != 0; ++i) keepOne(i);
  Sum sums[4] = {};
  uint32_t counts[4] = {};
  for (; i + kHalf <= count; i += kHalf) {
    const size_t bit = size_t{skipped.first} + i;
    const uint32_t half = bit / 64 < skipped.words.size()
                              ? static_cast<uint32_t>(skipped.words[bit / 64] >> bit % 64)
                              : 0;
    const uint8_t* const piece = values + size_t{i} * Number::kSize;
    for (uint32_t j = 0; j < kHalf; j += 4) {
      for (uint32_t lane = 0; lane < 4; ++lane) {
        const bool keep = (half & kBits[j + lane]) == 0;
        sums[lane] += Keep(At<Number, Sum>(piece, j + lane), keep);
        counts[lane] += keep ? 1 : 0;
      }
    }
  }
  total.sum += sums[0] + sums[1] + sums[2] + sums[3];
  total.count += counts[0] + counts[1] + counts[2] + counts[3];
  for (; i < count; ++i) keepOne(i);
}

}  // namespace korrindel
