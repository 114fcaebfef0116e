/*
 * Checks operators, functions and constants in the three number domains and as text. Most of the
 * weight lies on a random test: a generator builds a formula's text together with the values that
 * it should have, and the parsed formula must agree in each domain. The model does its own
 * arithmetic on plain numbers, so that a mistake in the items is not repeated in what is expected.
 * Smaller tests then fix which operands are read, how texts compare, and how functions treat
 * nulls, rounding and limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "kernel/base/numeric.h"
#include "tests/sql/formula/test_scope.h"

namespace korrindel {
namespace {

using test::ExpectTexts;
using test::TestScope;

// A formula's text, with its value in each domain, worked out without the items.
struct Model {
  std::string text;
  // Decides whether a comparison is made in 64-bit integers or in doubles.
  bool isInteger = false;
  std::optional<int32_t> asLong{};
  std::optional<int64_t> asLLong{};
  std::optional<double> asDouble{};
};

Model OfInteger(const std::string& text, std::optional<int64_t> value) {
  if (!value) return {text, true};
  // The 32-bit value keeps the low bits: 1LL << 32 gives 0, and INT64_MAX gives -1.
  return {text, true, static_cast<int32_t>(*value), value, static_cast<double>(*value)};
}

Model OfDouble(const std::string& text, std::optional<double> value) {
  if (!value) return {text};
  // Doubles are held at the limits instead of being cut, so 1e300 becomes INT32_MAX.
  return {text, false, KRN_SaturateCast<int32_t>(*value), KRN_SaturateCast<int64_t>(*value), value};
}

// Integers are computed in 128 bits and then cut.
template <class T>
std::optional<T> Compute(std::string_view op, std::optional<T> left, std::optional<T> right) {
  if (!left || !right) return std::nullopt;
  using Wide = std::conditional_t<std::is_integral_v<T>, __int128_t, double>;
  // The width keeps INT64_MIN / -1 and INT64_MAX + 1 defined here; the cast then wraps them to the
  // domain.
  const Wide a = *left;
  const Wide b = *right;
  if (op == "+") return static_cast<T>(a + b);
  if (op == "-") return static_cast<T>(a - b);
  if (op == "*") return static_cast<T>(a * b);
  // Dividing by zero gives 0 and not null, and the remainder below does the same.
  if (op == "/") return b == 0 ? 0 : static_cast<T>(a / b);
  if constexpr (std::is_integral_v<T>) {
    if (op == "%") return b == 0 ? 0 : static_cast<T>(a % b);
    // The count wraps at the width of the domain: 33 shifts by 1 in 32 bits and by 33 in 64, and
    // -1 shifts by 31 or 63.
    const auto count = static_cast<uint64_t>(b) % (8 * sizeof(T));
    return static_cast<T>(op == "<<" ? a << count : a >> count);
  } else {
    // Only % may arrive here. A shift has no double of its own, and Arithmetic takes its value
    // from the 64-bit domain.
    return b == 0 ? 0 : std::fmod(a, b);
  }
}

template <class T>
std::optional<int64_t> Compare(std::string_view op, std::optional<T> a, std::optional<T> b) {
  if (!a || !b) return std::nullopt;
  if (op == "=") return *a == *b;
  if (op == "<>") return *a != *b;
  if (op == "<") return *a < *b;
  if (op == "<=") return *a <= *b;
  return op == ">" ? *a > *b : *a >= *b;
}

class RandomFormulas {
 public:
  explicit RandomFormulas(TestScope& scope) {
    // The values sit at the edges of the domains. For example, 1LL << 32 is zero only in 32 bits,
    // and INT64_MAX and INT64_MAX - 1 differ as integers but are equal as doubles.
    for (const std::optional<int64_t> value : std::initializer_list<std::optional<int64_t>>{
             std::nullopt, 0, 1, -1, 7, 33, INT32_MIN, INT32_MAX, 1LL << 32, INT64_MIN, INT64_MAX,
             INT64_MAX - 1}) {
      mLeaves.push_back(OfInteger("v" + std::to_string(mLeaves.size()), value));
      // The variable gets the leaf's name, so the parsed formula and the model read the same
      // value.
      scope.variables[mLeaves.back().text] = value;
    }
    for (const double value : {-2.7, 1e300, HUGE_VAL, std::nan("")}) {
      mLeaves.push_back(OfDouble("v" + std::to_string(mLeaves.size()), value));
      scope.variables[mLeaves.back().text] = std::optional(value);
    }
    for (const char* constant : {"0", "2", "0.5", "3000000000"}) {
      // Constants count as doubles even when they are whole: 3000000000 is held at INT32_MAX as a
      // Long, and 0.5 is 0 in both integer domains.
      mLeaves.push_back(OfDouble(constant, std::stod(constant)));
    }
  }

  Model Make(uint32_t depth) {
    if (depth == 0) return mLeaves[mRandom() % mLeaves.size()];
    // An operand's depth is always less than this one, so the recursion ends. Drawing the operands
    // in separate statements also fixes the order in which random numbers are used.
    const Model a = Make(mRandom() % depth);
    const Model b = Make(mRandom() % depth);
    switch (mRandom() % 6) {
      case 0:
        return Unary(a);
      case 1:
        return Comparison(a, Pick({"=", "<>", "<", "<=", ">", ">="}), b);
      case 2:
        return Logic(a, b, Make(0));
      default:
        return Arithmetic(a, Pick({"+", "-", "*", "/", "%", "<<", ">>"}), b);
    }
  }

 private:
  std::string Pick(std::initializer_list<const char*> from) {
    return from.begin()[mRandom() % from.size()];
  }

  static Model Arithmetic(const Model& a, const std::string& op, const Model& b) {
    // Of these operators only the shifts have two characters, and only they give an integer.
    Model result{"(" + a.text + op + b.text + ")", op.size() == 2, Compute(op, a.asLong, b.asLong),
                 Compute(op, a.asLLong, b.asLLong)};
    result.asDouble = result.isInteger ? std::optional<double>(result.asLLong)
                                       : Compute(op, a.asDouble, b.asDouble);
    return result;
  }

  static Model Comparison(const Model& a, const std::string& op, const Model& b) {
    // Two integers compare in 64 bits, where INT64_MAX - 1 is less than INT64_MAX. A double on
    // either side makes both doubles, and the two are then equal.
    return OfInteger("(" + a.text + op + b.text + ")", a.isInteger && b.isInteger
                                                           ? Compare(op, a.asLLong, b.asLLong)
                                                           : Compare(op, a.asDouble, b.asDouble));
  }

  Model Unary(const Model& a) {
    switch (mRandom() % 4) {
      case 0:
        // Negation is a subtraction from zero in doubles, which is then held at the limits:
        // -(-2147483648) is 2147483647 as a Long, where integer arithmetic would wrap.
        return OfDouble("-" + a.text, Compute<double>("-", 0, a.asDouble));
      case 1:
        // The operand is tested as a double, so NOT 0.5 is 0, and a null stays null.
        return OfInteger("(NOT " + a.text + ")", Compare<double>("=", a.asDouble, 0));
      case 2:
        return OfInteger("(" + a.text + " IS NULL)", !a.asLong);
      default:
        // The values are those of a * a in each domain, with only the text replaced.
        Model square = Arithmetic(a, "*", a);
        square.text = "SQUARE(" + a.text + ")";
        return square;
    }
  }

  Model Logic(const Model& a, const Model& b, const Model& c) {
    // Truth is decided in 32 bits and a null counts as false, so 0.5 and 1LL << 32 do not hold
    // either, and the result of OR and AND is never null.
    const auto holds = [](const Model& m) { return m.asLong.value_or(0) != 0; };
    const auto choose = [](auto condition, auto then, auto otherwise) {
      return !condition ? std::nullopt : *condition != 0 ? then : otherwise;
    };
    const auto either = [](auto value, auto replacement) { return value ? value : replacement; };
    switch (mRandom() % 3) {
      case 0:
        // The text has no inner parentheses, so the parser must bind AND before OR to agree.
        return OfInteger("(" + a.text + " OR " + b.text + " AND " + c.text + ")",
                         holds(a) || (holds(b) && holds(c)));
      case 1:
        return {"IF(" + a.text + "," + b.text + "," + c.text + ")", false,
                choose(a.asLong, b.asLong, c.asLong), choose(a.asLLong, b.asLLong, c.asLLong),
                choose(a.asLLong, b.asDouble, c.asDouble)};
      default:
        return {"IFNULL(" + a.text + "," + b.text + ")", false, either(a.asLong, b.asLong),
                either(a.asLLong, b.asLLong), either(a.asDouble, b.asDouble)};
    }
  }

  std::mt19937 mRandom{8};
  std::vector<Model> mLeaves;
};

TEST(Operators, RandomTreesAgreeWithAModelInEveryDomain) {
  TestScope scope;
  RandomFormulas formulas(scope);
  for (uint32_t round = 0; round < 20'000; ++round) {
    const Model model = formulas.Make(1 + round % 5);
    const ENG_ItemPtr item = scope.Parse(model.text);
    ASSERT_EQ(item->GetLong(1), model.asLong) << model.text;
    ASSERT_EQ(item->GetLLong(1), model.asLLong) << model.text;
    const std::optional<double> actual = item->GetDouble(1);
    // NaN is not equal to itself, so two of them are accepted here. A null is read as 0 for this
    // test, and so cannot pass for a NaN.
    if (std::isnan(actual.value_or(0)) && std::isnan(model.asDouble.value_or(0))) continue;
    ASSERT_EQ(actual, model.asDouble) << model.text;
  }
}

// The first operand settles each result, or an argument is out of range, so x must not be read.
// The count of reads is not reset between formulas, so a single read fails the rest too.
TEST(Operators, ReadOnlyTheOperandsTheyNeed) {
  TestScope scope;
  scope.variables["x"] = std::optional<int64_t>(1);
  for (const char* formula : {"SQRT(-1) + x", "SQRT(-1) = x", "0 AND x", "1 OR x", "IF(1, 2, x)",
                              "IF(0, x, 2)", "IFNULL(1, x)", "PERIOD_ADD(0, x)", "LEFT(x, -1)"}) {
    scope.Long(formula);
    EXPECT_EQ(scope.reads, 0) << formula;
  }
}

// The remainders of -4.5 % 1.5 and -4 % 2.0 are negative zeros, which must be shown without a
// sign.
TEST(Operators, TextIsThatOfTheDoubleAndNullHasNoString) {
  const TestScope scope;
  ExpectTexts(scope, {{"7 / 2", "3.5"},
                      {"-0", "0"},
                      {"-4.5 % 1.5", "0"},
                      {"(0 - 4) % 2.0", "0"},
                      {"-4.5 % 2", "-0.5"},
                      {"1 << 40", "1099511627776"},
                      {"IFNULL(nil + 1, 'none')", "none"},
                      {"IF(nil, 'a', 'b')", "NULL"}});
  // A buffer of 5 takes only the first five characters of the quotient.
  EXPECT_EQ(scope.Buffer("1 / 3", 5), "0.333");

  std::string shown;
  // The null is reported by the result, and yet the default form writes "0" into the text.
  EXPECT_FALSE(scope.Parse("nil + 1")->GetText({}, shown));
  EXPECT_EQ(shown, "0");
}

// Two texts compare by bytes, so '10' is less than '9', a trailing space counts and '\xE9' comes
// after 'z'. With a number on one side both are read as numbers. IFNULL(name, 0) is no text for
// this purpose, so Ann and Bob are both 0 and equal.
TEST(Comparisons, TextsCompareByBytesAndOtherPairsAsNumbers) {
  TestScope scope;
  scope.variables["name"] = std::optional<std::string>("Ann");
  ExpectTexts(scope, {{"'a' > 'B'", "1"},
                      {"'a' = 'a '", "0"},
                      {"'\xE9' > 'z'", "1"},
                      {"'ab' < 'abc'", "1"},
                      {"'10' < '9'", "1"},
                      {"'10' = 10", "1"},
                      {"nil <> 'a'", "NULL"},
                      {"'a' <> nil", "NULL"},
                      {"REPLACE(name, 'n', 'r') >= 'Arr'", "1"},
                      {"REPLACE(nil, 'a', 'b') = ''", "NULL"},
                      {"IFNULL(name, '') = 'Bob'", "0"},
                      {"IF(1, IFNULL(name, ''), '') = 'Bob'", "0"},
                      {"IFNULL(name, 0) = 'Bob'", "1"},
                      {"'Nancy' = 0", "1"}});
}

// Halves are rounded upwards, so 2.5 gives 3 but -2.5 gives -2. The sign of 0 is 1. Arguments
// outside the domain of a root, logarithm or power give null, while ASIN gives NaN.
TEST(NumberFunctions, KeepTheirDomainsAndRounding) {
  TestScope scope;
  ExpectTexts(scope, {{"SIGN(0)", "1"},
                      {"SIGN(nil)", "NULL"},
                      {"SQRT(0)", "0"},
                      {"SQRT(-1)", "NULL"},
                      {"LOG(0)", "NULL"},
                      {"LOG10(-1)", "NULL"},
                      {"POW(0, 2)", "0"},
                      {"POW(0, 0)", "NULL"},
                      {"POW(0, -1)", "NULL"},
                      {"POW(2, nil)", "NULL"},
                      {"ROUND(2.5)", "3"},
                      {"ROUND(-2.5)", "-2"},
                      {"ROUND(1250, -2)", "1300"},
                      {"ROUND(1, nil)", "NULL"},
                      {"TRUNCATE(1299, -2)", "1200"},
                      {"ROUND(1.26e-40, 41)", "1.3E-40"}});
  EXPECT_TRUE(std::isnan(*scope.Double("ASIN(2)")));
  EXPECT_EQ(scope.Long("SIGN(-0.5)"), -1);
  // The absolute value does not fit into 32 bits and wraps back to INT32_MIN; the 64-bit domain
  // holds it.
  EXPECT_EQ(scope.Long("ABS(-2147483648)"), INT32_MIN);
  EXPECT_EQ(scope.LLong("ABS(-2147483648)"), 2'147'483'648);
  // The infinite result is held at the largest Long.
  EXPECT_EQ(scope.Long("EXP(1000)"), INT32_MAX);
}

// A constant is read as decimal in 32 bits, where '0x1A' stops at the x. In 64 bits its prefix
// sets the base: '0x1A' is 26 and '010' is octal 8. A computed text such as UPPER('010') is read
// as decimal there too.
TEST(Constants, TextsReadAsNumbersByTheDomain) {
  const TestScope scope;
  EXPECT_EQ(scope.Long("' -12abc'"), -12);
  EXPECT_EQ(scope.Long("'0x1A'"), 0);
  EXPECT_EQ(scope.LLong("'0x1A'"), 26);
  EXPECT_EQ(scope.LLong("'010'"), 8);
  EXPECT_EQ(scope.LLong("UPPER('010')"), 10);
  EXPECT_EQ(scope.Double("CONCAT(1, '.5x')"), 1.5);
}

}  // namespace
}  // namespace korrindel
