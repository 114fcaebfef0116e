// How much work a pattern may make. The matcher backtracks without a step limit, as documented,
// and may try every way to split a text among the quantifiers and every choice of alternatives:
// some 2^q * (q + 1)^n steps for q of them and a text of n bytes. Nested repetitions are worse:
// each may match the empty text in every way its body can, once or twice, so that k of them
// around one another, as in "a* + + +" or "((a*)+)+", have about 2^(2^k) ways even for an empty
// text: five take a fifth of a second, six far longer than any run. The targets keep this bounded,
// and count anything slower as a fault.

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
