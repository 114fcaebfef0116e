#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

#include "kernel/base/reserve.h"

namespace korrindel {

// Below this many items, a radix pass costs more than comparing them.
inline constexpr size_t kMinRadixCount = 256;

// A stable sort by the unsigned number keyOf(item), lowest digit first. It makes only as many
// passes as the spread of the keys demands. `scratch` grows as needed and can serve the next call.
template <class Item, class KeyOf>
void KRN_RadixSort(std::span<Item> items, std::vector<Item>& scratch, KeyOf keyOf) {
  constexpr int kMaxDigitBits = 11;
  if (items.empty()) return;
  auto lowest = keyOf(items.front());
  auto highest = lowest;
  for (const Item& item : items) {
    lowest = std::min(lowest, keyOf(item));
    highest = std::max(highest, keyOf(item));
  }
  const int bits = std::bit_width(highest - lowest);
  if (bits == 0) return;
  const int passes = (bits + kMaxDigitBits - 1) / kMaxDigitBits;
  const int digitBits = (bits + passes - 1) / passes;

  KRN_Reserve(scratch, items.size());
  if (scratch.size() < items.size()) scratch.resize(items.size());
  std::span<Item> from = items;
  std::span<Item> to(scratch.data(), items.size());
  std::vector<uint32_t> places(size_t{1} << digitBits);
  for (int shift = 0; shift < bits; shift += digitBits) {
    const auto digitOf = [=, mask = places.size() - 1](const Item& item) {
      return ((keyOf(item) - lowest) >> shift) & mask;
    };
    std::ranges::fill(places, 0);
    for (const Item& item : from) ++places[digitOf(item)];
    std::exclusive_scan(places.begin(), places.end(), places.begin(), uint32_t{0});
    for (const Item& item : from) to[places[digitOf(item)]++] = item;
    std::swap(from, to);
  }
  if (from.data() != items.data()) std::ranges::copy(from, items.begin());
}

}  // namespace korrindel
