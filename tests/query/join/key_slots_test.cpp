#include "query/join/key_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace korrindel {
namespace {

constexpr KRN_Instructions kEveryKind[] = {KRN_Instructions::Best, KRN_Instructions::Avx512,
                                           KRN_Instructions::Plain};

// The slot that a key has, from its distance to the lowest key in 64 bits: as grouping finds it.
template <class Value>
uint32_t SlotOf(Value key, Value lowest, uint32_t keyCount, uint32_t slotOfLowest) {
  const int64_t distance = int64_t{key} - int64_t{lowest};
  if (distance < 0 || distance >= int64_t{keyCount}) return 0;
  return static_cast<uint32_t>(distance) + slotOfLowest;
}

// Each kind of instructions against the slots found one by one: signed and unsigned keys whose
// range of slots lies at either end of the type or about zero, keys just outside it on both sides
// and from the far end of the type, which end what is written, no slots at all, counts of keys
// over several words of 64 and at any alignment, and NULL keys, none, some or all of them, whose
// bytes lie inside the range or out, from any bit of their words on.
template <class Value>
void ExpectSlotsOfEachKey() {
  using Limits = std::numeric_limits<Value>;
  std::mt19937 random(11);
  const int64_t lows[] = {Limits::min(), int64_t{Limits::max()} - 299, -150, 0, 7};
  for (int round = 0; round < 3000; ++round) {
    const uint32_t keyCount = round % 17 == 0 ? 0 : 1 + random() % 300;
    // The keys with slots lie within the type's range.
    const int64_t low = std::clamp<int64_t>(lows[round % std::size(lows)], Limits::min(),
                                            int64_t{Limits::max()} - keyCount + 1);
    const uint32_t slotOfLowest = 1 + random() % 5000;
    const auto count = static_cast<uint32_t>(round % 3 == 0 ? round % 65 : random() % 300);
    const uint32_t shift = round % 3;
    // Keys outside the range are few in most rounds, so that some runs are numbered whole.
    const uint32_t outsideEvery = round % 4 == 0 ? 4 : 200;
    std::vector<uint8_t> bytes(size_t{count} * 4 + shift);
    std::vector<Value> keys(count);
    for (uint32_t i = 0; i < count; ++i) {
      const bool outside = random() % outsideEvery == 0;
      const int64_t near = outside ? low - 3 + static_cast<int64_t>(random() % (keyCount + 6))
                                   : low + static_cast<int64_t>(random() % std::max(keyCount, 1U));
      const int64_t key = outside && random() % 2 == 0
                              ? (random() % 2 != 0 ? Limits::min() : Limits::max())
                              : std::clamp<int64_t>(near, Limits::min(), Limits::max());
      keys[i] = static_cast<Value>(key);
      std::memcpy(bytes.data() + shift + size_t{i} * 4, &keys[i], 4);
    }
    const auto lowest = static_cast<Value>(low);
    // Bits beyond the keys are set now and then too, which must change nothing; words that end
    // before the keys do read as clear.
    const uint32_t first = random() % 64;
    const auto word = [&] { return uint64_t{random()} << 32 | random(); };
    std::vector<uint64_t> words(round % 7 == 0 ? 0 : (first + count + 63) / 64 + round % 2);
    for (uint64_t& bits : words) {
      bits = round % 5 == 0 ? 0 : round % 5 == 1 ? ~uint64_t{0} : word() & word() & word();
    }
    const auto isNull = [&](uint32_t i) {
      const size_t bit = size_t{first} + i;
      return bit / 64 < words.size() && (words[bit / 64] >> bit % 64 & 1) != 0;
    };
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t slot = SlotOf(keys[i], lowest, keyCount, slotOfLowest);
      if (slot == 0 && !isNull(i)) break;
      expected.push_back(isNull(i) ? 0 : slot);
    }
    uint32_t lowestBits = 0;
    std::memcpy(&lowestBits, &lowest, 4);
    const ENG_FourByteSlots slots{
        .lowest = lowestBits, .slotOfLowest = slotOfLowest, .keyCount = keyCount};
    for (const KRN_Instructions instructions : kEveryKind) {
      std::vector<uint32_t> found(count, 12345);
      const uint32_t written = ENG_FindFourByteSlots(slots, bytes.data() + shift, count,
                                                     {words, first}, found.data(), instructions);
      ASSERT_EQ(written, expected.size()) << "round " << round;
      found.resize(written);
      ASSERT_EQ(found, expected) << "round " << round << ", kind "
                                 << static_cast<int>(instructions);
    }
  }
}

TEST(FourByteSlots, AgreeWithEachKeyFoundAlone) {
  ExpectSlotsOfEachKey<int32_t>();
  ExpectSlotsOfEachKey<uint32_t>();
}

// Each row's place, with each kind of instructions, against the rule: a NULL at its own spare, the
// others after the spares, for counts over several words of 64 and NULLs none, some or all; every
// row is given once, in order.
TEST(FourByteSlots, PlaceNullRowsAtSparesOfTheirOwn) {
  std::mt19937 random(13);
  for (int round = 0; round < 500; ++round) {
    const auto count = static_cast<uint32_t>(round % 2 == 0 ? round % 65 : random() % 300);
    std::vector<uint32_t> slots(count);
    for (uint32_t& slot : slots) slot = random() % 3 == 0 ? 0 : random() % 100'000;
    std::vector<uint64_t> words((count + 63) / 64);
    for (uint64_t& word : words) {
      word = round % 3 == 0   ? 0
             : round % 3 == 1 ? ~uint64_t{0}
                              : (uint64_t{random()} << 32 | random()) & random();
    }
    std::vector<uint32_t> expected(count);
    for (uint32_t i = 0; i < count; ++i) {
      expected[i] = (words[i / 64] >> i % 64 & 1) != 0 ? i % 64 : slots[i] + kSpareSlots;
    }
    for (const KRN_Instructions instructions : kEveryKind) {
      std::vector<uint32_t> places;
      ENG_ForEachPlaced(
          slots.data(), count, KRN_NullBits{words, 0},
          [&](uint32_t from, const uint32_t* placed, uint32_t size) {
            ASSERT_EQ(from, places.size());
            places.insert(places.end(), placed, placed + size);
          },
          instructions);
      ASSERT_EQ(places, expected) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace korrindel
