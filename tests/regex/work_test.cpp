// How much work a search does: patterns that a blind backtracking matcher would try for ever, and
// texts far longer than a stack with an entry for each byte could hold. How long each may take is a
// case of bench/patterns.

#include <gtest/gtest.h>

#include <string>

#include "regex/regex.h"
#include "tests/regex/regex_fixture.h"

namespace korrindel {
namespace {

using test::Times;

struct Example {
  std::string pattern;
  std::string text;
  std::string expected;  // the match and its groups, "none", or "out of work"
};

class RegexWork : public test::RegexFixture {
 protected:
  static void Check(std::initializer_list<Example> examples) {
    for (const Example& example : examples) {
      SCOPED_TRACE(example.pattern + " in " + example.text.substr(0, 40));
      RGX_PatternBuffer buffer;
      ASSERT_STREQ(RGX_CompilePattern(example.pattern, buffer), nullptr);
      RGX_Registers registers;
      const int32_t position = RGX_Search(buffer, example.text, 0, INT32_MAX, &registers);
      EXPECT_EQ(Describe(position, registers), example.expected);
      EXPECT_EQ(RGX_Search(buffer, example.text), position >= 0 ? registers.start[0] : position);
    }
  }

 private:
  static std::string Describe(int32_t position, const RGX_Registers& registers) {
    if (position == kRegexNoMatch) return "none";
    if (position == kRegexOutOfMemory) return "out of work";
    return test::Describe(registers);
  }
};

const std::string kLetters = Times(30, "a") + "123";

TEST_F(RegexWork, NestedAndOverlappingRepetitionsAnswer) {
  Check({
      {"(a+)+b", kLetters, "none"},
      {"(a*)*$b", kLetters, "none"},
      {"((a*)*)*b", kLetters, "none"},
      {"^(a|aa)+c", kLetters, "none"},
      {"(a|aa)*c", kLetters, "none"},
      {"(a|a)*b", kLetters, "none"},
      {"(?:a?){30}a{30}b", kLetters, "none"},
      {"(a+){2,}b", kLetters, "none"},
      {"((a|aa){1,9})+b", kLetters, "none"},
      {"(?:(a|aa)+|x)+b", Times(3000, "a"), "none"},
      {"(a+)+1", kLetters, "0-31 0-30"},
      {"^(a|aa)+(1)", kLetters, "0-31 29-30 30-31"},
      {"((a*)*)*3", kLetters, "32-33 32-32 32-32"},
      {"(a*)*\\d{3}$", kLetters, "0-33 30-30"},
      {"(x+x+)+y", Times(300, "x"), "none"},
      {"(\\w+\\s?)+$", Times(50, "word ") + "!", "none"},
  });
}

// Look-aheads answer as well. A back reference makes the rest depend on more than the position,
// and such a search stops at its bound.
TEST_F(RegexWork, OnlyABackReferenceRunsOutOfWork) {
  Check({
      {"(?=(a+)+b)", kLetters, "none"},
      {"(?=(a|aa)+c)", Times(300, "a"), "none"},
      {"(?=(a+)+1)(a+)", kLetters, "0-30 0-30 0-30"},
      {"(?!(a+)+b)a", kLetters, "0-1 unset"},
      {"(a+)+\\1b", kLetters, "out of work"},
  });
  RGX_PatternBuffer buffer;
  ASSERT_STREQ(RGX_CompilePattern("(a+)+\\1b", buffer), nullptr);
  EXPECT_EQ(RGX_Match(buffer, kLetters, 0), kRegexOutOfMemory);
  EXPECT_EQ(RGX_Search(buffer, "aab"), 0);
}

// Patterns that a backtracking matcher tries in time that grows faster than the text, or with
// counted repeats whose every count would be a state of its own: each answers, over long texts too.
TEST_F(RegexWork, RepetitionsAnswerInTimeLinearInTheText) {
  const std::string letters = Times(64 << 10, "a");
  std::string branches;
  for (const char letter : std::string("abcdefghijklmnopqrstuvwxyzABCDEF")) {
    branches += std::string(branches.empty() ? "" : "|") + "(.*" + letter + "){30}z";
  }
  Check({
      {"(a+)+b", Times(1500, "a"), "none"},
      {"(a+)+b", letters, "none"},
      {"(a*)*b", letters, "none"},
      {"((a*)*)*b", letters, "none"},
      {"(?:a+)+b", letters, "none"},
      {"(x+x+)+y", Times(64 << 10, "x"), "none"},
      {"(.*a){20}b", letters, "none"},
      {"(a{2,}){2,}b", letters, "none"},
      {"(?:ab){2000}c", Times(1999, "ab") + "c", "none"},
      {"(?:ab){2000}c", Times(32 << 10, "ab"), "none"},
      {branches, letters, "none"},
      {"(?=(a|aa)+b)", letters, "none"},
      {"(?:a|b|){33}c", "abab", "none"},
      {"(?:a?|b){33}c", "abab", "none"},
      {"^(?:(?:a*){8,9}){2}b", Times(10, "a"), "none"},
      {"(?:(?:|.*){3,6}x){3}", Times(20, "a"), "none"},
      {"(a+)+b", letters + "b", "0-65537 0-65536"},
      {"(.*a){20}b", letters + "b", "0-65537 65535-65536"},
      {"(?:ab){2000}c", Times(2000, "ab") + "c", "0-4001"},
      {"(?=(a|aa)+b)", letters + "b", "0-0 65535-65536"},
  });
}

// Over a long text, a look-ahead whose body takes only bytes is answered at every position by one
// read of the text backwards: where it matches, whether its groups are wanted, alongside another.
TEST_F(RegexWork, ALookAheadOfBytesAnswersEveryPositionOfALongText) {
  const std::string letters = Times(64 << 10, "a");
  Check({
      {"(?=(?:a|aa)+b)", letters + "b", "0-0"},
      {"(?!(?:a|aa)+b).", letters + "b", "65536-65537"},
      {"(a+)(?=a{3}c)", letters + "c", "0-65533 0-65533"},
      {"(?=(a|aa)+?(b))", letters + "b", "0-0 65535-65536 65536-65537"},
      {"(?=a*b)(?!a*c)a", letters + "b", "0-1"},
      {"b(?=(?:a|aa)+c)|a(?=(?:a|ab)*c)", letters + "bac", "0-1"},
      {"x(?=(?:a|b)*?c)", "x" + Times(40'000, "ab") + "c", "0-1"},
      {"(?=(?:ab)+c)", Times(40'000, "ab"), "none"},
  });
}

// A {n,} repeats without a maximum, as a + does: over texts far longer than any written bound, in
// a look-ahead too, and where the match repeats it more often than a counter in the code could
// count.
TEST_F(RegexWork, ARepetitionWithoutAMaximumRepeatsOverLongTexts) {
  const std::string letters = Times(64 << 10, "a");
  const std::string crosses = Times(70'000, "x");
  Check({
      {"^(a+){2,}b", letters, "none"},
      {"\\b(a|aa){2,}b", letters, "none"},
      {"(?:x+x+)+y|(a|aa){2,}b", crosses + "aab", "70000-70003 70001-70002"},
      {"(?:x+x+)+y|(a|aa){2,}?b", crosses + "aaab", "70000-70004 70002-70003"},
      {"(x+x+)+y|a{2,}", Times(20, "x") + letters, "20-65556 unset"},
      {"(?=a)a{2,}|(x+x+)+y", Times(20, "x") + letters, "20-65556 unset"},
      {"^a{2,}$", Times(40'000, "a"), "0-40000"},
      {"^(a|aa){2,}c", Times(40'000, "a") + "c", "0-40001 39999-40000"},
      {"^(a|aa){2,}?c", Times(40'000, "a") + "c", "0-40001 39999-40000"},
      {"^(?:ab){2,}$", Times(32'767, "ab"), "0-65534"},
      {"^(?:ab){2,}$", Times(32'768, "ab"), "0-65536"},
      {"^(a{3,}b){2,}$", Times(3, letters + "b"), "0-196611 131074-196611"},
      {"(?=(?:a|aa){2,}b)", letters + "b", "0-0"},
      {"(?=(?:a|aa){2,}b)", letters, "none"},
      {"(?=(a|aa){2,}b)", letters + "b", "0-0 65535-65536"},
      {"(?!(?:a|aa){2,}b).", letters + "b", "65535-65536"},
  });
}

// A run that gives back its bytes one at a time, before what has to begin with a byte the text
// lacks, would cost each position of the text the rest of the text.
TEST_F(RegexWork, ARunGivesBackOnlyWhereWhatFollowsCanBegin) {
  const std::string letters = Times(5000, "a");
  Check({
      {"a.*A", letters, "none"},
      {"a\\w*c", letters, "none"},
      {"a[a-c]*(d)", letters, "none"},
      {"a(.*)A", letters + "A" + letters, "0-5001 1-5000"},
      {"a.*ab", letters + "b", "0-5001"},
      {"a.*ab", letters, "none"},
      {"a[^b]*a\\d", letters, "none"},
      {"a.*a[a-c]", letters + "c", "0-5001"},
  });
  for (const std::string pattern : {".*A", "\\w*A"}) {
    SCOPED_TRACE(pattern + " backwards");
    RGX_PatternBuffer buffer;
    ASSERT_STREQ(RGX_CompilePattern(pattern, buffer), nullptr);
    EXPECT_EQ(RGX_Search(buffer, letters, 5000, -5000), kRegexNoMatch);
    EXPECT_EQ(RGX_Search(buffer, "A" + letters, 5001, -5001), 0);
  }
}

TEST_F(RegexWork, ALongTextNeedsNoEntryForEachByteOfARepetition) {
  const std::string text = Times(4 << 20, "ab") + "c";
  const auto span = [&](size_t fromEnd, size_t toEnd) {
    return std::to_string(text.size() - fromEnd) + "-" + std::to_string(text.size() - toEnd);
  };
  Check({
      {"(a|b)*c", text, span(text.size(), 0) + " " + span(2, 1)},
      {"(?:b|a)+c", text, span(text.size(), 0)},
      {"((?:a|[b-z]))*$", text, span(text.size(), 0) + " " + span(1, 0)},
      {"(?:.|\n)*?c", text, span(text.size(), 0)},
  });
}

}  // namespace
}  // namespace korrindel
