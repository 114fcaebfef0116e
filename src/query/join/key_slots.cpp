/*
 * Turns keys into slots with one wrapped subtraction and one unsigned comparison each.
 * ENG_FindFourByteSlots chooses the instructions once per call, and FindEach then hands a block
 * function at most 64 keys at a time, so that a block's NULLs and its keys without a slot each fit
 * a 64-bit word. A block function writes every slot of its block and returns a word in which bit i
 * marks key i as neither NULL nor slotted. FindEach stops at the first block with such a bit.
 */
#include "query/join/key_slots.h"

#include <algorithm>
#include <array>
#include <bit>

#include "kernel/base/byte_order.h"
#include "kernel/base/vector_instructions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korrindel {
namespace {

uint32_t LoadKey(const uint8_t* keys, uint32_t i) {
  return KRN_Load<uint32_t>(keys + size_t{i} * sizeof(uint32_t));
}

// The keys from `i` on, one at a time.
uint64_t FindRest(const ENG_FourByteSlots& slots, const uint8_t* keys, uint32_t i, uint32_t size,
                  uint64_t nulls, uint32_t* out) {
  uint64_t slotless = 0;
  for (; i < size; ++i) {
    // With lowest 10, keyCount 3 and slotOfLowest 5, key 12 is at offset 2 and gets slot 7, while
    // key 9 wraps to 4294967295 and gets none.
    const uint32_t offset = LoadKey(keys, i) - slots.lowest;
    const bool null = (nulls >> i & 1) != 0;
    const bool inside = offset < slots.keyCount && !null;
    out[i] = inside ? offset + slots.slotOfLowest : 0;
    slotless |= static_cast<uint64_t>(!inside && !null) << i;
  }
  return slotless;
}

#if defined(__SSE2__)
// The lanes of four keys that are not NULL, from their four bits.
struct LaneMasks {
  // Aligned because FindPlain reads a row of the table with an aligned load. A lane of -1 has all
  // its bits set and lets a slot through an AND: bits 0101 give the lanes 0, -1, 0, -1.
  alignas(16) std::array<std::array<int32_t, 4>, 16> byBits{};
  constexpr LaneMasks() {
    for (uint32_t bits = 0; bits < 16; ++bits) {
      for (uint32_t lane = 0; lane < 4; ++lane) byBits[bits][lane] = (bits >> lane & 1) ? 0 : -1;
    }
  }
};
constexpr LaneMasks kNotNull;
#endif

// Four at a time. Comparing with sign, as SSE2 does, orders the offsets without sign once their
// top bits are flipped.
uint64_t FindPlain(const ENG_FourByteSlots& slots, const uint8_t* keys, uint32_t size,
                   uint64_t nulls, uint32_t* out) {
  uint64_t slotless = 0;
  uint32_t i = 0;
#if defined(__SSE2__)
  const auto toSigned = static_cast<int32_t>(uint32_t{1} << 31);
  const __m128i flip = _mm_set1_epi32(toSigned);
  const __m128i low = _mm_set1_epi32(static_cast<int32_t>(slots.lowest));
  // Flipped like the offsets: a count of 3 becomes 0x80000003. A count of 0 becomes the least
  // signed value, below which no offset lies, so that no key is inside.
  const __m128i beyond = _mm_set1_epi32(static_cast<int32_t>(slots.keyCount) ^ toSigned);
  const __m128i slotOfLowest = _mm_set1_epi32(static_cast<int32_t>(slots.slotOfLowest));
  for (; i + 4 <= size; i += 4) {
    const __m128i key =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + size_t{i} * sizeof(uint32_t)));
    const __m128i offset = _mm_sub_epi32(key, low);
    const __m128i inside = _mm_cmplt_epi32(_mm_xor_si128(offset, flip), beyond);
    const __m128i notNull =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kNotNull.byBits[nulls >> i & 0xF].data()));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + i),
        _mm_and_si128(_mm_add_epi32(offset, slotOfLowest), _mm_and_si128(inside, notNull)));
    // The complement sets the bits above the four lanes too, so they are masked off. NULL keys
    // whose bytes are out of range are still counted here and drop out at the return.
    const auto outside = static_cast<uint64_t>(~_mm_movemask_ps(_mm_castsi128_ps(inside)) & 0xF);
    slotless |= outside << i;
  }
