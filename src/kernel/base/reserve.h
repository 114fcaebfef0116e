#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "platform/system.h"

namespace korrindel {

// Makes room for at least `count` items, for a vector that may hold one for every record of a
// table. Touching so much fresh memory costs more than sorting it, unless it has large pages.
template <class T>
requires std::is_trivially_copyable_v<T>
void KRN_Reserve(std::vector<T>& items, size_t count) {
  if (count <= items.capacity()) return;
  std::vector<T> room;
  room.reserve(std::max(count, 2 * items.capacity()));
  platform::PreferLargePages(
      {reinterpret_cast<uint8_t*>(room.data()), room.capacity() * sizeof(T)});
  room.assign(items.begin(), items.end());
  items.swap(room);
}

// A vector of `count` zeros in such room.
template <class T>
std::vector<T> KRN_MakeZeros(size_t count) {
  std::vector<T> items;
  KRN_Reserve(items, count);
  items.resize(count);
  return items;
}

}  // namespace korrindel
