// Binary searches over sorted 32-bit numbers.

#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>

namespace korrindel {

// The position, from 0, of the first value that is not below the key; the size when there is none.
inline uint32_t KRN_LowerBound(uint32_t key, std::span<const uint32_t> ascending) {
  const auto found = std::lower_bound(ascending.begin(), ascending.end(), key);
  return static_cast<uint32_t>(found - ascending.begin());
}

// The position of the first value that is not above the key; the size when there is none.
inline uint32_t KRN_LowerBoundDescending(uint32_t key, std::span<const uint32_t> descending) {
  const auto found = std::lower_bound(descending.begin(), descending.end(), key, std::greater<>());
  return static_cast<uint32_t>(found - descending.begin());
}

}  // namespace korrindel
