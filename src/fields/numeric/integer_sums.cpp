#include "fields/numeric/integer_sums.h"

#include <bit>
#include <cstring>

#include "kernel/base/instructions.h"

#if KRN_MAY_HAVE_AVX2
#include <immintrin.h>
#define KRN_ADDS_WITH_AVX2 1
#endif

namespace korrindel {

#ifdef KRN_ADDS_WITH_AVX2

bool KRN_HasVectorAdds() { return KRN_ProcessorHasAvx2(); }

namespace integer_sums_detail {
namespace {

#define KRN_AVX2 __attribute__((target("avx2,popcnt")))

KRN_AVX2 inline __m256i LoadEight(const uint8_t* values) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
}

// The sum of four 64-bit lanes, wrapping as the total of 32-bit values does.
KRN_AVX2 inline uint64_t AddLanes(__m256i lanes) {
  alignas(32) uint64_t each[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(each), lanes);
  return each[0] + each[1] + each[2] + each[3];
}

// Eight 32-bit values added a step into 32-bit lanes, without widening each. One sum keeps the
// values, wrapping at 32 bits; the other their high halves, bits 16 to 31, with the value's sign
// where it has one. For kSteps steps neither half's total leaves its lane's range, and the low
// halves' total, below 2^31, is what the first sum leaves once the high halves are taken away.
// Take() widens the lanes once and empties them.
template <bool kSigned>
class HalvesSum {
 public:
  static constexpr uint32_t kSteps = 1 << 15;

  KRN_AVX2 HalvesSum() : mAll(_mm256_setzero_si256()), mHigh(_mm256_setzero_si256()) {}

  KRN_AVX2 void Add(__m256i eight) {
    mAll = _mm256_add_epi32(mAll, eight);
    const __m256i high = kSigned ? _mm256_srai_epi32(eight, 16) : _mm256_srli_epi32(eight, 16);
    mHigh = _mm256_add_epi32(mHigh, high);
  }

  KRN_AVX2 uint64_t Take() {
    const __m256i low = _mm256_sub_epi32(mAll, _mm256_slli_epi32(mHigh, 16));
    const __m256i lows = _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(low)),
                                          _mm256_cvtepu32_epi64(_mm256_extracti128_si256(low, 1)));
    const __m256i highs = _mm256_add_epi64(Widen(_mm256_castsi256_si128(mHigh)),
                                           Widen(_mm256_extracti128_si256(mHigh, 1)));
    mAll = mHigh = _mm256_setzero_si256();
    return (AddLanes(highs) << 16) + AddLanes(lows);
  }

 private:
  KRN_AVX2 static __m256i Widen(__m128i four) {
    return kSigned ? _mm256_cvtepi32_epi64(four) : _mm256_cvtepu32_epi64(four);
  }

  __m256i mAll;
  __m256i mHigh;
};

// The lane masks of eight values for each byte of their skipped bits, low bit first: all ones
// where the value is kept, zero where it is skipped. A load of the mask takes the place of
// testing each lane's bit.
struct alignas(32) KeptLanes {
  int32_t masks[256][8];
};
constexpr KeptLanes kKeptLanes = [] {
  KeptLanes table{};
  for (uint32_t bits = 0; bits < 256; ++bits) {
    for (uint32_t lane = 0; lane < 8; ++lane) {
      table.masks[bits][lane] = (bits >> lane & 1) != 0 ? 0 : -1;
    }
  }
  return table;
}();

// The eight values whose bits, in the byte `skipped`, are clear; the others made 0.
KRN_AVX2 inline __m256i KeepEight(uint64_t skipped, const uint8_t* values) {
  const auto* const mask = reinterpret_cast<const __m256i*>(kKeptLanes.masks[skipped & 0xFF]);
  return _mm256_and_si256(LoadEight(values), _mm256_load_si256(mask));
}

template <bool kSigned>
using Int32 = KRN_Number<std::conditional_t<kSigned, int32_t, uint32_t>>;

// Sixteen values a step, into two sums so that two additions are in flight.
template <bool kSigned>
KRN_AVX2 uint64_t AddAll(const uint8_t* values, uint32_t count) {
  constexpr uint32_t kPiece = 16 * HalvesSum<kSigned>::kSteps;
  HalvesSum<kSigned> a;
  HalvesSum<kSigned> b;
  uint64_t sum = 0;
  uint32_t i = 0;
  while (i + 16 <= count) {
    const uint32_t end = i + std::min((count - i) / 16 * 16, kPiece);
    for (; i < end; i += 16) {
      a.Add(LoadEight(values + size_t{i} * 4));
      b.Add(LoadEight(values + size_t{i} * 4 + 32));
    }
    sum += a.Take() + b.Take();
  }
  return KRN_AddIntegers<Int32<kSigned>>(sum, values + size_t{i} * 4, count - i,
                                         KRN_Instructions::Plain);
}

