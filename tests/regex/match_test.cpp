/*
 * Compiles patterns and compares what a search finds with answers written out by hand. Rows of
 * examples go through Check, which compiles each pattern into a new buffer and searches its text
 * with registers and without. Sets go through Members, which tries all 256 bytes as one-byte texts
 * and writes the ones that match as ranges. The translate table is set apart from the pattern
 * buffers, so a test that changes it does so before it compiles.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "regex/regex.h"
#include "tests/regex/regex_fixture.h"

namespace korrindel {
namespace {

using namespace std::string_literals;
using test::Times;

// Folds ASCII letters here, but \xC9 does not match \xE9. A hex escape outside a set stays exact:
// \x41 misses "a", while [\x41] takes both cases.
constexpr uint32_t kI = RGX_OPT_IGNORE_CASE;
constexpr uint32_t kX = RGX_OPT_EXTENDED;
// Under this option ^ and $ no longer hold beside a newline within the text, "." takes a newline,
// and a negated set such as [^a] leaves it out.
constexpr uint32_t kP = RGX_OPT_POSIX_LINE;

// Spans are half-open: "ab%" in "abc ab%" gives "4-7", the bytes 4 to 6. The fields are strings
// because some rows hold NUL bytes.
struct Example {
  std::string pattern;
  std::string text;
  std::string expected;  // the match and its groups, or "none"
  uint32_t options = 0;
};

class RegexMatch : public test::RegexFixture {
 protected:
  static void Check(std::initializer_list<Example> examples) {
    for (const Example& example : examples) {
      // Cut short because some patterns and texts run to 100000 bytes.
      SCOPED_TRACE(example.pattern.substr(0, 60) + " in " + example.text.substr(0, 60));
      RGX_PatternBuffer buffer;
      buffer.options = example.options;
      EXPECT_STREQ(RGX_CompilePattern(example.pattern, buffer), nullptr);
      RGX_Registers registers;
      const int32_t position = RGX_Search(buffer, example.text, 0, INT32_MAX, &registers);
      EXPECT_EQ(position == kRegexNoMatch ? "none" : test::Describe(registers), example.expected);
      // Without registers a search may take a shorter way, so it has to give the same start, or
      // the same negative code.
      EXPECT_EQ(RGX_Search(buffer, example.text), position >= 0 ? registers.start[0] : position);
    }
  }

  // The bytes that a pattern matches, as in "30-39 5F".
  static std::string Members(const std::string& pattern, uint32_t options) {
    RGX_PatternBuffer buffer;
    buffer.options = options;
    EXPECT_STREQ(RGX_CompilePattern(pattern, buffer), nullptr);
    // The bound stops the run below at 0xFF; without it 256 would become the char 0 and be tried
    // again.
    const auto matches = [&](int byte) {
      return byte < 256 && RGX_Search(buffer, std::string(1, static_cast<char>(byte))) == 0;
    };
    const auto hex = [](int byte) {
      return std::string{"0123456789ABCDEF"[byte / 16], "0123456789ABCDEF"[byte % 16]};
    };
    std::string members;
    for (int byte = 0; byte < 256; ++byte) {
      if (!matches(byte)) continue;
      members += (members.empty() ? "" : " ") + hex(byte);
      // A byte with no matching neighbour after it is written alone. For [a-c-e] the run from 61
      // ends at 63 and gives "61-63", then 65 stands by itself.
      if (!matches(byte + 1)) continue;
      while (matches(byte + 1)) ++byte;
      members += "-" + hex(byte);
    }
    return members;
  }
};

// A number too large for a group is read as octal: \4294967297 is \42, the byte of a double quote,
// and then the literal 94967297. It must not wrap round to 1, which would make it a reference to
// group 1 and match "aa". Octal values keep their low eight bits, so \0777 is \xFF.
TEST_F(RegexMatch, LiteralsAndEscapes) {
  Check({
      {"", "", "0-0"},
      {"", "a", "0-0"},
      {"abcab", "abcaabcabcab", "4-9"},
      {"abc", "ab", "none"},
      {"ab%", "abc ab%", "4-7"},
      {"a]}", "a]}", "0-3"},
      {"aB", "xAb", "1-3", kI},
      {"ab", "xAb", "none"},
      {"\xC9", "\xE9", "none", kI},
      {"a\0b"s, "a a\0b"s, "2-5"},
      {"\xFF\xFFz", "\xFF\xFF\xFFz", "1-4"},
      {"\xFF+", "a\xFF\xFF", "1-3"},
      {R"(\a\e\f\n\r\t\v\.\\\q)", "\a\x1B\f\n\r\t\v.\\q", "0-10"},
      {R"(ab\x41c)", "abac aBAC", "5-9", kI},
      {R"(\x41)", "a", "none", kI},
      {R"(\Q)", "q", "0-1", kI},
      {R"(\xx1\x4g\x)", "\x01\x04g\0"s, "0-4"},
      {R"(\01011\0777\0)", "A1\xFF\0"s, "0-4"},
      {R"(\9)", "\0009"s, "0-2"},
      {R"((a)\12)", "a\n", "0-2 0-1"},
      {R"((a)\4294967297)", "aa", "none"},
      {R"((a)\4294967297)", "a\"94967297", "0-10 0-1"},
      {Times(200, "a") + "b", Times(300, "a") + "b", "100-301"},
      {Times(100, R"(\x61)"), Times(100, "a"), "0-100"},
  });
}

// A leading .* gives no empty match at the end of a text after its last newline: .*\z finds
// nothing in "a\n", though \z and (?:.*)\z match there at 2.
TEST_F(RegexMatch, AnchorsAndWordBoundaries) {
  Check({
      {"^b", "ab\nb", "3-4"},        {"a$", "ab\na\n", "3-4"},
      {R"(^$\Z)", "", "0-0"},        {"\n^", "a\n", "none"},
      {"\n$", "a\n", "none"},        {R"(\Ab)", "a\nb", "none"},
      {R"(a\Z)", "a\na\n", "2-3"},   {R"(\n\Z)", "a\n", "none"},
      {R"(\z)", "a\n", "2-2"},       {R"(.*\z)", "a\n", "none"},
      {R"((.*)\z)", "a\n", "none"},  {R"((?:.*)\z)", "a\n", "2-2"},
      {"^b", "a\nb", "none", kP},    {"a$", "a\n", "none", kP},
      {R"(a\Z)", "a\n", "none", kP}, {"a.*c", "a\nc", "0-3", kP},
      {"a.c", "a\nc", "none"},       {R"(\babc\b)", "abc", "0-3"},
      {R"(\b)", "", "none"},         {R"(\B)", "", "0-0"},
      {R"(\Bb)", "b ab", "3-4"},     {R"(\<b)", "ab \xE9\x62 b", "6-7"},
      {R"(a\>)", "a_ a-", "3-4"},    {R"(\>)", "\xD7 ", "1-1"},
      {R"(\<)", "\xD7 ", "none"},
  });
}

// A quantifier takes the last byte of a literal, but after a skipped blank it takes the whole
// literal: "ab *" matches "abab". Stacked quantifiers nest, so .{2}* takes an even number of bytes
// and "abc" fails between ^ and $. The two long texts show that an open upper bound is no 16-bit
// count.
TEST_F(RegexMatch, WhatAQuantifierRepeats) {
  Check({
      {"abc*", "abccab", "0-4"},
      {"ab{3}", "abbbb", "0-4"},
      {"(?:ab){3}", "abababab", "0-6"},
      {"a{,3}", "aa{,3}", "1-6"},
      {"a{x}b{1", "a{x}b{1", "0-7"},
      {"ax{0}b", "axb ab", "4-6"},
      {"a{2,3}", "a aaaa", "2-5"},
      {"a{2,3}?", "aaaa", "0-2"},
      {"a??b??", "ab", "0-0"},
      {"<.+?>", "<a><b>", "0-3"},
      {"<.+>", "<a><b>\n>", "0-6"},
      {"ab *", "ababb", "0-4", kX},
      {"a(?=b)*", "ac ab", "3-4"},
      {"a(?!c)+b", "acb ab", "4-6"},
      {"a(b$*)", "abb ab", "0-1 1-1"},
      {"a(?=a){3}a", "aa", "0-2"},
      {".$*", "ab", "0-2"},
      {"^.{2}*$", "abc", "none"},
      {"^.{2}*$", "", "0-0"},
      {"a{255}b{256}", Times(256, "a") + Times(257, "b"), "1-512"},
      {"a{2,}", Times(40000, "a"), "0-40000"},
      {"a{1,}", Times(70000, "a"), "0-70000"},
  });
}

// An empty iteration still sets its group: (a?)* in "aa" ends with the group at 2-2. Required
// iterations may be empty too: (|a){2}b in "ab" takes nothing first, and then "a" once the empty
// choice has failed before "b".
TEST_F(RegexMatch, LoopsEndAfterAnEmptyIterationAndBacktrackFully) {
  Check({
      {"(a*)*?b", "x", "none"},
      {"((a*)+)*b", "x", "none"},
      {"(a*|b)+", "", "0-0 0-0"},
      {"(a?)*", "aa", "0-2 2-2"},
      {"(|a){2}b", "ab", "0-2 0-1"},
      {"^(a|ab){2}c", "abac", "0-4 2-3"},
      {"^(a|ab){2}c", "abc", "none"},
      {"^(a|ab)+?c", "abc", "0-3 0-2"},
      {"^a{0,3}?a$", "a", "0-1"},
      {"^a?{2,3}$", "a", "0-1"},
      {R"(a*\x61)", "aa", "0-2"},
      {R"(\x61*a)", "aa", "0-2"},
      {R"(a*\x41)", "aA", "0-2", kI},
      {"A*(?i)a", "AA", "0-2"},
      {"[^x]*$", "a\nbx", "0-1"},
  });
}

// A reference to an unset or still open group matches the empty string. A look-ahead keeps its
// groups but is not entered again: in ^(?=(a+))\1a the group holds all of "aaa", so \1 leaves no
// "a" and the match fails. Groups set in an abandoned alternative become unset again.
TEST_F(RegexMatch, GroupsReferencesAndLookAheads) {
  Check({
      {"a|", "b", "0-0"},
      {"|a", "a", "0-0"},
      {"()", "", "0-0 0-0"},
      {"a|ab|abc", "abc", "0-1"},
      {"(a)b|(a)c", "ac", "0-2 unset 0-1"},
      {"(?:(a)|(b))+", "abb", "0-3 0-1 2-3"},
      {"a(?#note)b", "ab", "0-2"},
      {R"((a+)b\1)", "aaba", "1-4 1-2"},
      {R"((a)\1)", "aA", "0-2 0-1", kI},
      {R"((a)\1)", "aA", "none"},
      {R"((a\1b)+)", "abab", "0-4 2-4"},
      {R"((a)?b\1c)", "bc", "0-2 unset"},
      {Times(12, "(.)") + R"(\12)", "abcdefghijkll",
       "0-13 0-1 1-2 2-3 3-4 4-5 5-6 6-7 7-8 8-9 9-10 10-11 11-12"},
      {"(?=(a+))a", "aaa", "0-1 0-3"},
      {R"(^(?=(a+))\1a)", "aaa", "none"},
      {"(?=(a))ab|ac", "ac", "0-2 unset"},
      {"(?!(a)b).", "abac", "1-2 unset"},
  });
}

// Such a repetition runs without a choice for each byte, and its groups must still end as those
// of a loop would: on the last byte, after backtracking too, or as they were when it took none.
TEST_F(RegexMatch, GroupsInARepetitionOfOneByteHoldItsLastByte) {
  // In "abab", (a|[ab])+a first takes all four bytes, then gives back until an "a" follows, at 2.
  // The repetition then covers 0-2, so its group must move back to 1-2.
  Check({
      {"(a|b)*c", "xababc", "1-6 4-5"},
      {"((a|b))*c", "ababc", "0-5 3-4 3-4"},
      {"(?i)(a|B)*c", "AbaBc", "0-5 3-4"},
      {"((?i)a|b)*c", "AbAbc", "0-5 3-4"},
      {"(a|\n)*b", "a\nab", "0-4 2-3"},
      {"(a|b){2,3}c", "ababc", "1-5 3-4"},
      {"(a|b){2,3}?c", "ababc", "1-5 3-4"},
      {"(a|b)*?c", "abc", "0-3 1-2"},
      {"(a|b){5}", "ababab", "0-5 4-5"},
      {"(a|b){0,2}", "bab", "0-2 1-2"},
      {"(a|b)*(a|b)", "abab", "0-4 2-3 3-4"},
      {"(a|[ab])+a", "abab", "0-3 1-2"},
      {"(?:(a|b)x)*", "axbxc", "0-4 2-3"},
      {"(?:(a|b)*c)*", "abcc", "0-4 1-2"},
      {"x(a|b)*", "x", "0-1 unset"},
  });
}

// An option lasts to the end of its group, across a bar: a(?i)b|c matches "C". Each iteration
// starts with the options of its place, so (a(?i)b)+ stops before the second "A" of "aBAB".
TEST_F(RegexMatch, InlineOptionsHoldByTheirPlaceInThePattern) {
  Check({
      {"((?i)a|b)c", "aC Bc", "3-5 3-4"},
      {"((?i)a)?b", "B", "none"},
      {"a(?i)b|c", "C", "0-1"},
      {"(?i:a)b", "AB", "0-2"},
      {"((?i)a)b", "AB Ab", "3-5 3-4"},
      {"Ab(?i)c", "xabc AbC", "5-8"},
      {"(a(?i)b)+", "aBAB", "0-2 0-2"},
      {"((?p).|x).", "\n\na", "1-3 1-2"},
      {"(?-p).", "\n", "none", kP},
      {"(?p)^b", "a\nb", "2-3"},
      {"a b#note\nc\v", "abc\v", "0-4", kX},
      {"((?x) a ) b", "a b", "0-3 0-1"},
      {"(?x-i) a(?-x) ", "A a ", "2-4", kI},
  });
}

// A pattern that leads with .* can often be tried at line starts alone, but not when a reference
// needs what .* took. In "ab-b" the group would be "ab" from 0, which does not follow the dash;
// from 1 it is "b" and matches.
TEST_F(RegexMatch, ShortcutsPassOverNoMatch) {
  Check({
      {"(.|x)b", "aab", "1-3 1-2"},
      {R"((.*)-\1)", "ab-b", "1-4 1-2"},
      {R"(([a-z]*)-\1)", "ab-b", "1-4 1-2"},
      {"A|(?i)b", "A", "0-1"},
      {"[a-z]*(?i)x", "aAx", "2-3"},
      {"(?-i)A", "A", "0-1", kI},
      {"[a-z]*[0-9]", "abc-de1", "4-7"},
      {"[a-z]{1,2}1", "abc1", "1-4"},
      {".*c", "ab\n\nbc", "4-6"},
  });
}

// An even number of nested negations cancels out, so the 5000 look-aheads hold just where "a"
// follows, at 1. The last row needs 130 * 255 = 33150 bytes.
TEST_F(RegexMatch, SizeAndDepthNeedNoCallStack) {
  const std::string line = Times(100000, "a");
  Check({
      {".*(?=x)", line + "x", "0-100000"},
      {".*(?=x)", line, "none"},
      {"^(a|b)*(?=x)", line + "x", "0-100000 99999-100000"},
      {"^.*?x", line + "x", "0-100001"},
      {Times(20000, "(?:") + "a" + Times(20000, ")"), "ba", "1-2"},
      {Times(5000, "(?!") + "a" + Times(5000, ")"), "ba", "1-1"},
      {Times(130, "a{255}"), line, "0-33150"},
  });
}

// An unclosed class name is a plain set: [[:alpha] holds the bytes of "[:alph". A range may pass
// 255 and wrap, as \376-\401 gives FE, FF, 00 and 01. The byte 0B belongs to [\s] but not to \s.
TEST_F(RegexMatch, SetsHoldExactlyTheirBytes) {
  struct Set {
    std::string pattern;
    std::string members;
    uint32_t options = 0;
  };
  const std::string word = "30-39 41-5A 5F 61-7A C0-D6 D8-F6 F8-FF";
  const std::string notWord = "00-2F 3A-40 5B-5E 60 7B-BF D7 F7";
  const Set sets[] = {
      {"[[:alnum:]]", "30-39 41-5A 61-7A C0-D6 D8-F6 F8-FF"},
      {"[[:alpha:]]", "41-5A 61-7A C0-D6 D8-F6 F8-FF"},
      {"[[:blank:]]", "09 20"},
      {"[[:cntrl:]]", "00-1F 7F-91 93-9F"},
      {"[[:digit:]-]", "2D 30-39"},
      {"[[:graph:]]", "21-7E 92 A0-FF"},
      {"[[:lower:]]", "61-7A DF-F6 F8-FF"},
      {"[[:print:]]", "20-7E 92 A0-FF"},
      {"[[:punct:]]", "21-2F 3A-40 5B-60 7B-7E 92 A0-BF D7 F7"},
      {"[[:space:]]", "09-0D 20"},
      {"[[:upper:]]", "41-5A C0-D6 D8-DE"},
      {"[[:xdigit:]]", "30-39 41-46 61-66"},
      {"[[:alpha]", "3A 5B 61 68 6C 70"},
      {R"(\w)", word},
      {R"([\w])", word},
      {R"(\W)", notWord},
      {R"([\W])", notWord},
      {R"(\s)", "09-0A 0C-0D 20"},
      {R"([\s])", "09-0D 20"},
      {R"(\S)", "00-08 0B 0E-1F 21-FF"},
      {R"([\S])", "00-08 0E-1F 21-FF"},
      {R"(\d)", "30-39"},
      {R"(\D)", "00-2F 3A-FF", kP},
      {R"([^\D])", "30-39"},
      {"[]a]", "5D 61"},
      {"[^]a]", "00-5C 5E-60 62-FF"},
      {"[^a]", "00-09 0B-60 62-FF", kP},
      {"[a-]", "2D 61"},
      {"[-a]", "2D 61"},
      {"[a-c-e]", "2D 61-63 65"},
      {R"([\b\]\\])", "08 5C-5D"},
      {R"([\101\9])", "00 39 41"},
      {R"([\376-\401])", "00-01 FE-FF"},
      {R"([\x00-\xff])", "00-FF"},
      {"[A-C]", "41-43 61-63", kI},
      {"[[:upper:]]", "41-5A 61-7A C0-D6 D8-DE", kI},
      {R"([\x41])", "41 61", kI},
      {R"([^\x41])", "00-40 42-60 62-FF", kI},
  };
  for (const Set& set : sets) {
    EXPECT_EQ(Members(set.pattern, set.options), set.members) << set.pattern;
  }
}

// The option folds nothing by itself: without a table "ABC" is passed over and the "c" at 3
// matches.
TEST_F(RegexMatch, WithoutATranslateTableCaseMatters) {
  RGX_SetTranslateTable(nullptr);
  Check({{"a|[b]|(?i)c", "ABCc", "3-4", kI}});
}

// The empty pattern matches at every position, so the start alone decides. A start outside the
// text fails even where the range would lead back into it.
TEST_F(RegexMatch, AStartOutsideTheTextFindsNothing) {
  RGX_PatternBuffer buffer;
  ASSERT_STREQ(RGX_CompilePattern("", buffer), nullptr);
  EXPECT_EQ(RGX_Search(buffer, "ab", -1, 5), kRegexNoMatch);
  EXPECT_EQ(RGX_Search(buffer, "ab", 3, -3), kRegexNoMatch);
  // The end of the text is a valid start, and adding this range to it would overflow an int32_t.
  EXPECT_EQ(RGX_Search(buffer, "ab", 2, INT32_MAX), 2);
  EXPECT_EQ(RGX_Search(buffer, std::string_view()), 0);
}

}  // namespace
}  // namespace korrindel
