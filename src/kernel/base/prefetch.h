// Asking the processor to bring memory into its caches before it is read.

#pragma once

#include <cstddef>

#include "kernel/base/types.h"

namespace korrindel {

// What the processor fetches from memory at once.
inline constexpr size_t kCacheLineSize = 64;

// Has the processor start fetching every line of `bytes`. Reads nothing, changes nothing.
inline void KRN_Prefetch(ByteSpan bytes) {
  for (size_t at = 0; at < bytes.size(); at += kCacheLineSize) __builtin_prefetch(&bytes[at]);
}

}  // namespace korrindel
