// Whether the build checks memory with the address sanitizer. Memory that is kept for reuse hides a
// use after release from it, so such memory is not kept then.

#pragma once

namespace korrindel {

// GCC and clang tell of the sanitizer in different ways.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif
#else
inline constexpr bool kAddressSanitized = false;
#endif

}  // namespace korrindel
