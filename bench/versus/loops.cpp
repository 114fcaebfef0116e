// The plain loops over the columns in memory, which show what the machine can do. This file is
// compiled for the machine that runs it, with vector instructions, whatever the library's flags.

#include <algorithm>
#include <bit>
#include <cstring>

#include "bench/versus/workloads.h"

#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace korrindel::bench {
namespace {

// Where the letters next begin in the text, from `from` on; npos when nowhere.
size_t FindLetters(std::string_view text, size_t from) {
#ifdef __AVX2__
  static_assert(kLetters.size() == 3);
  const __m256i first = _mm256_set1_epi8(kLetters[0]);
  const __m256i second = _mm256_set1_epi8(kLetters[1]);
  const __m256i third = _mm256_set1_epi8(kLetters[2]);
  const auto load = [&](size_t at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + at));
  };
  for (; from + 32 + 2 <= text.size(); from += 32) {
    const __m256i hits =
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(load(from), first),
                                          _mm256_cmpeq_epi8(load(from + 1), second)),
                         _mm256_cmpeq_epi8(load(from + 2), third));
    if (const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(hits)))
      return from + std::countr_zero(mask);
  }
#endif
  return text.find(kLetters, from);
}

}  // namespace

std::string_view GetLoopFlags() { return KORRINDEL_LOOP_FLAGS; }

// Integers are added without sign, as the engines may let them wrap. An amount that is NULL is 0.
void SumLoop(const Columns& columns, Answer& answer) {
  uint64_t sum = 0;
  for (const int32_t amount : columns.amounts) sum += static_cast<uint64_t>(amount);
  answer.Add(static_cast<int64_t>(sum));
  answer.EndRow();
}

// The values that are not NULL are counted from their bits, as a column store keeps them. The sum
// of four-byte integers is exact in a double, so the quotient rounds once.
void AvgLoop(const Columns& columns, Answer& answer) {
  uint64_t sum = 0;
  for (const int32_t amount : columns.amounts) sum += static_cast<uint64_t>(amount);
  uint64_t nulls = 0;
  for (const uint64_t word : columns.nullItems) nulls += std::popcount(word);
  const uint64_t count = columns.amounts.size() - nulls;
  if (count == 0) {
    answer.AddNull();
  } else {
    answer.AddDouble(static_cast<double>(static_cast<int64_t>(sum)) / static_cast<double>(count));
  }
  answer.EndRow();
}

// Without a branch, which the compiler turns into vector instructions.
void SumRangeLoop(const Columns& columns, Answer& answer) {
  const auto [low, high] = TenthOfIds(static_cast<int32_t>(columns.ids.size()));
  const int32_t* const ids = columns.ids.data();
  const int32_t* const amounts = columns.amounts.data();
  const auto width = static_cast<uint32_t>(high - low);
  uint64_t sum = 0;
  for (size_t i = 0; i < columns.ids.size(); ++i) {
    const bool chosen = static_cast<uint32_t>(ids[i] - low - 1) < width;
    sum += static_cast<uint64_t>(int64_t{amounts[i]}) & (0 - static_cast<uint64_t>(chosen));
  }
  answer.Add(static_cast<int64_t>(sum));
  answer.EndRow();
}

// Team 0 stands for NULL, whose amounts are NULL as well, and sorts first.
void GroupLoop(const Columns& columns, Answer& answer) {
  std::vector<uint64_t> sums(columns.regions.size());
  std::vector<uint32_t> counts(columns.regions.size());
  for (size_t i = 0; i < columns.amounts.size(); ++i) {
    sums[columns.teams[i]] += static_cast<uint64_t>(columns.amounts[i]);
    ++counts[columns.teams[i]];
  }
  if (counts[0] != 0) {
    answer.AddNull();
    answer.AddNull();
    answer.EndRow();
  }
  for (size_t team = 1; team < sums.size(); ++team) {
    if (counts[team] == 0) continue;
    answer.Add(static_cast<int64_t>(team));
    answer.Add(static_cast<int64_t>(sums[team]));
    answer.EndRow();
  }
}

void JoinLoop(const Columns& columns, Answer& answer) {
  const int32_t* const teams = columns.teams.data();
  const int32_t* const amounts = columns.amounts.data();
  const uint8_t* const regions = columns.regions.data();
  uint64_t sum = 0;
  for (size_t i = 0; i < columns.amounts.size(); ++i) {
    const bool joined = regions[teams[i]] == kJoinedRegion;
    sum += static_cast<uint64_t>(int64_t{amounts[i]}) & (0 - static_cast<uint64_t>(joined));
  }
  answer.Add(static_cast<int64_t>(sum));
  answer.EndRow();
}

// One search over all the names' bytes; a hit belongs to the name that it starts in, if it ends
// there too. The names have no capitals, which LIKE would also find.
void LikeLoop(const Columns& columns, Answer& answer) {
  const std::string_view names(columns.names.data(), columns.names.size());
  size_t item = 0;
  for (size_t hit = FindLetters(names, 0); hit != std::string_view::npos;
       hit = FindLetters(names, hit)) {
    item = std::upper_bound(columns.nameEnds.begin() + item, columns.nameEnds.end(), hit) -
           columns.nameEnds.begin();
    if (hit + kLetters.size() <= columns.nameEnds[item]) {
      answer.Add(columns.ids[item]);
      answer.EndRow();
      hit = columns.nameEnds[item];
    } else {
      ++hit;
    }
  }
}

}  // namespace korrindel::bench
