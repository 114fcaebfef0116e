#include "fields/numeric/integer_bounds.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "kernel/text/number_text.h"

namespace korrindel {
namespace {

// Beyond every integer type.
constexpr KRN_WideInteger kHuge = KRN_WideInteger{1} << 65;

// The integers next to a number. They are equal for a whole one.
struct Neighbours {
  KRN_WideInteger floor;
  KRN_WideInteger ceiling;
};

// A double would lose the last digits of a 64-bit number, so plain digits are read exactly.
Neighbours ReadDecimal(std::string_view number) {
  const size_t point = std::min(number.find('.'), number.size());
  KRN_WideInteger whole = 0;
  for (const char c : number.substr(0, point)) {
    if (c >= '0' && c <= '9') whole = std::min(whole * 10 + (c - '0'), kHuge);
  }
  const bool hasFraction = number.find_first_of("123456789", point) != std::string_view::npos;
  const bool negative = number.find('-') != std::string_view::npos;
  if (negative) return {-whole - hasFraction, -whole};
  return {whole, whole + hasFraction};
}

// The usual bound, a sign and no more digits than a 64-bit number holds, is read at once. Null for
// any other text.
std::optional<Neighbours> ReadWhole(std::string_view text) {
  constexpr size_t kMostDigits = 18;
  const bool negative = text.starts_with('-');
  const std::string_view digits = text.substr(negative || text.starts_with('+') ? 1 : 0);
  if (digits.empty() || digits.size() > kMostDigits) return std::nullopt;
  KRN_WideInteger whole = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    whole = whole * 10 + (c - '0');
  }
  if (negative) whole = -whole;
  return Neighbours{whole, whole};
}

Neighbours ReadBound(std::string_view text) {
  if (const std::optional<Neighbours> whole = ReadWhole(text)) return *whole;
  const auto [value, length] = KRN_ScanDouble(text);
  const std::string_view number = text.substr(0, length);
  if (!std::isfinite(value) && number.find_first_of("0123456789") == std::string_view::npos) {
    return {0, 0};  // a word, such as INF
  }
  if (number.find_first_of("eE") == std::string_view::npos) return ReadDecimal(number);
  const double limited = std::clamp(value, -static_cast<double>(kHuge), static_cast<double>(kHuge));
  return {static_cast<KRN_WideInteger>(std::floor(limited)),
          static_cast<KRN_WideInteger>(std::ceil(limited))};
}

}  // namespace

std::optional<KRN_IntegerRange> KRN_NarrowRange(KRN_IntegerRange limits,
                                                const KRN_TextBounds& bounds) {
  std::optional<Neighbours> low;
  if (bounds.low) {
    low = ReadBound(*bounds.low);
    limits.low = std::max(limits.low, bounds.lowInclusive ? low->ceiling : low->floor + 1);
  }
  if (bounds.high) {
    // The one number of an equality is read once.
    const Neighbours high = low && *bounds.high == *bounds.low ? *low : ReadBound(*bounds.high);
    limits.high = std::min(limits.high, bounds.highInclusive ? high.floor : high.ceiling - 1);
  }
  return limits.low <= limits.high ? std::optional(limits) : std::nullopt;
}

}  // namespace korrindel
