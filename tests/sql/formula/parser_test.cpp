/*
 * Tests the formula language through its scanners, its parser and the values that parsed formulas
 * give. Most tests parse through a TestScope, whose named variables take the place of fields, and
 * then evaluate the item that comes back. The last two tests take formulas from a seeded generator
 * and from the reference document. Both draw on the function table, so a new function enters the
 * generator by itself but needs its own row in the document.
 */
#include "sql/formula/parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include "index/search/quoted_string.h"
#include "sql/formula/function_table.h"
#include "sql/identifier.h"
#include "tests/kernel/expect_error.h"
#include "tests/sql/formula/test_scope.h"

namespace korrindel {
namespace {

using test::ExpectTexts;
using test::TestScope;

std::string Repeated(std::string_view text, size_t count) {
  std::string result;
  while (count-- > 0) result += text;
  return result;
}

TEST(Scanning, NamesAndLiteralsEndWhereTheyShould) {
  struct Case {
    std::string_view text, value, rest;
  };
  // The scanner moves the text it is given past what it has read, so rest is what must remain.
  // Brackets let blanks and dots into a name and are dropped themselves.
  for (Case each : {Case{" \tab.c", "ab", ".c"},
                    {"[a b.]c", "a b.", "c"},
                    {"[a b", "a b", ""},
                    {"a!=b", "a!", "=b"},
                    {"a]+", "a", "+"},
                    {";a", "", ";a"},
                    {"", "", ""}}) {
    EXPECT_EQ(ENG_ScanIdentifier(each.text), each.value);
    EXPECT_EQ(each.text, each.rest);
  }
  // A backslash before a quote is dropped, but one before b stays, and a doubled quote ends the
  // string. Without a closing quote the last character is lost, so 'abc gives ab.
  for (Case each : {Case{R"('O\'B' x)", "O'B", " x"},
                    {"'O''B'", "O", "'B'"},
                    {"''", "", ""},
                    {R"('a\b')", R"(a\b)", ""},
                    {"'abc", "ab", ""},
                    {"'", "", ""}}) {
    EXPECT_EQ(ENG_ScanQuotedString(each.text), each.value);
    EXPECT_EQ(each.text, each.rest);
  }
  for (Case each : {Case{"'abc", "abc", ""}, {"'a\\'", "a'", ""}, {"'ab' c", "ab", " c"}}) {
    EXPECT_EQ(ENG_ScanQuotedString(each.text, ENG_UnclosedQuote::KeepsAll), each.value);
    EXPECT_EQ(each.text, each.rest);
  }
}

TEST(FormulaParser, FollowsPrecedenceAndReadsEveryKindOfToken) {
  TestScope scope;
  scope.variables["Unit Price"] = std::optional<int64_t>(4);
  scope.variables["PKV"] = std::optional<int64_t>(7);
  // Several cases would give another value under another grouping: 2 << 1 + 1 is 2 << 2, so 8 and
  // not 5, and 64 >> 1 >> 2 groups from the left to 8, not to 64.
  ExpectTexts(scope, {{"1 + 2 * 3", "7"},
                      {"(1 + 2) * 3", "9"},
                      {"10 - 4 - 3", "3"},
                      {"2 << 1 + 1", "8"},
                      {"64 >> 1 >> 2", "8"},
                      {"- -2 * -3", "-6"},
                      {"NOT 2 = 0", "1"},
                      {"not 1 - 1", "1"},
                      {"1 or 1 and 0", "1"},
                      {"1 = nil IS NULL", "1"},
                      {"nil is not null", "0"},
                      {"1<>2", "1"},
                      {"1!=1", "0"},
                      {"1e5*2", "200000"},
                      {".5+2.5E-1", "0.75"},
                      {"1.2.3+1", "2.2"},
                      {"3.14159265", "3.14159"},
                      {R"('It\'s')", "It's"},
                      {"[Unit Price]\t*\n2", "8"},
                      {"PKV + 1", "8"},
                      {"cOs(0)", "1"}});
}

TEST(FormulaParser, ForgivesWhatStoredFormulasMayHold) {
  // Text behind a complete expression is ignored, so 1 < 2 < 0 stops after the first comparison
  // and stays 1. The last formula passes its length because a plain literal would already end at
  // the zero byte; here the parser itself must stop there.
  ExpectTexts(TestScope(), {{"", "NULL"},
                            {"  ", "NULL"},
                            {"nosuch", "NULL"},
                            {"NULL", "NULL"},
                            {"1 +", "NULL"},
                            {"ABS()", "NULL"},
                            {"CONCAT('a',,'b')", "NULL"},
                            {"NOT NOT 1", "NULL"},
                            {"1 2", "1"},
                            {"1 < 2 < 0", "1"},
                            {"1 IS NULL IS NULL", "0"},
                            {"1 $ 2", "1"},
                            {"(1 + 2", "3"},
                            {"(1 2) * 3", "1"},
                            {"1) + 2", "1"},
                            {"'abc", "ab"},
                            {"'", ""},
                            {"1 [and] 0", "0"},
                            {"1 AND", "0"},
                            {"2e", "2"},
                            {std::string_view("1\0+1", 4), "1"}});
}

TEST(FormulaParser, ReportsEachErrorJustPastTheWrongToken) {
  struct Case {
    std::string_view formula;
    int32_t code;
    int32_t position;
  };
  // Positions count characters from the start: POW(1 2) fails at 7, just past the 2 that stands
  // where a comma is needed. The $ in 1 + $ is not stepped over, so the position is 4, in front of
  // it.
  const Case cases[] = {
      {"1 = NULL", 604, 8},     {"= 1", 604, 3},
      {"nosuch = 1", 604, 10},  {"nil!=1", 604, 6},
      {"1 NOT 2", 604, 5},      {"1 + NOT 0", 604, 7},
      {"1 + $", 604, 4},        {"\"a\"", 604, 0},
      {"ABS(\xE9)", 604, 4},    {"1 IS 2", 606, 6},
      {"1 IS NOT", 606, 8},     {"HEX(1)", 608, 4},
      {"ABS(1, 2)", 608, 6},    {"ABS(1 2)", 608, 7},
      {"ABS(1", 608, 5},        {"POW(1, 2, 3)", 608, 9},
      {"CONCAT(1, 2", 608, 11}, {"CONCAT(1,", 608, 9},
      {"POW(1 2)", 618, 7},     {"POW(1, 2", 618, 8},
      {"CONCAT(1 2)", 618, 10}, {"IFNULL(NULL, 1)", 618, 11},
      {"POW(1)", 619, 6},       {"IF(1, 2)", 619, 8},
  };
  for (const Case& each : cases) {
    try {
      TestScope().Parse(each.formula);
      ADD_FAILURE() << each.formula << " compiled";
    } catch (const xENG_ParserError& error) {
      EXPECT_EQ(static_cast<int32_t>(error.GetCode()), each.code) << each.formula;
      EXPECT_EQ(error.GetPosition(), each.position) << each.formula;
    }
  }
}

TEST(FormulaParser, AcceptsAThousandLevelsAndNoMore) {
  const TestScope scope;
  // Each pair nests in its own way and leaves the value at 1; the minus signs do so because 1000
  // of them cancel out. A chain of products counts as nesting too, unlike the OR chain in the next
  // test.
  const std::pair<std::string_view, std::string_view> wrappers[] = {
      {"(", ")"}, {"-", ""}, {"", "*1"}, {"ABS(", ")"}, {"REVERSE(", ")"}, {"IF(1,", ",0)"}};
  for (const auto& wrapper : wrappers) {
    const auto nested = [&](size_t levels) {
      return Repeated(wrapper.first, levels) + "1" + Repeated(wrapper.second, levels);
    };
    EXPECT_EQ(scope.Buffer(nested(1000)), "1") << wrapper.first;
    EXPECT_ERROR(KRN_Error::SyntaxError, scope.Parse(nested(1001))) << wrapper.first;
    // Far past the limit the same error is expected, so the parser has to give up early instead of
    // recursing through all the levels.
    EXPECT_ERROR(KRN_Error::SyntaxError, scope.Parse(nested(200'000))) << wrapper.first;
  }
}

TEST(FormulaParser, ChainsAndArgumentListsMayBeOfAnyLength) {
  const TestScope scope;
  // 70,000 is more than 16 bits can count. Only the 1 at the end makes the OR true, so the result
  // shows that the last operand was reached.
  EXPECT_EQ(scope.Long(Repeated("0 OR ", 70'000) + "1"), 1);
  EXPECT_EQ(scope.Long("LENGTH(CONCAT(" + Repeated("'a',", 70'000) + "'b'))"), 70'001);
}

TEST(FormulaParser, RandomTextsCompileOrFailButNeverCrash) {
  const std::string_view leaves[] = {"nil",    "0",  "1",     "-3",       "40",      "0.5",
                                     "-1e308", "''", "'a b'", "'-1/2/3'", "ASIN(2)", "'\xFF'"};
  const std::string_view noise[] = {"(",        ")", ",",  "'", "[", "NOT ",
                                    " IS NULL", "<", "<<", "/", "%", "$"};
  std::mt19937 random(1);
  const auto pick = [&](const auto& from) { return from[random() % std::size(from)]; };

  // Depth 0 gives a leaf, and arguments get a depth below the current one, so the recursion ends.
  const std::function<std::string(int)> generate = [&](int depth) {
    if (depth == 0) return std::string(pick(leaves));
    const ENG_Function function = pick(ENG_GetFunctions());
    std::string text = std::string(function.name) + "(";
    for (size_t i = 0; i < std::min<size_t>(function.maxArguments, 4); ++i) {
      text += (i > 0 ? "," : "") + generate(static_cast<int>(random() % depth));
    }
    return text + ")";
  };

  const TestScope scope;
  int compiled = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string formula = generate(1 + round % 4);
    // Every third formula, 2000 of the 6000, gets a piece of noise. The depth is at least 1 here,
    // so the text holds a pair of brackets and the modulus is never 0.
    if (round % 3 == 0) formula.insert(random() % formula.size(), pick(noise));
    try {
      const ENG_ItemPtr item = scope.Parse(formula);
      ++compiled;
      item->GetLengthBound(1);
      item->GetLong(1);
      item->GetLLong(1);
      item->GetDouble(1);
      std::string text;
      item->GetBufferContents(1, 17, text);
      EXPECT_LE(text.size(), 17u) << formula;
    } catch (const xENG_ParserError&) {
    }
  }
  // Only 4000 formulas are free of noise, so a higher count means that some with noise compiled as
  // well.
  EXPECT_GT(compiled, 4000);
}

TEST(FormulaReference, HasACorrectExampleOfEveryFunction) {
  std::ifstream reference(KORRINDEL_FORMULA_REFERENCE);
  ASSERT_TRUE(reference);

  // | `NAME(...)` | meaning | `formula` → `value` |
  constexpr std::string_view kArrow = "` → `";
  std::set<const ENG_Function*> shown;
  for (std::string line; std::getline(reference, line);) {
    const size_t arrow = line.find(kArrow);
    if (arrow == std::string::npos) continue;
    const size_t start = line.rfind('`', arrow - 1) + 1;
    const std::string formula = line.substr(start, arrow - start);
    const std::string value = line.substr(arrow + kArrow.size());
    const std::string name = line.substr(3, line.find('(') - 3);
    EXPECT_EQ(TestScope().Buffer(formula), value.substr(0, value.find('`'))) << formula;
    EXPECT_NE(formula.find(name + "("), std::string::npos) << formula;
    shown.insert(ENG_FindFunction(name));
  }
  // An unknown name would add a null pointer to the set and be counted as a function, so that is
  // ruled out before the sizes. Repeated examples count once.
  EXPECT_FALSE(shown.contains(nullptr));
  EXPECT_EQ(shown.size(), 65u);
  EXPECT_EQ(ENG_GetFunctions().size(), 65u);
}

}  // namespace
}  // namespace korrindel
