#include "fields/numeric/integer_ranges.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace korrindel {
namespace {

// Each kind of instructions, forced in turn; those that the processor lacks give way to the plain
// loop.
constexpr KRN_Instructions kEveryKind[] = {KRN_Instructions::Best, KRN_Instructions::Avx512,
                                           KRN_Instructions::Avx2, KRN_Instructions::Plain};

// Each kind against a test of each value: runs that start anywhere within a word of the bits and
// at any alignment of the values, short ones and long ones, values and bounds at both ends of the
// type, around zero and at random, ranges of one value and of all; the bits already set stay set,
// and those beyond the run are not touched, whether or not other columns' lines are asked for on
// the way, in pieces that end anywhere.
template <class Value>
void ExpectEachValueMarkedByItsTest() {
  using Limits = std::numeric_limits<Value>;
  std::mt19937 random(7);
  const Value ends[] = {Limits::min(),
                        static_cast<Value>(Limits::min() + 1),
                        static_cast<Value>(Limits::max() - 1),
                        Limits::max(),
                        0,
                        static_cast<Value>(-1),
                        1};
  const auto pick = [&] {
    return random() % 3 == 0 ? ends[random() % std::size(ends)] : static_cast<Value>(random());
  };
  for (int round = 0; round < 600; ++round) {
    const auto count = static_cast<uint32_t>(random() % (round % 4 == 0 ? 9'000 : 300));
    const uint32_t shift = round % 3;
    std::vector<Value> values(count);
    std::vector<uint8_t> bytes(size_t{count} * 4 + shift);
    for (uint32_t i = 0; i < count; ++i) {
      values[i] = pick();
      std::memcpy(bytes.data() + shift + size_t{i} * 4, &values[i], 4);
    }
    Value low = pick();
    Value high = round % 5 == 0 ? low : pick();
    if (round % 7 == 0) low = Limits::min(), high = Limits::max();
    if (high < low) std::swap(low, high);
    const size_t firstBit = random() % 130;
    std::vector<uint64_t> before((firstBit + count) / 64 + 2);
    for (uint64_t& word : before)
      word = (uint64_t{random()} << 32 | random()) & 0x0F0F'F0F0'00FF'1111;
    std::vector<uint64_t> expected = before;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t bit = firstBit + i;
      if (values[i] >= low && values[i] <= high) expected[bit / 64] |= uint64_t{1} << bit % 64;
    }
    const auto split = static_cast<uint32_t>(firstBit + random() % (count + 1));
    const std::vector<uint8_t> other(size_t{firstBit + count} * 8 + 64);
    KRN_ReadAhead ahead;
    for (const KRN_Instructions instructions : kEveryKind) {
      for (const bool asks : {false, true}) {
        ahead.Clear();
        ahead.Add(0, ByteSpan(other).first(size_t{split} * 2), 2);
        ahead.Add(split, ByteSpan(other).subspan(size_t{split} * 8), 8);
        std::vector<uint64_t> words = before;
        KRN_MarkIntegersWithin<Value>(bytes.data() + shift, count, {low, high}, words,
                                      static_cast<uint32_t>(firstBit), asks ? &ahead : nullptr,
                                      instructions);
        ASSERT_EQ(words, expected)
            << "round " << round << ", kind " << static_cast<int>(instructions) << ", " << asks;
      }
    }
  }
}

TEST(IntegerRanges, SignedValuesAreMarkedByTheirTest) { ExpectEachValueMarkedByItsTest<int32_t>(); }

TEST(IntegerRanges, UnsignedValuesAreMarkedByTheirTest) {
  ExpectEachValueMarkedByItsTest<uint32_t>();
}

// Bits cleared at any place within a word, across the next word's start, and none.
TEST(IntegerRanges, BitsAreClearedWhereverTheyStart) {
  for (size_t firstBit : {0, 1, 63, 64, 100}) {
    for (uint64_t bits :
         {uint64_t{0}, uint64_t{1}, ~uint64_t{0}, uint64_t{0x8000'0000'0000'0001}}) {
      std::vector<uint64_t> words(4, ~uint64_t{0});
      KRN_ClearBitsAt(words, firstBit, bits);
      std::vector<uint64_t> expected(4, ~uint64_t{0});
      for (size_t i = 0; i < 64; ++i) {
        if ((bits >> i & 1) != 0)
          expected[(firstBit + i) / 64] &= ~(uint64_t{1} << (firstBit + i) % 64);
      }
      EXPECT_EQ(words, expected) << firstBit << " " << bits;
    }
  }
}

}  // namespace
}  // namespace korrindel
