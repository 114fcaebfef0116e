// Copying bytes out of the cache.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korrindel {

// Copies like std::memcpy. For a long copy the C library uses the processor's string move, which
// on some processors runs six times slower when the destination lies less than 32 bytes past the
// source, modulo 4 KiB: its loads wait for the stores that they seem to overlap. Such a copy goes
// 64 bytes at a time instead.
inline void KRN_CopyBytes(uint8_t* to, const uint8_t* from, size_t count) {
  constexpr size_t kShortCopy = 1024;
  constexpr uintptr_t kPageSize = 4096;
  constexpr uintptr_t kNearDistance = 32;
  constexpr size_t kPieceSize = 64;
  const uintptr_t distance =
      (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) % kPageSize;
  if (count <= kShortCopy || distance == 0 || distance >= kNearDistance) {
    std::memcpy(to, from, count);
    return;
  }
  for (; count >= kPieceSize; count -= kPieceSize, to += kPieceSize, from += kPieceSize) {
    std::memcpy(to, from, kPieceSize);
  }
  std::memcpy(to, from, count);
}

}  // namespace korrindel
