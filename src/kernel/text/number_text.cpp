#include "kernel/text/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "kernel/text/ascii.h"

namespace korrindel {
namespace {

// A text after its leading white space and sign.
struct Unsigned {
  bool negative;
  std::string_view digits;
};

Unsigned SkipSign(std::string_view text) {
  text = KRN_SkipSpace(text);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  return {negative, text};
}

// `number` is the rest of `text`.
template <class T>
KRN_Scanned<T> ScanInteger(std::string_view text, Unsigned number, int base = 10) {
  using Limits = std::numeric_limits<T>;
  std::make_unsigned_t<T> magnitude = 0;
  const auto [end, error] =
      std::from_chars(number.digits.data(), text.data() + text.size(), magnitude, base);
  if (error == std::errc::invalid_argument) return {};

  const auto length = static_cast<size_t>(end - text.data());
  if (error == std::errc::result_out_of_range || magnitude > Limits::max()) {
    return {number.negative && Limits::is_signed ? Limits::min() : Limits::max(), length};
  }
  return {static_cast<T>(number.negative ? 0 - magnitude : magnitude), length};
}

// Whether a decimal number that no double can hold is too large, rather than too small.
bool IsTooLarge(std::string_view number) {
  const size_t mark = std::min(number.find_first_of("eE"), number.size());
  const auto point = static_cast<int64_t>(std::min(number.find('.'), mark));
  const auto firstDigit = static_cast<int64_t>(number.find_first_not_of("0."));
  const int32_t exponent = mark < number.size() ? KRN_ScanLong(number.substr(mark + 1)).value : 0;
  return point - firstDigit + exponent > 0;
}

std::optional<double> ReadNonFinite(std::string_view text) {
  const double sign = text.starts_with('-') ? -1 : 1;
  if (sign < 0) text.remove_prefix(1);
  if (text == "INF") return std::copysign(std::numeric_limits<double>::infinity(), sign);
  if (text == "NAN") return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  return std::nullopt;
}

// Two digits at a time: the pair of each number below 100.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// 10 to the power of each index, but 0 for the first, so that 0 has a digit.
constexpr std::array<uint64_t, 20> kDigitThresholds = [] {
  std::array<uint64_t, 20> thresholds{};
  uint64_t power = 1;
  for (size_t i = 1; i < thresholds.size(); ++i) thresholds[i] = power *= 10;
  return thresholds;
}();

constexpr size_t kMostDigits = std::numeric_limits<uint64_t>::digits10 + 1;

// Returned by name, so that it is built in place, and the digits go straight where the text keeps
// them: a copy would read the bytes just written, a few at a time, as wider words.
KRN_ShortText FormatInteger(bool negative, uint64_t magnitude, size_t minDigits) {
  KRN_ShortText text;
  if (negative) text.Append('-');
  const size_t count = KRN_CountDigits(magnitude);
  for (size_t i = count; i < minDigits; ++i) text.Append('0');
  text.AppendWritten([magnitude, count](char* first, char* last) {
    if (static_cast<size_t>(last - first) >= count) {
      KRN_WriteDigits(magnitude, first + count);
      return first + count;
    }
    // Zeros in front left too little room: the first digits that fit, as Append keeps them.
    std::array<char, kMostDigits> digits{};
    KRN_WriteDigits(magnitude, digits.data() + count);
    return std::copy_n(digits.data(), last - first, first);
  });
  return text;
}

enum class LetterCase { Lower, Upper };

KRN_ShortText FormatGeneral(double value, int precision, LetterCase letterCase) {
  std::array<char, KRN_ShortText::kCapacity> chars{};
  char* end = std::to_chars(chars.data(), chars.data() + chars.size(), value,
                            std::chars_format::general, precision)
                  .ptr;
  if (letterCase == LetterCase::Upper) {
    std::for_each(chars.data(), end, [](char& c) { c = KRN_ToUpper(c); });
  }
  return KRN_ShortText().Append({chars.data(), end});
}

template <class Real>
KRN_ShortText MakeExact(const KRN_ShortText& usual, Real value) {
  if (static_cast<Real>(KRN_ScanDouble(usual).value) == value) return usual;
  return FormatGeneral(value, std::numeric_limits<Real>::max_digits10, LetterCase::Upper);
}

}  // namespace

KRN_Scanned<int32_t> KRN_ScanLong(std::string_view text) {
  return ScanInteger<int32_t>(text, SkipSign(text));
}

KRN_Scanned<uint32_t> KRN_ScanULong(std::string_view text) {
  return ScanInteger<uint32_t>(text, SkipSign(text));
}

KRN_Scanned<int64_t> KRN_ScanLLong(std::string_view text) {
  return ScanInteger<int64_t>(text, SkipSign(text));
}

KRN_Scanned<uint64_t> KRN_ScanULLong(std::string_view text) {
  return ScanInteger<uint64_t>(text, SkipSign(text));
}

KRN_Scanned<int64_t> KRN_ScanLLongAnyBase(std::string_view text) {
  const Unsigned number = SkipSign(text);
  const std::string_view digits = number.digits;
  if (!digits.starts_with('0')) return ScanInteger<int64_t>(text, number);
  if (digits.size() > 2 && KRN_ToLower(digits[1]) == 'x' && KRN_HexDigitValue(digits[2]) >= 0) {
    return ScanInteger<int64_t>(text, {number.negative, digits.substr(2)}, 16);
  }
  return ScanInteger<int64_t>(text, number, 8);
}

KRN_Scanned<double> KRN_ScanDouble(std::string_view text) {
  const auto [negative, digits] = SkipSign(text);
  // Left to itself, from_chars would read "Nancy" as NaN.
  if (digits.empty() || !(KRN_IsDigit(digits.front()) || digits.front() == '.')) {
    const std::optional<double> word = ReadNonFinite(text);
    return word ? KRN_Scanned<double>{*word, text.size()} : KRN_Scanned<double>{};
  }

  double magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error == std::errc::invalid_argument) return {};
  if (error == std::errc::result_out_of_range) {
    magnitude = IsTooLarge({digits.data(), end}) ? std::numeric_limits<double>::infinity() : 0;
  }
  return {negative ? -magnitude : magnitude, static_cast<size_t>(end - text.data())};
}

