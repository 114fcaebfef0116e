#include "fields/numeric/integer_sums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace korrindel {
namespace {

// The words of skipped bits that spans are made of: none, all, the first or the last alone, both
// ends, one in ten, and any; kMixed makes each word one of those.
enum WordPattern { kNone, kAll, kFirst, kLast, kEnds, kTenth, kAny, kMixed, kPatterns };

uint64_t MakeWord(int pattern, std::mt19937& random) {
  constexpr uint64_t kLastBit = uint64_t{1} << 63;
  constexpr uint64_t kFixed[] = {0, ~uint64_t{0}, 1, kLastBit, kLastBit | 1};
  if (pattern < kTenth) return kFixed[pattern];
  uint64_t word = 0;
  for (int bit = 0; bit < 64; ++bit) {
    word |= uint64_t{pattern == kTenth ? random() % 10 == 0 : random() % 2 == 0} << bit;
  }
  return word;
}

// Every kind of instructions that the processor has, each forced in turn, and the best of them:
// the kinds that it lacks give way to the plain loop, and are left out here.
constexpr KRN_Instructions kEveryKind[] = {KRN_Instructions::Best, KRN_Instructions::Avx512,
                                           KRN_Instructions::Avx2, KRN_Instructions::Plain};

// Each kind of instructions against a sum value by value: spans that start and end anywhere within
// a word of the bits, short ones and those long enough for the vector path to read in parts,
// values at each place in a line of the processor's cache and at none, bits that start anywhere in
// their first word, words beyond the bits' end (which keep their values), words of each pattern
// above, and the values at both ends of each type, whose sign decides how they widen, and last long
// spans of the values at one end, which add up past any 32-bit lane however a vector path shares
// them out among its sums.
template <class Value>
void ExpectEqualToEachValueAdded() {
  using Number = KRN_Number<Value>;
  std::mt19937 random(5);
  const Value ends[] = {std::numeric_limits<Value>::min(), std::numeric_limits<Value>::max(), 0,
                        static_cast<Value>(-1)};
  constexpr int kShortRounds = 800;
  for (int round = 0; round < kShortRounds + 4; ++round) {
    const bool isLong = round >= kShortRounds;
    const auto count = static_cast<uint32_t>(isLong ? 4'400'000 + random() % 700
                                                    : random() % (round % 3 == 0 ? 12'000 : 700));
    // At any alignment: a byte past one of four, or four bytes at a time through a line of 64.
    const uint32_t shift = round % 2 != 0 ? 1 : 4 * (round / 2 % 16);
    std::vector<uint8_t> bytes(size_t{count} * 4 + 64 + shift);
    const uint32_t line = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes.data()) % 64);
    const uint32_t start = (64 - line) % 64 + shift;
    std::vector<Value> values(count);
    for (uint32_t i = 0; i < count; ++i) {
      values[i] = isLong              ? ends[round % 2]
                  : random() % 4 == 0 ? ends[random() % 4]
                                      : static_cast<Value>(random());
      std::memcpy(bytes.data() + start + size_t{i} * 4, &values[i], 4);
    }
    const uint32_t first = random() % 130;
    std::vector<uint64_t> words((first + count) / 64 + 1 - random() % 2);
    const int pattern = isLong ? (round / 2 % 2) * kTenth : round % kPatterns;
    for (uint64_t& word : words) {
      word = MakeWord(pattern == kMixed ? static_cast<int>(random() % kMixed) : pattern, random);
    }
    const KRN_NullBits skipped{words, first};

    uint64_t all = 0;
    KRN_IntegerTotal kept;
    for (uint32_t i = 0; i < count; ++i) {
      all += static_cast<uint64_t>(int64_t{values[i]});
      const size_t bit = size_t{first} + i;
      if (bit / 64 < words.size() && (words[bit / 64] >> bit % 64 & 1) != 0) continue;
      kept.sum += static_cast<uint64_t>(int64_t{values[i]});
      ++kept.count;
    }
    for (const KRN_Instructions instructions : kEveryKind) {
      const bool lacking = instructions != KRN_Instructions::Best &&
                           KRN_ChooseInstructions(instructions) != instructions;
      if (lacking) continue;
      const uint8_t* const from = bytes.data() + start;
      const auto kind = static_cast<int>(instructions);
      EXPECT_EQ(KRN_AddIntegers<Number>(uint64_t{7}, from, count, instructions), all + 7)
          << round << " " << kind;
      KRN_IntegerTotal total{.sum = 7, .count = 3};
      KRN_AddKeptIntegers<Number>(total, from, count, skipped, instructions);
      EXPECT_EQ(total.sum, kept.sum + 7) << round << " " << kind;
      EXPECT_EQ(total.count, kept.count + 3) << round << " " << kind;
    }
    if (testing::Test::HasFailure()) return;
  }
}

TEST(IntegerSums, SignedAgreeOnEveryPathWithEachValueAdded) {
  ExpectEqualToEachValueAdded<int32_t>();
}

TEST(IntegerSums, UnsignedAgreeOnEveryPathWithEachValueAdded) {
  ExpectEqualToEachValueAdded<uint32_t>();
}

}  // namespace
}  // namespace korrindel
