// Which of some values are NULL, as a column's null map tells it: a view of its words, read a word
// of 64 values at a time. The totals of integer_sums.h take the same view of the values that they
// leave out, NULL or not marked.

#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korrindel {

// Which of some values are NULL: value i where bit first + i of the words is set, low bit first.
// None where there are no words.
struct KRN_NullBits {
  bool HasAny() const { return !words.empty(); }
  bool IsNull(uint32_t i) const {
    return HasAny() && (words[(first + i) / 64] >> (first + i) % 64 & 1) != 0;
  }
  // The bits of values i to i + 63, that of value i lowest; beyond the words they read as clear.
  uint64_t ReadWord(size_t i) const {
    const auto at = [this](size_t index) { return index < words.size() ? words[index] : 0; };
    const size_t bit = first + i;
    const size_t shift = bit % 64;
    const uint64_t low = at(bit / 64) >> shift;
    return shift == 0 ? low : low | at(bit / 64 + 1) << (64 - shift);
  }
  // The same for the `count` values from i on, at most 64; the bits above them read as clear.
  uint64_t ReadWord(size_t i, uint32_t count) const {
    const uint64_t word = ReadWord(i);
    return count >= 64 ? word : word & ((uint64_t{1} << count) - 1);
  }
  // The `count` words of values i on as they stand, where value i starts a word and they lie within
  // the words, as those of a piece of a null map that starts a word do; else null, and they are
  // read with ReadWord, shifted together from two.
  const uint64_t* FindWholeWords(size_t i, size_t count) const {
    const size_t bit = first + i;
    return bit % 64 == 0 && bit / 64 + count <= words.size() ? words.data() + bit / 64 : nullptr;
  }
  // Calls visit(uint32_t i) for each of the first `count` values that is not NULL, in order: every
  // one where there is no NULL, else those that each word of 64 NULL bits leaves, the lowest first.
  template <class Visitor>
  [[gnu::always_inline]] void ForEachNotNull(uint32_t count, Visitor&& visit) const {
    if (!HasAny()) {
      for (uint32_t i = 0; i < count; ++i) visit(i);
      return;
    }
    for (uint32_t from = 0; from < count; from += 64) {
      const uint32_t size = std::min(count - from, 64U);
      const uint64_t all = size == 64 ? ~uint64_t{0} : (uint64_t{1} << size) - 1;
      for (uint64_t kept = ~ReadWord(from, size) & all; kept != 0; kept &= kept - 1) {
        visit(from + static_cast<uint32_t>(std::countr_zero(kept)));
      }
    }
  }

  // Calls visit(uint32_t i) for each of the first `count` values that is NULL, in order; none where
  // there is no NULL.
  template <class Visitor>
  [[gnu::always_inline]] void ForEachNull(uint32_t count, Visitor&& visit) const {
    if (!HasAny()) return;
    for (uint32_t from = 0; from < count; from += 64) {
      for (uint64_t nulls = ReadWord(from, std::min(count - from, 64U)); nulls != 0;
           nulls &= nulls - 1) {
        visit(from + static_cast<uint32_t>(std::countr_zero(nulls)));
      }
    }
  }

  std::span<const uint64_t> words;
  uint32_t first = 0;
};

}  // namespace korrindel
