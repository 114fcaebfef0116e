// Finding the slots of four-byte integer keys, where grouping gives each key from the lowest so far
// a slot of its own: key k has slot k - lowest + slotOfLowest while k - lowest < keyCount, and no
// slot (0) otherwise.
//
// The distance is taken in 32 bits that wrap, whether the keys have a sign or not: the keys with
// slots lie within the type's range, so a key below the lowest wraps to a distance beyond the last
// of them, as one above the highest lies there. So one unsigned comparison tells them apart, which
// vector instructions make for many keys at once: AVX-512 sixteen to a register, with a mask
// register for the keys that have slots; SSE2, which every x86-64 processor has, four. All give
// the same slots.
//
// A NULL key, whose bytes say nothing, takes slot 0, NULL's, from a word of bits beside the keys:
// AVX-512 leaves it out of the mask, SSE2 takes a lane mask for each four bits from a table.
//
// What adds a column's values by those slots places each row where its value goes, in a vector
// whose first kSpareSlots entries are spares: the slot's entry after them, or, where the value is
// NULL, the spare of the row's place among its 64 (ENG_ForEachPlaced), which takes whatever bytes
// the NULL has and is never read. So one loop adds every row without a branch or a mask, and NULLs
// that share a slot, as those of the NULL key do, do not wait for one another's addition there: two
// rows share a spare only 64 rows apart.

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "fields/null_bits.h"
#include "kernel/base/instructions.h"
#include "kernel/base/vector_instructions.h"

namespace korrindel {

// The keys that have slots, as 32-bit patterns: their lowest, its slot and how many there are.
struct ENG_FourByteSlots {
  uint32_t lowest = 0;
  uint32_t slotOfLowest = 0;
  uint32_t keyCount = 0;  // 0 when no key has a slot yet
};

// Writes the slot of each of `count` keys of four bytes in native order from `keys` on to `out`,
// up to the first key that has none and is not NULL, and returns how many it wrote: `count` where
// each has one. A NULL key's slot is 0. The keys go 64 at a time with the word of their NULLs, in
// one call for all of them. Best chooses AVX-512 where the processor has it; what it lacks falls
// back to the plain loop.
uint32_t ENG_FindFourByteSlots(const ENG_FourByteSlots& slots, const uint8_t* keys, uint32_t count,
                               const KRN_NullBits& nulls, uint32_t* out,
                               KRN_Instructions instructions = KRN_Instructions::Best);

// The spares before the slots' entries: one for each row of 64.
inline constexpr uint32_t kSpareSlots = 64;

namespace key_slots_detail {
// The places of the rows from `i` on of `size`, one at a time: kSpareSlots + slots[i], or i where
// bit i of `nulls` is set.
inline void PlaceRest(const uint32_t* slots, uint32_t i, uint32_t size, uint64_t nulls,
                      uint32_t* places) {
  for (; i < size; ++i) places[i] = (nulls >> i & 1) != 0 ? i : slots[i] + kSpareSlots;
}

#if KRN_MAY_HAVE_AVX2
template <class Add>
KRN_AVX512 void PlaceEachWide(const uint32_t* slots, uint32_t count, const KRN_NullBits& nulls,
                              Add& add) {
  alignas(64) std::array<uint32_t, 64> places;
  const __m512i spares = _mm512_set1_epi32(kSpareSlots);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (uint32_t from = 0; from < count; from += 64) {
    const uint32_t size = std::min(count - from, 64U);
    const uint64_t word = nulls.ReadWord(from, size);
    uint32_t i = 0;
    for (; i + 16 <= size; i += 16) {
      const __m512i placed = _mm512_add_epi32(_mm512_loadu_si512(slots + from + i), spares);
      const __m512i rows = _mm512_add_epi32(lanes, _mm512_set1_epi32(static_cast<int32_t>(i)));
      const auto null = static_cast<__mmask16>(word >> i);
      _mm512_store_si512(places.data() + i, _mm512_mask_mov_epi32(placed, null, rows));
    }
    PlaceRest(slots + from, i, size, word, places.data());
    add(from, places.data(), size);
  }
}
#endif

template <class Add>
void PlaceEachPlain(const uint32_t* slots, uint32_t count, const KRN_NullBits& nulls, Add& add) {
  std::array<uint32_t, 64> places;
  for (uint32_t from = 0; from < count; from += 64) {
    const uint32_t size = std::min(count - from, 64U);
    PlaceRest(slots + from, 0, size, nulls.ReadWord(from, size), places.data());
    add(from, places.data(), size);
  }
}
}  // namespace key_slots_detail

// Calls add(uint32_t from, const uint32_t* places, uint32_t size) for each 64 of `count` rows,
// with the places of the `size` rows from `from` on: row i's place is kSpareSlots + slots[i], or
// where `nulls` has it NULL its spare, i % 64. The
// placing and what adds at the places are one loop, without a call for each 64 rows, where the
// placing so called had a tenth of the adding's time in a profile.
template <class Add>
void ENG_ForEachPlaced(const uint32_t* slots, uint32_t count, const KRN_NullBits& nulls, Add add,
                       KRN_Instructions instructions = KRN_Instructions::Best) {
#if KRN_MAY_HAVE_AVX2
  if (KRN_ChooseInstructions(instructions) == KRN_Instructions::Avx512) {
    return key_slots_detail::PlaceEachWide(slots, count, nulls, add);
  }
#endif
  key_slots_detail::PlaceEachPlain(slots, count, nulls, add);
}

}  // namespace korrindel
