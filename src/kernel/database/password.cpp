#include "kernel/database/password.h"

#include <bit>

#include "kernel/base/types.h"

namespace korrindel {
namespace {

// The seeds are the first fraction bits of the square roots of 2, 3 and 5.
constexpr uint32_t kFirstSeed = 0x6A09E667;
constexpr uint32_t kSecondSeed = 0xBB67AE85;
constexpr uint32_t kSumSeed = 0x3C6EF372;
constexpr uint32_t kMultiplier = 0x9E3779B1;
constexpr uint32_t kLow31Bits = 0x7FFFFFFF;

// One-to-one, and lets every bit of the word affect the others.
constexpr uint32_t Stir(uint32_t word) {
  word = (word ^ word >> 16) * kMultiplier;
  return word ^ word >> 15;
}

}  // namespace

KRN_PasswordDigest KRN_PasswordHash(std::string_view password) {
  password = UpToTerminator(password);
  if (password.empty()) return {};

  uint32_t first = kFirstSeed;
  uint32_t second = kSecondSeed;
  uint32_t sum = kSumSeed;
  for (const uint8_t byte : AsBytes(password)) {
    if (byte == ' ' || byte == '\t') continue;
    sum += byte;
    first = Stir(first ^ byte) + second;
    second = Stir(second + sum) ^ std::rotl(first, 13);
  }

  const KRN_PasswordDigest digest{first & kLow31Bits, second & kLow31Bits};
  return digest == KRN_PasswordDigest{} ? KRN_PasswordDigest{0, 1} : digest;
}

}  // namespace korrindel
