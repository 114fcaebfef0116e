// How many quantifiers a pattern holds. A search bounds its own work in proportion to its text, so
// that no pattern holds a target for long; but where the texts are long, a pattern of many
// quantifiers may spend much of that bound. A target that would rather spend its time on other
// inputs passes over such patterns.

#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace korrindel::fuzz {

// Each byte that may begin a quantifier or an alternative counts, escaped or not; a bound counts
// as often as its largest number repeats what it follows.
inline size_t CountQuantifiers(std::string_view pattern) {
  constexpr size_t kLargeBound = 1000;
  size_t count = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (std::string_view("*+?|").find(pattern[i]) != std::string_view::npos) ++count;
    if (pattern[i] != '{') continue;
    size_t largest = 1;
    size_t number = 0;
    for (size_t j = i + 1; j < pattern.size() && pattern[j] != '}'; ++j) {
      if (pattern[j] < '0' || pattern[j] > '9') {
        number = 0;
        continue;
      }
      number = std::min(number * 10 + static_cast<size_t>(pattern[j] - '0'), kLargeBound);
      largest = std::max(largest, number);
    }
    count += largest;
  }
  return count;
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
