// How much work a pattern may make. The matcher backtracks without a step limit, as documented,
// and may try every way to split a text among the quantifiers and every choice of alternatives:
// some 2^q * (q + 1)^n steps for q of them and a text of n bytes. The targets keep that bounded,
// and count anything slower as a fault.

#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace korrindel::fuzz {

// Each byte that may begin a quantifier or an alternative counts, escaped or not.
inline size_t CountQuantifiers(std::string_view pattern) {
  return std::count_if(pattern.begin(), pattern.end(), [](char byte) {
    return std::string_view("*+?{|").find(byte) != std::string_view::npos;
  });
}

// The bytes of SQL literals, between single or double quotes, where a pattern stands.
inline std::string QuotedBytes(std::string_view text) {
  std::string quoted;
  char quote = 0;
  for (const char byte : text) {
    if (quote == 0) {
      if (byte == '\'' || byte == '"') quote = byte;
    } else if (byte == quote) {
      quote = 0;
    } else {
      quoted += byte;
    }
  }
  return quoted;
}

}  // namespace korrindel::fuzz
