/*
 * Checks that the pattern compiler rejects malformed or oversized patterns with the right text,
 * and that neither it nor the search misbehaves on random bytes. BadPatterns serves twice: its
 * patterns are tried one by one, and its keys are the complete set of texts that the random test
 * accepts. A new error text therefore needs an entry there.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "regex/regex.h"
#include "tests/regex/regex_fixture.h"

namespace korrindel {
namespace {

using test::Times;
using RegexBadPattern = test::RegexFixture;

// The patterns that give each error text.
std::map<std::string, std::vector<std::string>> BadPatterns() {
  // The sizes sit just over the limits that ThoseJustWithinTheLimitsCompile stays under, such as
  // 254 groups against 253. The count 4294967297 is 2^32 + 1, which would pass as 1 if it were
  // read into 32 bits without a check for overflow.
  return {
      {"regular expression too big",
       {Times(254, "()"), Times(65536, "."), Times(130, "a{255}") + "|b",
        "b|" + Times(130, "a{255}"), "(" + Times(130, "a{255}") + ")*",
        "(?=" + Times(130, "a{255}") + ")", Times(100000, "(?:")}},
      {"premature end of regular expression",
       {"(", "a(?", "(?#note", "(?i", "(?-", "[abc", "[^", "[]a", "[a-", "[a\\", "[[:alpha",
        "[\\x4", "[\\1"}},
      {"invalid regular expression",
       {"*a", "(+a)", "a|?b", "^*", "(?i)*", "{1}", "{x", "a{", "a\\", "[", "[]", "[^]", "[z-a]",
        "[[:alpha:]-z]", "[[:digit:]a-c-e]", "[[:foo:]]", "[[::]]", "[[:", "[[:alpha:]"}},
      {"unmatched (", {"(a", "(?:", "(?i:a", "((a)|b", "(?=a"}},
      {"unmatched )", {")", "(a))", "(?i))"}},
      {"nested *?+ in regexp", {"a**", "a?+", "a+*"}},
      {"too big quantifier in {,}", {"a{32767}", "a{1,32767}", "a{32767,}", "a{4294967297}"}},
      {"can't do {n,m} with n > m", {"a{3,2}"}},
      {"undefined (?...) sequence", {"(?P)", "(?<=a)", "(?)", "(?I)"}},
      {"undefined (?...) inline option", {"(?iq)", "(?-m:a)"}},
  };
}

TEST_F(RegexBadPattern, EachGivesItsTextAndMatchesNothing) {
  for (const auto& [error, patterns] : BadPatterns()) {
    for (const std::string& pattern : patterns) {
      RGX_PatternBuffer buffer;
      EXPECT_STREQ(RGX_CompilePattern(pattern, buffer), error.c_str()) << pattern.substr(0, 60);
      // A buffer whose compilation failed must still be fit to search, and match nothing.
      EXPECT_EQ(RGX_Search(buffer, pattern), kRegexNoMatch);
    }
  }
}

TEST_F(RegexBadPattern, ThoseJustWithinTheLimitsCompile) {
  RGX_PatternBuffer buffer;
  // Times(1, ...) gives the third element the same type as the others, which the list needs. One
  // buffer serves all three, so a compilation must replace what the last one left.
  for (const std::string& pattern : {Times(253, "()"), Times(65535, "."), Times(1, "a{32766}")}) {
    EXPECT_STREQ(RGX_CompilePattern(pattern, buffer), nullptr) << pattern.substr(0, 60);
  }
}

// The buffers have exactly the size of their contents, so the sanitizer sees any read beyond.
TEST_F(RegexBadPattern, RandomBytesCompileAndSearchOrGiveAKnownText) {
  constexpr std::string_view kSyntax = R"(((())[[]]{}{},\\\\\???**+|^$.:=!#-- 0129aabipxwZ<)";
  std::mt19937 random(4);
  const auto randomBytes = [&](size_t size) {
    // A std::string would have a terminator after its contents, and a read one byte too far would
    // go unnoticed.
    std::vector<char> bytes(size);
    for (char& byte : bytes) {
      // Mostly syntax, so that many patterns compile, with one byte in eight drawn from all 256
      // values, zero included.
      byte = random() % 8 == 0 ? static_cast<char>(random()) : kSyntax[random() % kSyntax.size()];
    }
    return bytes;
  };

  const auto known = BadPatterns();
  int compiled = 0;
  for (int round = 0; round < 60000; ++round) {
    const std::vector<char> bytes = randomBytes(random() % 12);
    const std::string_view pattern(bytes.data(), bytes.size());
    RGX_PatternBuffer buffer;
    // Goes through the combinations of the three lowest option bits.
    buffer.options = random() % 8;
    if (const char* error = RGX_CompilePattern(pattern, buffer)) {
      ASSERT_TRUE(known.contains(error)) << pattern << " gives " << error;
      continue;
    }
    ++compiled;
    const std::vector<char> text = randomBytes(random() % 12);
    // A result below kRegexNoMatch would be neither a position nor a plain failure to match.
    ASSERT_GE(RGX_Search(buffer, {text.data(), text.size()}), kRegexNoMatch) << pattern;
    ASSERT_GE(RGX_Search(buffer, pattern), kRegexNoMatch) << pattern;
  }
  // Guards the test itself: if nearly all patterns were rejected, the searches would hardly be
  // tried.
  EXPECT_GT(compiled, 10000);
}

}  // namespace
}  // namespace korrindel
