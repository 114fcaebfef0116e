/*
 * Checks the text and cipher functions against a model built on std::string and against fixed
 * values. RandomTexts nests random calls and works out, next to the formula itself, the value it
 * must have in the buffer form and in the string form. The first test compares both with the real
 * functions, at full length and at short limits. The others pin down single rules for NULLs,
 * length bounds, cost and ciphers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "sql/formula/formula.h"
#include "sql/formula/text_finder.h"
#include "tests/sql/formula/test_scope.h"

namespace korrindel {
namespace {

using test::ExpectTexts;
using test::TestScope;

// A formula and its whole value.
struct Model {
  std::string text;
  std::string buffered;  // in the buffer form
  std::string whole;     // in the string form
};

// A count as the formula spells it, and its number for the model: 3 and 3+0 both have the value 3.
// Size treats negative counts as 0.
struct Count {
  std::string text;
  int value;

  size_t Size() const { return static_cast<size_t>(std::max(value, 0)); }
};

// Repeats the pattern and cuts the last copy at the length: ab and 5 give ababa. An empty pattern
// gives an empty text instead of looping for ever.
std::string Cycled(const std::string& pattern, size_t length) {
  std::string result;
  while (!pattern.empty() && result.size() < length)
    result += pattern[result.size() % pattern.size()];
  return result;
}

// A start past the end gives an empty text where substr would throw. That covers npos from a
// failed search and also Size() - 1, which wraps for a count of 0.
std::string From(const std::string& s, size_t start) { return s.substr(std::min(start, s.size())); }

// The search goes on behind the inserted text, so replacing a by aa ends.
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; !from.empty() && (at = s.find(from, at)) != std::string::npos;
       at += to.size()) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// One call of a function over the texts s, t and u and the counts n and m.
struct Operands {
  const std::string &s, &t, &u;
  Count n, m;
  bool buffered = false;
};

struct Function {
  std::string_view pattern;  // #s stands for the operand s, and so on
  std::string (*value)(const Operands&);
};

// Only the filling, which is empty if s already has n or more bytes. The min keeps the unsigned
// subtraction from wrapping.
std::string Padding(const Operands& o) {
  return Cycled(o.t, o.n.Size() - std::min(o.n.Size(), o.s.size()));
}

// The forms differ. For abcd, 2, 2 and xyz the part is xy: the buffer form overwrites with it and
// gives axyd, while the string form inserts it and gives axybcd. With a position outside s or a
// negative m, the buffer form keeps s and the string form is empty.
std::string Inserted(const Operands& o) {
  if (o.n.value < 1 || o.n.Size() > o.s.size() || o.m.value < 0) return o.buffered ? o.s : "";
  const size_t at = o.n.Size() - 1;
  const std::string part = o.t.substr(0, std::min(o.m.Size(), o.s.size() - at));
  return o.s.substr(0, at) + part + o.s.substr(at + (o.buffered ? part.size() : 0));
}

using O = const Operands&;
// UPPER and LOWER are modelled for a and b alone, the only ASCII letters in kLeaves, so a leaf
// with another letter needs a change here.
const Function kFunctions[] = {
    {"CONCAT(#s,#t,#u)", [](O o) { return o.s + o.t + o.u; }},
    {"UPPER(#s)", [](O o) { return Replaced(Replaced(o.s, "a", "A"), "b", "B"); }},
    {"LOWER(#s)", [](O o) { return Replaced(Replaced(o.s, "A", "a"), "B", "b"); }},
    {"LTRIM(#s)", [](O o) { return From(o.s, o.s.find_first_not_of(' ')); }},
    {"RTRIM(#s)", [](O o) { return o.s.substr(0, o.s.find_last_not_of(' ') + 1); }},
    {"TRIM(#s)",
     [](O o) {
       return From(o.s.substr(0, o.s.find_last_not_of(' ') + 1), o.s.find_first_not_of(' '));
     }},
    {"REVERSE(#s)", [](O o) { return std::string(o.s.rbegin(), o.s.rend()); }},
    {"LEFT(#s,#n)", [](O o) { return o.s.substr(0, o.n.Size()); }},
    {"RIGHT(#s,#n)", [](O o) { return From(o.s, o.s.size() - std::min(o.n.Size(), o.s.size())); }},
    {"SUBSTR(#s,#n)", [](O o) { return From(o.s, o.n.Size() - 1); }},
    {"SUBSTR(#s,#n,#m)", [](O o) { return From(o.s, o.n.Size() - 1).substr(0, o.m.Size()); }},
    {"HEAD(#s,#t)", [](O o) { return o.s.substr(0, o.s.find_first_not_of(o.t)); }},
    {"HEAD(#s,NOT #t)", [](O o) { return o.s.substr(0, o.s.find_first_of(o.t)); }},
    {"TAIL(#s,#t)", [](O o) { return From(o.s, o.s.find_first_not_of(o.t)); }},
    {"TAIL(#s,NOT #t)", [](O o) { return From(o.s, o.s.find_first_of(o.t)); }},
    {"SPACE(#n)", [](O o) { return std::string(o.n.Size(), ' '); }},
    {"REPEAT(#s,#n)", [](O o) { return Cycled(o.s, o.s.size() * o.n.Size()); }},
    {"LPAD(#s,#n,#t)", [](O o) { return o.n.value > 0 ? Padding(o) + o.s : ""; }},
    {"RPAD(#s,#n,#t)", [](O o) { return o.n.value > 0 ? o.s + Padding(o) : ""; }},
    {"REPLACE(#s,#t,#u)", [](O o) { return Replaced(o.s, o.t, o.u); }},
    {"INSERT(#s,#n,#m,#t)", Inserted},
    {"IF(#n,#s,#t)", [](O o) { return o.n.value != 0 ? o.s : o.t; }},
};

class RandomTexts {
 public:
  static std::unique_ptr<TestScope> MakeScope() {
    auto scope = std::make_unique<TestScope>();
    // Each leaf can also be read from a variable whose name is = and the text, so [=ab] gives ab.
    for (const std::string text : kLeaves) scope->variables["=" + text] = std::optional(text);
    return scope;
  }

  Model Make(uint32_t depth) {
    if (depth == 0) {
      const std::string leaf = kLeaves[mRandom() % std::size(kLeaves)];
      return {mRandom() % 2 != 0 ? "'" + leaf + "'" : "[=" + leaf + "]", leaf, leaf};
    }
    const Function& function = kFunctions[mRandom() % std::size(kFunctions)];
    const Model s = Make(depth - 1);
    const Model t = Make(mRandom() % depth);
    const Model u = Make(0);
    const Count n = MakeCount();
    const Count m = MakeCount();

    std::string text(function.pattern);
    // The operands are finished formulas without a # of their own, so no replacement can touch
    // what an earlier one put in.
    text = Replaced(Replaced(Replaced(text, "#s", s.text), "#t", t.text), "#u", u.text);
    // Each form is computed from the same form of the operands, because a nested INSERT may
    // already differ between the two.
    return {Replaced(Replaced(text, "#n", n.text), "#m", m.text),
            function.value({s.buffered, t.buffered, u.buffered, n, m, true}),
            function.value({s.whole, t.whole, u.whole, n, m, false})};
  }

 private:
  static constexpr const char* kLeaves[] = {"", "a", "b ", "ab", "  aB \xE9 ", "abAab  bab"};

  Count MakeCount() {
    const int value = static_cast<int>(mRandom() % 10) - 1;
    // Adding 0 keeps the value but makes the count an expression instead of a literal, which can
    // change the length bound.
    return {std::to_string(value) + (mRandom() % 2 != 0 ? "" : "+0"), value};
  }

  std::mt19937 mRandom{8};
};

// These make use of a short limit, rather than just being cut to it.
bool DependsOnLimit(const std::string& formula) {
  return std::ranges::any_of(
      std::array{"RIGHT", "LPAD", "RTRIM", "TRIM"}, [&](const std::string& name) {
        // LTRIM is taken out first, or the TRIM inside its name would match.
        return Replaced(formula, "LTRIM", "").find(name) != std::string::npos;
      });
}

TEST(TextFunctions, NestedCallsAgreeWithAModelInBothFormsAndAtEveryLimit) {
  RandomTexts texts;
  for (uint32_t round = 0; round < 4000; ++round) {
    const Model model = texts.Make(1 + round % 4);
    SCOPED_TRACE(model.text);
    ENG_Formula formula(model.text, RandomTexts::MakeScope());
    ENG_Formula prefix("LEFT(" + model.text + ", 3)", RandomTexts::MakeScope());
    const auto buffered = [](ENG_Formula& of, size_t size) {
      // The filling is not zero, so the terminator checked below has to come from the call.
      std::vector<char> buffer(size, '#');
      char* end = of.GetStringToBuffer(1, buffer);
      EXPECT_EQ(*end, '\0');
      return std::string(buffer.data(), end);
    };

    ASSERT_EQ(formula.GetString(1, kNoTextLimit), model.whole);
    ASSERT_EQ(buffered(formula, 60'000), model.buffered);
    ASSERT_GE(formula.GetLengthBound(1), std::max(model.whole.size(), model.buffered.size()));
    ASSERT_EQ(prefix.GetString(1, kNoTextLimit), model.whole.substr(0, 3));
    ASSERT_EQ(buffered(prefix, 40), model.buffered.substr(0, 3));

    const bool onlyCut = !DependsOnLimit(model.text);
    // Ten limits for each formula; the shifting start lets four rounds together cover 0 to 39.
    for (uint32_t limit = round % 4; limit < 40; limit += 4) {
      const std::string inBuffer = buffered(formula, limit + 1);
      const std::string asString = formula.GetString(1, limit).value();
      ASSERT_LE(asString.size(), limit);
      // With these functions a short result need not be the start of the whole one, so just the
      // size is checked.
      if (!onlyCut) continue;
      ASSERT_EQ(inBuffer, model.buffered.substr(0, limit));
      ASSERT_EQ(asString, model.whole.substr(0, limit));
    }
  }
}

TEST(TextFunctions, AShortBufferLowersTheCountOfRightAndPad) {
  const TestScope scope;
  // The limit lowers the count to 2 before the text is taken, so the last two bytes come out and
  // not the cd that cutting cdef would give. The buffer form of RTRIM likewise sees only the first
  // four bytes, while the string form of TRIM trims first and then cuts.
  EXPECT_EQ(scope.Buffer("RIGHT('abcdef', 4)", 2), "ef");
  EXPECT_EQ(scope.Buffer("LPAD('ab', 1000, 'x')", 5), "xxxab");
  EXPECT_EQ(scope.Buffer("RTRIM('ab  cd')", 4), "ab");
  EXPECT_EQ(scope.Buffer("TRIM(' ab  cd')", 4), "ab");
  EXPECT_EQ(scope.String("TRIM(' ab  cd')", 4), "ab  ");
}

TEST(TextFunctions, AreNullOnlyForANullThatTheyRead) {
  const TestScope scope;
  for (const char* formula : {"CONCAT('a', nil)",
                              "UPPER(nil)",
                              "TRIM(nil)",
                              "LEFT(nil, 0)",
                              "LEFT('a', nil)",
                              "RIGHT(nil, -1)",
                              "SUBSTR('a', 1, nil)",
                              "HEAD('a', nil)",
                              "TAIL(nil, 'a')",
                              "SPACE(nil)",
                              "REPEAT(nil, 1)",
                              "LPAD('abc', 1, nil)",
                              "REPLACE('a', 'a', nil)",
                              "INSERT('a', 1, nil, '')",
                              "INSERT('a', 1, 0, nil)",
                              "LENGTH(nil)",
                              "LOCATE('a', nil)",
                              "LOCATE('a', 'a', nil)",
                              "STRSPN('a', nil)",
                              "ENCODE(nil, 'k')",
                              "ENCODE('a', nil)",
                              "ENCODE('a', '')"}) {
    ExpectTexts(scope, {{formula, "NULL"}});
  }
  // Here a negative count, a start or length of 0, or a search without a match settles the result
  // before the NULL is needed. LEFT(nil, 0) above does read its text and is NULL.
  ExpectTexts(scope, {{"LEFT(nil, -1)", ""},
                      {"SUBSTR(nil, 0)", ""},
                      {"SUBSTR(nil, 1, 0)", ""},
                      {"RPAD(nil, 0, nil)", ""},
                      {"REPLACE('a', 'b', nil)", "a"},
                      {"LOCATE(nil, nil, 0)", "0"}});
  // The two forms differ here, so ExpectTexts, which expects one text for both, does not fit.
  EXPECT_EQ(scope.Buffer("REPEAT(nil, 0)"), "");
  EXPECT_EQ(scope.String("REPEAT(nil, 0)"), "NULL");
}

TEST(TextFunctions, MeasureTexts) {
  TestScope scope;
  scope.variables["binary"] = std::optional(std::string("ab\0c", 4));
  ExpectTexts(scope, {{"LENGTH(binary)", "2"},
                      {"LENGTH(1 / 4)", "4"},
                      {"LOCATE('b', 'abcb')", "2"},
                      {"LOCATE('B', 'abc')", "0"},
                      {"LOCATE('', 'abc', 4)", "4"},
                      {"LOCATE('', 'abc', 5)", "0"},
                      {"STRSPN('abc', '')", "0"},
                      {"STRCSPN('abc', '')", "3"},
                      {"STRSPN('\xE9\xE9x', '\xE9')", "2"}});
}

TEST(TextFunctions, BoundsAreTightForConstantCountsAndSaturate) {
  // A nil is bounded by the 10 bytes of a text variable. SUBSTR from 4 leaves 7 of them, and
  // REPLACE can find ab five times and write three bytes for each, so 15. LEFT makes use of the
  // literal 3 but not of 1+2.
  const std::pair<std::string_view, uint32_t> cases[] = {
      {"LEFT(nil, 3)", 3},
      {"LEFT(nil, 1+2)", 10},
      {"SUBSTR(nil, 4)", 7},
      {"SUBSTR(nil, 4, 2)", 2},
      {"SUBSTR(nil, 2+2)", 10},
      {"CONCAT(nil, nil)", 20},
      {"LPAD(nil, 20, 'x')", 20},
      {"LPAD(nil, -5, 'x')", 10},
      {"REPEAT(nil, 1+2)", 30},
      {"REPLACE(nil, 'ab', 'cde')", 15},
      {"REPLACE(nil, nil, 'bc')", 20},
      {"INSERT(nil, 2, 3, 'xyz')", 13},
      {"IFNULL(nil, 'a')", 10},
      {"CONCAT(REPEAT(nil, 2e9), 'a')", UINT32_MAX}};
  const TestScope scope;
  for (const auto& [formula, bound] : cases) {
    EXPECT_EQ(scope.Parse(formula)->GetLengthBound(1), bound) << formula;
  }
}

TEST(TextFunctions, HostileCallsCostLittle) {
  TestScope scope;
  EXPECT_EQ(scope.Buffer("REPEAT(REPEAT('ab', 2e9), 2e9)", 3), "aba");
  EXPECT_EQ(scope.String("SUBSTR(RPAD('a', 2e9, 'b'), 1, 2)"), "ab");
  EXPECT_EQ(scope.Long("LENGTH(SPACE(2e9))"), std::nullopt);
  // The match ends on the x at 3,000,001 and is 1,000,001 bytes long, so it starts at 2,000,001.
  // Comparing the needle afresh at each start would take about 2e12 steps.
  EXPECT_EQ(scope.Long("LOCATE(CONCAT(SPACE(1e6), 'x'), CONCAT(SPACE(3e6), 'x'))"), 2'000'001);

  // Asking each level for its bound and then for its value would double the work at every level.
  scope.variables["x"] = std::optional<int64_t>(2);
  std::string nested = "x";
  for (int level = 0; level < 20; ++level) nested = "LENGTH(SPACE(" + nested + "))";
  // Two spaces have the length 2, so each level hands on the same value. Doubling at 20 levels
  // would read x 1,048,576 times.
  EXPECT_EQ(scope.Long(nested), 2);
  EXPECT_EQ(scope.reads, 1);
}

TEST(TextFinder, AgreesWithThePlainSearchForLongNeedles) {
  std::mt19937 random(3);
  std::string haystack;
  while (haystack.size() < 4000) haystack += random() % 30 == 0 ? "aab" : "ab";
  for (int round = 0; round < 500; ++round) {
    // The needle ends before byte 3200 of at least 4000, so it is never cut short, while from may
    // lie past the end.
    const std::string needle = haystack.substr(random() % 3000, 65 + random() % 100);
    const size_t from = random() % 4100;
    ASSERT_EQ(ENG_TextFinder(needle).Find(haystack, from), haystack.find(needle, from));
  }
}

TEST(CipherFunctions, GiveThePublishedVectorAndRoundTrip) {
  TestScope scope;
  ExpectTexts(scope, {{"ENCODE('BLOWFISH', 'abcdefghijklmnopqrstuvwxyz')",
                       "\x32\x4E\xD0\xFE\xF4\x13\xA2\x03"},
                      {"LEFT(DECODE(ENCODE('attack at dawn', 'k'), 'k'), 6)", "attack"}});
  // The first eight bytes form a whole block; the six left over are unchanged in the string form.
  EXPECT_EQ(scope.String("ENCODE('attack at dawn', 'k')").substr(8), "t dawn");

  const std::string clear = "The quick brown fox";
  // Many limits fall inside a block, which can only be deciphered whole, so the inner call has to
  // deliver more bytes than the limit asks for.
  for (uint32_t limit = 0; limit < 40; ++limit) {
    const std::string formula = "DECODE(ENCODE('" + clear + "', 'key'), 'key')";
    EXPECT_EQ(scope.Buffer(formula, limit), clear.substr(0, limit));
    EXPECT_EQ(scope.String(formula, limit), clear.substr(0, limit));
  }

  scope.variables["key"] = std::optional<std::string>("k");
  const ENG_ItemPtr item = scope.Parse("ENCODE('BLOWFISH', key) = ENCODE('BLOWFISH', 'k')");
  EXPECT_EQ(item->GetLong(1), 1);
  // The same item is evaluated again and has to notice the new key, in which the blank at the end
  // counts.
  scope.variables["key"] = std::optional<std::string>("k ");
  EXPECT_EQ(item->GetLong(1), 0);
}

TEST(CipherFunctions, TheBufferFormEnciphersZerosBehindTheTextButNotTheTerminator) {
  ENG_Formula formula("ENCODE('hello', 'k')", std::make_unique<TestScope>());
  std::string first(16, 'x');
  std::string second(16, 'y');
  EXPECT_EQ(formula.GetStringToBuffer(1, first), first.data() + 5);
  formula.GetStringToBuffer(1, second);

  TestScope scope;
  scope.variables["padded"] = std::optional(std::string("hello\0\0\0", 8));
  // Of the 16 bytes, 15 are room for text, and that holds one whole block: hello and three zeros
  // are enciphered, while the other eight bytes stay zero. The different fillings x and y must
  // leave no trace.
  EXPECT_EQ(first, scope.String("ENCODE(padded, 'k')") + std::string(8, '\0'));
  EXPECT_EQ(second, first);
}

}  // namespace
}  // namespace korrindel
