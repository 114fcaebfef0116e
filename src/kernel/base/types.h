// The vocabulary that every layer shares: record numbers and borrowed bytes.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korrindel {

// A record's number in its table, counted from 1.
using RecID = uint32_t;
inline constexpr RecID kNoRecord = 0;

using ByteSpan = std::span<const uint8_t>;
using MutableByteSpan = std::span<uint8_t>;

// The same memory, seen as bytes or as 8-bit text.
inline ByteSpan AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline MutableByteSpan AsMutableBytes(std::span<char> text) {
  return {reinterpret_cast<uint8_t*>(text.data()), text.size()};
}
inline std::string_view AsText(ByteSpan bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline std::span<char> AsMutableText(MutableByteSpan bytes) {
  return {reinterpret_cast<char*>(bytes.data()), bytes.size()};
}
// Words as they lie in memory, in the machine's byte order.
inline MutableByteSpan AsMutableBytes(std::span<uint32_t> words) {
  return {reinterpret_cast<uint8_t*>(words.data()), words.size_bytes()};
}

// The text before the first zero byte; all of it when there is none.
constexpr std::string_view UpToTerminator(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace korrindel
