/*
 * Computes numeric functions from the doubles and integers that a call reads for its arguments,
 * with an empty optional for NULL. Rounding and truncating share one scaling step and differ only
 * in how they make the scaled number whole.
 */
#include "sql/formula/number_functions.h"

#include <cmath>
#include <cstdlib>

#include "kernel/base/numeric.h"

namespace korrindel::functions {
namespace {

double PowerOfTen(uint64_t exponent) {
  // Larger exponents than the table holds go to pow, which gives infinity past the range of a
  // double.
  if (exponent < KRN_PowersOfTen.size()) return KRN_PowersOfTen[exponent];
  return std::pow(10.0, static_cast<double>(exponent));
}

// Scales the first argument so that the last digit to keep is its units, and makes that whole.
std::optional<double> ToDigits(const ENG_Call& call, double (*makeWhole)(double)) {
  const std::optional<double> x = call.Double(0);
  if (!x) return std::nullopt;
  const std::optional<int32_t> digits(call.GetArgumentCount() > 1 ? call.LLong(1) : 0);
  if (!digits) return std::nullopt;

  // Widening to 64 bits keeps abs defined for the smallest int32_t. Rounding 1234 to -2 digits has
  // the factor 100: 12.34 becomes 12, and the result is 1200.
  const double factor = PowerOfTen(static_cast<uint64_t>(std::abs(int64_t{*digits})));
  return *digits < 0 ? makeWhole(*x / factor) * factor : makeWhole(*x * factor) / factor;
}

}  // namespace

std::optional<int32_t> Sign(const ENG_Call& call) {
  const std::optional<double> x = call.Double(0);
  if (!x) return std::nullopt;
  return *x < 0 ? -1 : 1;
}

std::optional<double> Pow(const ENG_Call& call) {
  const std::optional<double> base = call.Double(0);
  if (!base) return std::nullopt;
  const std::optional<double> exponent = call.Double(1);
  if (!exponent) return std::nullopt;
  // pow would give 1 for 0 to the power 0, and infinity for 0 to a negative power. Here both are
  // NULL.
  if (*base != 0) return std::pow(*base, *exponent);
  return *exponent > 0 ? std::optional(0.0) : std::nullopt;
}

std::optional<double> Round(const ENG_Call& call) {
  return ToDigits(call, [](double x) { return std::floor(x + 0.5); });
}

std::optional<double> Truncate(const ENG_Call& call) {
  return ToDigits(call, [](double x) { return std::floor(x); });
}

}  // namespace korrindel::functions