#endif
  return (slotless & ~nulls) | FindRest(slots, keys, i, size, nulls, out);
}

#if KRN_MAY_HAVE_AVX2
KRN_AVX512 inline uint64_t FindWide(const ENG_FourByteSlots& slots, const uint8_t* keys,
                                    uint32_t size, uint64_t nulls, uint32_t* out) {
  uint64_t slotless = 0;
  uint32_t i = 0;
  const __m512i low = _mm512_set1_epi32(static_cast<int32_t>(slots.lowest));
  const __m512i count = _mm512_set1_epi32(static_cast<int32_t>(slots.keyCount));
  const __m512i slotOfLowest = _mm512_set1_epi32(static_cast<int32_t>(slots.slotOfLowest));
  for (; i + 16 <= size; i += 16) {
    const __m512i offset =
        _mm512_sub_epi32(_mm512_loadu_si512(keys + size_t{i} * sizeof(uint32_t)), low);
    const auto notNull = static_cast<__mmask16>(~(nulls >> i));
    const __mmask16 inside = _mm512_mask_cmplt_epu32_mask(notNull, offset, count);
    _mm512_storeu_si512(out + i, _mm512_maskz_add_epi32(inside, offset, slotOfLowest));
    // Lane 3 of the block's third sixteen, where i is 32, becomes bit 35.
    slotless |= static_cast<uint64_t>(static_cast<uint16_t>(notNull & ~inside)) << i;
  }
  return slotless | FindRest(slots, keys, i, size, nulls, out);
}

#endif

// The keys 64 at a time by `find`, which is inlined: one call for a run of keys, where each 64 of
// them made a call and chose the instructions again.
template <auto find>
[[gnu::always_inline]] inline uint32_t FindEach(const ENG_FourByteSlots& slots, const uint8_t* keys,
                                                uint32_t count, const KRN_NullBits& nulls,
                                                uint32_t* out) {
  for (uint32_t from = 0; from < count; from += 64) {
    const uint32_t size = std::min(count - from, 64U);
    const uint64_t nullWord = nulls.HasAny() ? nulls.ReadWord(from, size) : 0;
    // The whole block is written before its missing keys are looked at, so `out` needs room for
    // `count` slots, and entries past the returned number may have been overwritten.
    const uint64_t missing =
        find(slots, keys + size_t{from} * sizeof(uint32_t), size, nullWord, out + from);
    // The lowest bit is the first such key: bit 5 of the block from 64 on returns 69.
    if (missing != 0) return from + static_cast<uint32_t>(std::countr_zero(missing));
  }
  return count;
}

#if KRN_MAY_HAVE_AVX2
KRN_AVX512 uint32_t FindAllWide(const ENG_FourByteSlots& slots, const uint8_t* keys, uint32_t count,
                                const KRN_NullBits& nulls, uint32_t* out) {
  return FindEach<FindWide>(slots, keys, count, nulls, out);
}
#endif

uint32_t FindAllPlain(const ENG_FourByteSlots& slots, const uint8_t* keys, uint32_t count,
                      const KRN_NullBits& nulls, uint32_t* out) {
  return FindEach<FindPlain>(slots, keys, count, nulls, out);
}

}  // namespace

uint32_t ENG_FindFourByteSlots(const ENG_FourByteSlots& slots, const uint8_t* keys, uint32_t count,
                               const KRN_NullBits& nulls, uint32_t* out,
                               KRN_Instructions instructions) {
#if KRN_MAY_HAVE_AVX2
  if (KRN_ChooseInstructions(instructions) == KRN_Instructions::Avx512) {
    return FindAllWide(slots, keys, count, nulls, out);
  }
#endif
  return FindAllPlain(slots, keys, count, nulls, out);
}

}  // namespace korrindel
