#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "regex/linear_matcher.h"
#include "regex/literal_search.h"
#include "regex/regex.h"

namespace korrindel::test {

// Folds the ASCII letters to lower case while a test runs.
class RegexFixture : public testing::Test {
 public:
  RegexFixture() {
    for (size_t byte = 0; byte < mLowerCase.size(); ++byte) {
      mLowerCase[byte] = static_cast<uint8_t>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
    }
    RGX_SetTranslateTable(&mLowerCase);
  }
  RegexFixture(const RegexFixture&) = delete;
  RegexFixture& operator=(const RegexFixture&) = delete;
  ~RegexFixture() override { RGX_SetTranslateTable(nullptr); }

 private:
  RGX_TranslateTable mLowerCase{};
};

// The registers as in "0-3 1-2 unset".
inline std::string Describe(const RGX_Registers& registers) {
  std::string text;
  for (size_t i = 0; i < registers.start.size(); ++i) {
    if (i > 0) text += ' ';
    text += registers.start[i] == -1 && registers.end[i] == -1
                ? "unset"
                : std::to_string(registers.start[i]) + '-' + std::to_string(registers.end[i]);
  }
  return text;
}

// Searches the whole text as RGX_Search does, but with the linear matcher alone, which it tries
// at each position in turn, over one memo. Requires a pattern without back references.
inline int32_t LinearSearch(RGX_PatternBuffer& buffer, std::string_view text,
                            RGX_Registers* registers) {
  const RGX_Bytes bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  RGX_LinearMatcher& matcher = *buffer.linear;
  matcher.BeginSearch(bytes, buffer.stackLimit, true);
  if (matcher.MayMatch(0, bytes.size()) == RGX_Scan::None) return kRegexNoMatch;
  for (size_t start = 0; start <= bytes.size(); ++start) {
    if (matcher.Match(start, registers) != kRegexNowhere) return static_cast<int32_t>(start);
  }
  return kRegexNoMatch;
}

// Where the first match begins by the DFA alone, asked from each position in turn whether a match
// begins there or after, and where it cannot tell, whether one begins there alone: kRegexNoMatch
// where it says that none begins after, and nullopt where it cannot tell. Requires a pattern whose
// automaton has a DFA.
inline std::optional<int32_t> DfaSearch(RGX_PatternBuffer& buffer, std::string_view text) {
  const RGX_Bytes bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  RGX_LinearMatcher& matcher = *buffer.linear;
  matcher.BeginSearch(bytes, buffer.stackLimit, false);
  for (size_t start = 0; start <= bytes.size(); ++start) {
    const RGX_Scan scan = matcher.MayMatch(start, bytes.size());
    if (scan == RGX_Scan::None) return kRegexNoMatch;
    if (scan == RGX_Scan::AtFirst) return static_cast<int32_t>(start);
    const RGX_Scan here = matcher.MayMatch(start, start);
    if (here == RGX_Scan::AtFirst) return static_cast<int32_t>(start);
    if (here == RGX_Scan::Maybe) return std::nullopt;
  }
  return std::nullopt;
}

inline std::string Times(size_t count, std::string_view piece) {
  std::string text;
  while (count-- > 0) text += piece;
  return text;
}

}  // namespace korrindel::test
