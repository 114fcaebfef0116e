// Searches over sorted numbers.

#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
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

// The last place in [low, high] that does not lie after a target, or `low` where every later one
// does: `isAfter(place)` must be false and then true from `low` + 1 to `high`. It suits places
// whose values grow about evenly, as the first records of a store's pages or the lowest keys of an
// index's pages do: `valueOf(place)` gives a place's value where it is known without a test, and
// where the values at both ends of what is left are known, the next test is where the target's
// value lies between them, and then its neighbour's. So an even run takes a few tests however long
// it is. From the second guess on, what is left is halved as well, and without the values it is
// only halved, so that an uneven run takes at most about three times the tests of a binary search.
template <class IsAfter, class ValueOf>
uint32_t KRN_FindLastNotAfter(uint32_t low, uint32_t high, uint64_t target, IsAfter isAfter,
                              ValueOf valueOf) {
  if (low >= high) return low;
  if (!isAfter(high)) return high;
  --high;  // from here on, the place after `high` lies after the target
  const auto guess = [&]() -> std::optional<uint32_t> {
    const std::optional<uint64_t> from = valueOf(low);
    if (from && *from > target) return low + 1;
    const std::optional<uint64_t> end = valueOf(high + 1);
    if (!from || !end || *end <= target) return std::nullopt;
    const double share = static_cast<double>(target - *from) / static_cast<double>(*end - *from);
    const auto place = low + static_cast<uint64_t>(share * (high + 1 - low));
    return static_cast<uint32_t>(std::clamp<uint64_t>(place, low + 1, high));
  };
  const auto testAt = [&](uint32_t place) {
    if (isAfter(place)) {
      high = place - 1;
    } else {
      low = place;
    }
  };
  const auto halve = [&] { testAt(high - (high - low) / 2); };
  bool halves = false;
  while (low < high) {
    const std::optional<uint32_t> place = guess();
    if (!place) {
      halve();
      continue;
    }
    const uint32_t wasLow = low;
    testAt(*place);
    if (low < high) testAt(low == wasLow ? high : low + 1);
    if (halves && low < high) halve();
    halves = true;
  }
  return low;
}

}  // namespace korrindel
