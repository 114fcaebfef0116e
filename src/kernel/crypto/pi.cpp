// Pi by Machin's formula, in fixed-point numbers of base 2^32:
//
//   pi = 16 arctan(1/5) - 4 arctan(1/239),    arctan(1/x) = 1/x - 1/(3 x^3) + 1/(5 x^5) - ...
//
// Word 0 is the whole part. The terms are summed word by word and the carries settled at the end;
// two extra words take up the rounding errors.

#include "kernel/crypto/pi.h"

#include <span>

namespace korrindel {
namespace {

constexpr size_t kGuardWords = 2;

// One word of a long division, most significant first.
uint32_t DivideWord(uint32_t word, uint32_t divisor, uint64_t& remainder) {
  const uint64_t dividend = remainder << 32 | word;
  remainder = dividend % divisor;
  return static_cast<uint32_t>(dividend / divisor);
}

// Adds sign * factor * arctan(1/x).
void AddArcTangent(std::span<int64_t> sum, int64_t sign, uint32_t factor, uint32_t x) {
  std::vector<uint32_t> power(sum.size());
  power.at(0) = factor * x;
  size_t firstUsed = 0;
  for (uint32_t odd = 1; firstUsed < power.size(); odd += 2, sign = -sign) {
    uint64_t powerRemainder = 0;
    uint64_t termRemainder = 0;
    for (size_t i = firstUsed; i < power.size(); ++i) {
      power[i] = DivideWord(power[i], x * x, powerRemainder);
      sum[i] += sign * DivideWord(power[i], odd, termRemainder);
    }
    if (power[firstUsed] == 0) ++firstUsed;
  }
}

}  // namespace

std::vector<uint32_t> KRN_FractionOfPi(size_t count) {
  std::vector<int64_t> sum(1 + count + kGuardWords);
  AddArcTangent(sum, +1, 16, 5);
  AddArcTangent(sum, -1, 4, 239);
  for (size_t i = sum.size() - 1; i > 0; --i) sum[i - 1] += sum[i] >> 32;

  std::vector<uint32_t> fraction(count);
  for (size_t i = 0; i < count; ++i) fraction[i] = static_cast<uint32_t>(sum[i + 1]);
  return fraction;
}

}  // namespace korrindel
