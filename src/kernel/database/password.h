#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korrindel {

// Two words of 31 bits, which the volumes keep in their headers.
using KRN_PasswordDigest = std::array<uint32_t, 2>;

// The digest of a password, which ends at its first zero byte; {0, 0} for the empty one and for no
// other. Blanks and tabs make no difference. The function is file format.
//
// A password keeps honest programs out and encrypts nothing; keys do that.
KRN_PasswordDigest KRN_PasswordHash(std::string_view password);

}  // namespace korrindel
