/*
 * Consumes the pattern from the front: each read shortens mRest, so what is left is the whole
 * state besides the fold table. The number scanners test with NextIsOneOf before they call
 * ReadRaw, so they stop at the end instead of throwing.
 */
#include "regex/pattern_reader.h"

#include <algorithm>

#include "regex/compile_error.h"

namespace korrindel {

bool RGX_PatternReader::NextIsOneOf(std::string_view bytes) const {
  return !AtEnd() && bytes.find(mRest.front()) != std::string_view::npos;
}

bool RGX_PatternReader::Accept(char byte) {
  if (!mRest.starts_with(byte)) return false;
  mRest.remove_prefix(1);
  return true;
}

uint8_t RGX_PatternReader::ReadRaw() {
  if (AtEnd()) throw xRGX_CompileError{kRegexPrematureEnd};
  const auto byte = static_cast<uint8_t>(mRest.front());
  mRest.remove_prefix(1);
  return byte;
}

bool RGX_PatternReader::SkipPast(char byte) {
  // A missing byte gives npos, which min turns into the whole rest; Accept then fails on the empty
  // view.
  mRest.remove_prefix(std::min(mRest.find(byte), mRest.size()));
  return Accept(byte);
}

std::optional<uint32_t> RGX_PatternReader::ScanDecimal(uint32_t ceiling) {
  std::optional<uint32_t> value;
  while (NextIsOneOf("0123456789")) {
    // Clamping at each digit keeps long numbers from wrapping, provided ceiling * 10 + 9 fits 32
    // bits. With ceiling 255, "300" goes 3, 30, 255.
    value = std::min(value.value_or(0) * 10 + (ReadRaw() - '0'), ceiling);
  }
  return value;
}

// Three digits can reach 511, more than a byte holds.
uint32_t RGX_PatternReader::ScanOctal() { return Scan("01234567", 8, 3); }

uint8_t RGX_PatternReader::ScanHex() {
  // 'A' is at 26 and 26 % 16 = 10; 'x' is at 32, giving 0.
  return static_cast<uint8_t>(Scan("0123456789abcdef0123456789ABCDEFx", 16, 2));
}

// A digit's value is its position in `digits`, modulo the base.
uint32_t RGX_PatternReader::Scan(std::string_view digits, uint32_t base, int maximum) {
  uint32_t value = 0;
  for (int count = 0; count < maximum && NextIsOneOf(digits); ++count) {
    value = value * base + static_cast<uint32_t>(digits.find(static_cast<char>(ReadRaw())) % base);
  }
  return value;
}

uint8_t RGX_EscapeChar(uint8_t byte) {
  constexpr std::string_view kLetters = "abefnrtv";
  // The two strings are parallel: 'n' at index 4 picks '\n'.
  constexpr std::string_view kControls = "\a\b\x1B\f\n\r\t\v";
  const size_t index = kLetters.find(static_cast<char>(byte));
  return index != std::string_view::npos ? static_cast<uint8_t>(kControls[index]) : byte;
}

}  // namespace korrindel