// A word of bits at a time, 64 values: each byte of it picks the masks of eight values.
template <bool kSigned>
KRN_AVX2 KRN_IntegerTotal AddKept(const uint8_t* values, uint32_t count, KRN_ValueBits skipped) {
  KRN_IntegerTotal total;
  const auto plain = [&](uint32_t from, uint32_t to) {
    KRN_AddKeptIntegers<Int32<kSigned>>(total, values + size_t{from} * 4, to - from,
                                        {skipped.words, skipped.first + from},
                                        KRN_Instructions::Plain);
  };
  const uint32_t head = std::min(count, (64 - skipped.first % 64) % 64);
  plain(0, head);

  // Each word adds four eights to each sum.
  constexpr uint32_t kPiece = 64 * (HalvesSum<kSigned>::kSteps / 4);
  HalvesSum<kSigned> a;
  HalvesSum<kSigned> b;
  uint32_t i = head;
  while (i + 64 <= count) {
    const uint32_t end = i + std::min((count - i) / 64 * 64, kPiece);
    for (; i < end; i += 64) {
      const size_t word = (size_t{skipped.first} + i) / 64;
      const uint64_t skip = word < skipped.words.size() ? skipped.words[word] : 0;
      total.count += static_cast<uint32_t>(64 - std::popcount(skip));
      const uint8_t* const piece = values + size_t{i} * 4;
      // Written out, so that the steps are straight code with two sums in flight.
      a.Add(KeepEight(skip, piece));
      b.Add(KeepEight(skip >> 8, piece + 32));
      a.Add(KeepEight(skip >> 16, piece + 64));
      b.Add(KeepEight(skip >> 24, piece + 96));
      a.Add(KeepEight(skip >> 32, piece + 128));
      b.Add(KeepEight(skip >> 40, piece + 160));
      a.Add(KeepEight(skip >> 48, piece + 192));
      b.Add(KeepEight(skip >> 56, piece + 224));
    }
    total.sum += a.Take() + b.Take();
  }
  plain(i, count);
  return total;
}

#undef KRN_AVX2

}  // namespace

uint64_t AddInt32Vector(const uint8_t* values, uint32_t count) {
  return AddAll<true>(values, count);
}
uint64_t AddUInt32Vector(const uint8_t* values, uint32_t count) {
  return AddAll<false>(values, count);
}
KRN_IntegerTotal AddKeptInt32Vector(const uint8_t* values, uint32_t count, KRN_ValueBits skipped) {
  return AddKept<true>(values, count, skipped);
}
KRN_IntegerTotal AddKeptUInt32Vector(const uint8_t* values, uint32_t count, KRN_ValueBits skipped) {
  return AddKept<false>(values, count, skipped);
}

}  // namespace integer_sums_detail

#else  // no vector path on this platform: the plain loops serve alone.

bool KRN_HasVectorAdds() { return false; }

namespace integer_sums_detail {

uint64_t AddInt32Vector(const uint8_t* values, uint32_t count) {
  return KRN_AddIntegers<KRN_Number<int32_t>>(uint64_t{0}, values, count, KRN_Instructions::Plain);
}
uint64_t AddUInt32Vector(const uint8_t* values, uint32_t count) {
  return KRN_AddIntegers<KRN_Number<uint32_t>>(uint64_t{0}, values, count, KRN_Instructions::Plain);
}
KRN_IntegerTotal AddKeptInt32Vector(const uint8_t* values, uint32_t count, KRN_ValueBits skipped) {
  KRN_IntegerTotal total;
  KRN_AddKeptIntegers<KRN_Number<int32_t>>(total, values, count, skipped, KRN_Instructions::Plain);
  return total;
}
KRN_IntegerTotal AddKeptUInt32Vector(const uint8_t* values, uint32_t count, KRN_ValueBits skipped) {
  KRN_IntegerTotal total;
  KRN_AddKeptIntegers<KRN_Number<uint32_t>>(total, values, count, skipped, KRN_Instructions::Plain);
  return total;
}

}  // namespace integer_sums_detail

#endif

}  // namespace korrindel
