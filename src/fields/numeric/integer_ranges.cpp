/*
 * Sets one bit for each 32-bit value within a range, by the single unsigned test v - low <= span.
 * MarkWithin32 splits the values where their bits meet word boundaries: MarkPlain does the partial
 * words at both ends, and MarkWords hands the whole words between them to the loop for the chosen
 * instructions. Results are ORed into the words, so bits set earlier survive, and a read-ahead,
 * where given, is moved on before the values it covers are read.
 */
#include "fields/numeric/integer_ranges.h"

#include <algorithm>
#include "kernel/base/byte_order.h"
#include "kernel/base/vector_instructions.h"

namespace korrindel::integer_ranges_detail {
namespace {

constexpr uint32_t kWordBits = 64;

uint32_t LoadOne(const uint8_t* values, size_t i) { return KRN_Load<uint32_t>(values + i * 4); }

// Works from any bit position, since each value touches its own bit only. It asks for no lines
// itself; the caller does so first.
void MarkPlain(const uint8_t* values, uint32_t count, uint32_t low, uint32_t span, uint64_t* words,
               size_t firstBit) {
  for (uint32_t i = 0; i < count; ++i) {
    const size_t bit = firstBit + i;
    // A value below the range wraps to a huge number and fails the same test. For -5 to 5, low is
    // 0xFFFFFFFB and span 10: the value 3 gives 8, within, while -6 gives 0xFFFFFFFF, outside.
    words[bit / kWordBits] |= uint64_t{LoadOne(values, i) - low <= span} << bit % kWordBits;
  }
}

// Each word asks `ahead` for the lines of its records before it reads their values.
void MarkWordsPlain(const uint8_t* values, size_t wordCount, uint32_t low, uint32_t span,
                    uint64_t* words, KRN_ReadAhead* ahead, uint32_t firstBit) {
  for (size_t w = 0; w < wordCount; ++w) {
    if (ahead) ahead->Reach(firstBit + static_cast<uint32_t>(w + 1) * kWordBits);
    uint64_t word = 0;
    const uint8_t* const piece = values + w * kWordBits * 4;
    for (uint32_t i = 0; i < kWordBits; ++i) {
      word |= uint64_t{LoadOne(piece, i) - low <= span} << i;
    }
    words[w] |= word;
  }
}

#if KRN_MAY_HAVE_AVX2

// AVX2 compares with a sign only: both sides have their top bit flipped, which orders them as
// numbers without sign, and the lanes beyond the span are the ones cleared.
KRN_AVX2 void MarkWordsAvx2(const uint8_t* values, size_t wordCount, uint32_t low, uint32_t span,
                            uint64_t* words, KRN_ReadAhead* ahead, uint32_t firstBit) {
  const __m256i lows = _mm256_set1_epi32(static_cast<int32_t>(low));
  const __m256i flip = _mm256_set1_epi32(INT32_MIN);
  // With a span of 10 the limit is 0x8000000A. A difference of 8 becomes 0x80000008, which is not
  // greater, and 0xFFFFFFFF becomes 0x7FFFFFFF, the greatest signed number, so it counts as
  // beyond.
  const __m256i limit = _mm256_set1_epi32(static_cast<int32_t>(span ^ 0x8000'0000U));
  for (size_t w = 0; w < wordCount; ++w) {
    if (ahead) ahead->Reach(firstBit + static_cast<uint32_t>(w + 1) * kWordBits);
    const uint8_t* const piece = values + w * kWordBits * 4;
    uint64_t outside = 0;
    for (uint32_t part = 0; part < kWordBits / 8; ++part) {
      const __m256i eight =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(piece + size_t{part} * 32));
      const __m256i moved = _mm256_xor_si256(_mm256_sub_epi32(eight, lows), flip);
      const int beyond = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(moved, limit)));
      outside |= uint64_t{static_cast<uint32_t>(beyond)} << (part * 8);
    }
    // The eight parts have filled all 64 bits of `outside`, so its complement holds exactly the
    // values within the range.
    words[w] |= ~outside;
  }
}

KRN_AVX512 void MarkWordsAvx512(const uint8_t* values, size_t wordCount, uint32_t low,
                                uint32_t span, uint64_t* words, KRN_ReadAhead* ahead,
                                uint32_t firstBit) {
  const __m512i lows = _mm512_set1_epi32(static_cast<int32_t>(low));
  const __m512i spans = _mm512_set1_epi32(static_cast<int32_t>(span));
  for (size_t w = 0; w < wordCount; ++w) {
    if (ahead) ahead->Reach(firstBit + static_cast<uint32_t>(w + 1) * kWordBits);
    const uint8_t* const piece = values + w * kWordBits * 4;
    uint64_t word = 0;
    for (uint32_t part = 0; part < kWordBits / 16; ++part) {
      const __m512i sixteen = _mm512_loadu_si512(piece + size_t{part} * 64);
      // AVX-512 compares without sign and gives a bit per lane, so neither the flip nor the final
      // inversion of the AVX2 loop is needed.
      const __mmask16 within = _mm512_cmple_epu32_mask(_mm512_sub_epi32(sixteen, lows), spans);
      word |= uint64_t{within} << (part * 16);
    }
    words[w] |= word;
  }
}

#endif

// Expects a choice already settled by KRN_ChooseInstructions; whatever is not one of the two
// vector kinds takes the plain loop.
void MarkWords(const uint8_t* values, size_t wordCount, uint32_t low, uint32_t span,
               uint64_t* words, KRN_ReadAhead* ahead, uint32_t firstBit, KRN_Instructions chosen) {
#if KRN_MAY_HAVE_AVX2
  if (chosen == KRN_Instructions::Avx512)
    return MarkWordsAvx512(values, wordCount, low, span, words, ahead, firstBit);
  if (chosen == KRN_Instructions::Avx2)
    return MarkWordsAvx2(values, wordCount, low, span, words, ahead, firstBit);
#else
  (void)chosen;
#endif
  MarkWordsPlain(values, wordCount, low, span, words, ahead, firstBit);
}

}  // namespace

// The values up to the first whole word of bits one by one, then a word at a time, then the last.
void MarkWithin32(const uint8_t* values, uint32_t count, uint32_t low, uint32_t span,
                  std::span<uint64_t> words, uint32_t firstBit, KRN_ReadAhead* ahead,
                  KRN_Instructions instructions) {
  // The outer remainder gives 0, not 64, where firstBit already starts a word. With firstBit 70
  // and count 200, head is 58, the whole words start at bit 128 and number 2, and the last 14
  // values start at bit 256. With a count of 10, head takes all of them and the later steps have
  // nothing to do.
  const uint32_t head = std::min<uint32_t>(count, (kWordBits - firstBit % kWordBits) % kWordBits);
  if (ahead) ahead->Reach(firstBit + head);
  MarkPlain(values, head, low, span, words.data(), firstBit);
  const uint32_t wordCount = (count - head) / kWordBits;
  const uint32_t wordsFrom = firstBit + head;
  MarkWords(values + size_t{head} * 4, wordCount, low, span, words.data() + wordsFrom / kWordBits,
            ahead, wordsFrom, KRN_ChooseInstructions(instructions));
  const uint32_t done = head + wordCount * kWordBits;
  if (ahead) ahead->Reach(firstBit + count);
  MarkPlain(values + size_t{done} * 4, count - done, low, span, words.data(), firstBit + done);
}

}  // namespace korrindel::integer_ranges_detail
