/*
 * Checks the number readers and printers against the C library and the standard library. Readers
 * are compared by the value and by the count of characters taken, printers by their whole text.
 * Random input covers the broad range, and chosen values cover limits, padding and powers of ten.
 */
#include "kernel/text/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace korrindel {
namespace {

std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The C library is the oracle; the tests run in its default locale.
template <class T, class Oracle>
void ExpectSameScan(KRN_Scanned<T> (*scan)(std::string_view), const std::string& text,
                    Oracle oracle) {
  char* end = nullptr;
  // The library sets end to the text's start if it finds no number, so the expected length is then
  // 0. Leading blanks count towards the length when a number follows.
  const T expected = oracle(text.c_str(), &end);
  EXPECT_EQ(scan(text).value, expected) << '"' << text << '"';
  EXPECT_EQ(scan(text).length, static_cast<size_t>(end - text.c_str())) << '"' << text << '"';
}

TEST(NumberText, ReadersAgreeWithTheCLibrary) {
  // Joined at random, these pieces build signs, exponents and base prefixes. The long numbers are
  // the largest signed 64-bit value, the one after it, and one past the largest unsigned value;
  // "310" or "400" after an "e" takes a double out of range.
  const char* pieces[] = {" ",
                          "\t",
                          "+",
                          "-",
                          ".",
                          "e",
                          "E-",
                          "0",
                          "0",
                          "1",
                          "7",
                          "9",
                          "f",
                          "x",
                          "310",
                          "400",
                          "9223372036854775807",
                          "9223372036854775808",
                          "18446744073709551616"};
  std::mt19937 random(1);
  for (int round = 0; round < 30000 && !HasFailure(); ++round) {
    std::string text;
    for (uint32_t n = random() % 7; n > 0; --n) text += pieces[random() % std::size(pieces)];
    ExpectSameScan(KRN_ScanLLong, text, [](auto... a) { return std::strtoll(a..., 10); });
    ExpectSameScan(KRN_ScanULLong, text, [](auto... a) { return std::strtoull(a..., 10); });
    ExpectSameScan(KRN_ScanLLongAnyBase, text, [](auto... a) { return std::strtoll(a..., 0); });
    // The C library reads hexadecimal doubles, while KRN_ScanDouble takes "0x10" as 0, so texts
    // with an x are left out.
    if (text.find('x') == std::string::npos) ExpectSameScan(KRN_ScanDouble, text, std::strtod);
  }
}

TEST(NumberText, TheOnlyWordsAreThoseThatThePrinterWrites) {
  for (const char* word : {"INF", "-INF", "NAN", "-NAN"}) {
    // The texts are compared because a NAN value is unequal even to itself.
    EXPECT_EQ(KRN_FormatDouble(KRN_ScanDouble(word).value).View(), word);
  }
  for (const char* word : {"Nancy", "NANCY", "inf", "INFO", " INF", "+INF"}) {
    EXPECT_FALSE(KRN_ScanDouble(word).Found()) << word;
  }
  EXPECT_EQ(KRN_ScanDouble("0x10").value, 0.0);
}

TEST(NumberText, PrintersAgreeWithTheCLibrary) {
  std::mt19937_64 random(1);
  for (int round = 0; round < 10000 && !HasFailure(); ++round) {
    const uint64_t bits = random();
    // Random bits mostly give extreme exponents. This adds 0 to 1999 times a power from -10 to 19,
    // where the formats switch between plain and exponent notation.
    const double ordinary = static_cast<double>(bits % 2000) * std::pow(10.0, round % 30 - 10);
    for (const double value : {std::bit_cast<double>(bits), ordinary, -ordinary}) {
      EXPECT_EQ(KRN_FormatDouble(value).View(), Printed("%.16G", value));
      EXPECT_EQ(KRN_FormatDoubleBrief(value).View(), Printed("%g", value));
    }
    const auto single = std::bit_cast<float>(static_cast<uint32_t>(bits));
    EXPECT_EQ(KRN_FormatFloat(single).View(), Printed("%G", single));
  }
}

// Digits padded with zeros agree with printf's; where the zeros leave too little room for every
// digit, the text keeps what fits, from the left.
TEST(NumberText, IntegersPadToTheirDigitsAndKeepWhatFits) {
  const auto printed = [](const char* format, int width, long long value) {
    char text[96];
    std::snprintf(text, sizeof text, format, width, value);
    return std::string(text).substr(0, KRN_ShortText::kCapacity);
  };
  for (const long long value :
       {0LL, 7LL, -42LL, 123456789LL, -9223372036854775807LL, 9223372036854775807LL}) {
    for (const int width : {1, 2, 4, 19, 20, 38, 39, 40, 50}) {
      EXPECT_EQ(KRN_FormatSigned(value, width).View(),
                printed("%0*lld", width + (value < 0), value))
          << value << ' ' << width;
      if (value >= 0) {
        EXPECT_EQ(KRN_FormatUnsigned(static_cast<uint64_t>(value), width).View(),
                  printed("%0*lld", width, value))
            << value << ' ' << width;
      }
    }
  }
}

// Each count of digits begins at a power of ten, where a count that is one off shows first; the
// digits below 2^32 are written another way than those above.
TEST(NumberText, DigitsAgreeWithTheCLibraryOnEitherSideOfEveryPowerOfTen) {
  std::vector<uint64_t> values{0, UINT64_MAX, UINT32_MAX, uint64_t{UINT32_MAX} + 1};
  // The bound keeps the multiplication from overflowing: the last pass has power 10^18, and ten
  // times that still fits in 64 bits.
  for (uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10) {
    values.insert(values.end(), {power - 1, power, power + 1, power * 10 - 1});
  }
  std::mt19937_64 random(1);
  // The shift spreads the values over all bit widths; unshifted, nearly all would have 19 or 20
  // digits.
  for (int i = 0; i < 1000; ++i) values.push_back(random() >> random() % 64);
  for (const uint64_t value : values) {
    const std::string expected = std::to_string(value);
    ASSERT_EQ(KRN_CountDigits(value), expected.size()) << value;
    std::string written(expected.size() + 2, '#');
    // KRN_WriteDigits gets the end of the digits, not their start. For 42 that is offset 3 in
    // "####", and the marks left on both sides show that nothing else was written.
    KRN_WriteDigits(value, written.data() + 1 + expected.size());
    EXPECT_EQ(written, '#' + expected + '#');
    EXPECT_EQ(KRN_FormatUnsigned(value).View(), expected);
    // The subtraction wraps, so values up to 2^63 become their negatives; UINT64_MAX becomes 1.
    const auto negative = static_cast<int64_t>(0 - value);
    EXPECT_EQ(KRN_FormatSigned(negative).View(), std::to_string(negative));
  }
}

}  // namespace
}  // namespace korrindel
