// Arithmetic that fields, formulas and queries must all do alike.

#pragma once

#include <array>
#include <concepts>
#include <limits>

namespace korrindel {

// Drops the fraction. A value outside the range of T gives the nearest limit, and NaN gives 0.
template <std::integral T>
constexpr T KRN_SaturateCast(double value) {
  using Limits = std::numeric_limits<T>;
  if (value != value) return 0;
  if (value <= static_cast<double>(Limits::min())) return Limits::min();
  if (value >= static_cast<double>(Limits::max())) return Limits::max();
  return static_cast<T>(value);
}

// Entry i is 10^i, by repeated multiplication: exact up to 10^22.
inline constexpr std::array<double, 32> KRN_PowersOfTen = [] {
  std::array<double, 32> powers{1.0};
  for (size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10.0;
  return powers;
}();

}  // namespace korrindel
