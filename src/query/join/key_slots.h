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

#pragma once

#include <cstdint>

#include "kernel/base/instructions.h"

namespace korrindel {

// The keys that have slots, as 32-bit patterns: their lowest, its slot and how many there are.
struct ENG_FourByteSlots {
  uint32_t lowest = 0;
  uint32_t slotOfLowest = 0;
  uint32_t keyCount = 0;  // 0 when no key has a slot yet
};

// Writes the slot of each of `size` keys, at most 64, of four bytes in native order from `keys`
// on, to `out`, and returns a bit for each that has none, that of the first key lowest. A key whose
// bit is set in `nulls` is NULL: its slot is 0, and it has no bit in what is returned. Best
// chooses AVX-512 where the processor has it; what it lacks falls back to the plain loop.
uint64_t ENG_FindFourByteSlots(const ENG_FourByteSlots& slots, const uint8_t* keys, uint32_t size,
                               uint64_t nulls, uint32_t* out,
                               KRN_Instructions instructions = KRN_Instructions::Best);

}  // namespace korrindel