// A bit width of b has about b * log10(2) digits, 1233 / 4096 being just above log10(2): the count
// is that or one more.
size_t KRN_CountDigits(uint64_t magnitude) {
  const size_t shorter = static_cast<size_t>(std::bit_width(magnitude | 1)) * 1233 >> 12;
  return shorter + (magnitude >= kDigitThresholds[shorter] ? 1 : 0);
}

// The pairs below 2^32 are taken with 32-bit arithmetic, whose division by 100 is a shorter
// multiplication than that of 64 bits.
void KRN_WriteDigits(uint64_t magnitude, char* end) {
  while (magnitude > UINT32_MAX) {
    end -= 2;
    std::copy_n(kDigitPairs.data() + magnitude % 100 * 2, 2, end);
    magnitude /= 100;
  }
  auto low = static_cast<uint32_t>(magnitude);
  while (low >= 100) {
    const uint32_t high = low / 100;
    end -= 2;
    std::copy_n(kDigitPairs.data() + (low - high * 100) * 2, 2, end);
    low = high;
  }
  if (low >= 10) {
    std::copy_n(kDigitPairs.data() + low * 2, 2, end - 2);
  } else {
    end[-1] = static_cast<char>('0' + low);
  }
}

KRN_ShortText KRN_FormatSigned(int64_t value, size_t minDigits) {
  const auto bits = static_cast<uint64_t>(value);
  return FormatInteger(value < 0, value < 0 ? 0 - bits : bits, minDigits);
}

KRN_ShortText KRN_FormatUnsigned(uint64_t value, size_t minDigits) {
  return FormatInteger(false, value, minDigits);
}

KRN_ShortText KRN_FormatFloat(float value) { return FormatGeneral(value, 6, LetterCase::Upper); }

KRN_ShortText KRN_FormatDouble(double value) { return FormatGeneral(value, 16, LetterCase::Upper); }

KRN_ShortText KRN_FormatDoubleBrief(double value) {
  return FormatGeneral(value, 6, LetterCase::Lower);
}

KRN_ShortText KRN_FormatFloatExact(float value) { return MakeExact(KRN_FormatFloat(value), value); }

KRN_ShortText KRN_FormatDoubleExact(double value) {
  return MakeExact(KRN_FormatDouble(value), value);
}

}  // namespace korrindel
