// How the engine classifies bytes. The upper half follows Latin-1, whatever the process locale.

#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>

namespace korrindel {

using RGX_ByteSet = std::bitset<256>;

// The classes are bits, so that a mask stands for their union.
using RGX_ClassMask = uint16_t;
inline constexpr RGX_ClassMask kByteControl = 1 << 0;
inline constexpr RGX_ClassMask kByteSpaceControl = 1 << 1;
inline constexpr RGX_ClassMask kByteBlank = 1 << 2;
inline constexpr RGX_ClassMask kBytePunctuation = 1 << 3;
inline constexpr RGX_ClassMask kByteDigit = 1 << 4;
inline constexpr RGX_ClassMask kByteHexDigit = 1 << 5;
inline constexpr RGX_ClassMask kByteLower = 1 << 6;
inline constexpr RGX_ClassMask kByteUpper = 1 << 7;
inline constexpr RGX_ClassMask kByteTab = 1 << 8;
inline constexpr RGX_ClassMask kByteUnderscore = 1 << 9;
// White space without the vertical tab: what extended mode skips and '\s' matches outside brackets.
inline constexpr RGX_ClassMask kByteLayout = 1 << 10;

inline constexpr RGX_ClassMask kByteSpace = kByteSpaceControl | kByteBlank;
inline constexpr RGX_ClassMask kByteLetter = kByteLower | kByteUpper;
inline constexpr RGX_ClassMask kByteAlphanumeric = kByteLetter | kByteDigit;
inline constexpr RGX_ClassMask kByteWord = kByteAlphanumeric | kByteUnderscore;

inline constexpr std::array<RGX_ClassMask, 256> kByteClasses = [] {
  struct Range {
    int first;
    int last;
  };
  std::array<RGX_ClassMask, 256> classes{};
  const auto add = [&](RGX_ClassMask mask, std::initializer_list<Range> ranges) {
    for (const Range range : ranges) {
      for (int byte = range.first; byte <= range.last; ++byte) classes[byte] |= mask;
    }
  };
  add(kByteControl, {{0x00, 0x08}, {0x0E, 0x1F}, {0x7F, 0x91}, {0x93, 0x9F}});
  add(kByteSpaceControl, {{'\t', '\r'}});
  add(kByteBlank, {{' ', ' '}});
  add(kBytePunctuation, {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}});
  add(kBytePunctuation, {{0x92, 0x92}, {0xA0, 0xBF}, {0xD7, 0xD7}, {0xF7, 0xF7}});
  add(kByteDigit, {{'0', '9'}});
  add(kByteHexDigit, {{'0', '9'}, {'A', 'F'}, {'a', 'f'}});
  add(kByteLower, {{'a', 'z'}, {0xDF, 0xF6}, {0xF8, 0xFF}});
  add(kByteUpper, {{'A', 'Z'}, {0xC0, 0xD6}, {0xD8, 0xDE}});
  add(kByteTab, {{'\t', '\t'}});
  add(kByteUnderscore, {{'_', '_'}});
  add(kByteLayout, {{'\t', '\n'}, {'\f', '\r'}, {' ', ' '}});
  return classes;
}();

constexpr bool RGX_IsInClass(uint8_t byte, RGX_ClassMask mask) {
  return (kByteClasses[byte] & mask) != 0;
}

// The set of the bytes that pass a test.
template <typename Test>
RGX_ByteSet RGX_BytesWhere(Test test) {
  RGX_ByteSet bytes;
  for (size_t byte = 0; byte < bytes.size(); ++byte) bytes[byte] = test(static_cast<uint8_t>(byte));
  return bytes;
}

inline RGX_ByteSet RGX_BytesOfClass(RGX_ClassMask mask) {
  return RGX_BytesWhere([mask](uint8_t byte) { return RGX_IsInClass(byte, mask); });
}

}  // namespace korrindel
