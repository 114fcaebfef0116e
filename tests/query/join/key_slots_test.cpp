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
// and from the far end of the type, no slots at all, every count of keys up to 64 and at any
// alignment, and NULL keys, none, some or all of them, whose bytes lie inside the range or out.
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
    const auto size = static_cast<uint32_t>(round % 65);
    const uint32_t shift = round % 3;
    std::vector<uint8_t> bytes(size_t{size} * 4 + shift);
    std::vector<Value> keys(size);
    for (uint32_t i = 0; i < size; ++i) {
      const int64_t near = low - 3 + static_cast<int64_t>(random() % (keyCount + 6));
      const int64_t key = random() % 8 == 0
                              ? (random() % 2 != 0 ? Limits::min() : Limits::max())
                              : std::clamp<int64_t>(near, Limits::min(), Limits::max());
      keys[i] = static_cast<Value>(key);
      std::memcpy(bytes.data() + shift + size_t{i} * 4, &keys[i], 4);
    }
    const auto lowest = static_cast<Value>(low);
    // Bits above the keys are set now and then too, which must change nothing.
    const auto word = [&] { return uint64_t{random()} << 32 | random(); };
    const uint64_t nulls = round % 5 == 0   ? 0
                           : round % 5 == 1 ? ~uint64_t{0}
                                            : word() & word() & word();
    std::vector<uint32_t> expected(size);
    uint64_t expectedSlotless = 0;
    for (uint32_t i = 0; i < size; ++i) {
      const bool null = (nulls >> i & 1) != 0;
      expected[i] = null ? 0 : SlotOf(keys[i], lowest, keyCount, slotOfLowest);
      expectedSlotless |= static_cast<uint64_t>(expected[i] == 0 && !null) << i;
    }
    uint32_t lowestBits = 0;
    std::memcpy(&lowestBits, &lowest, 4);
    const ENG_FourByteSlots slots{
        .lowest = lowestBits, .slotOfLowest = slotOfLowest, .keyCount = keyCount};
    for (const KRN_Instructions instructions : kEveryKind) {
      std::vector<uint32_t> found(size, 12345);
      const uint64_t slotless = ENG_FindFourByteSlots(slots, bytes.data() + shift, size, nulls,
                                                      found.data(), instructions);
      ASSERT_EQ(found, expected) << "round " << round << ", kind "
                                 << static_cast<int>(instructions);
      ASSERT_EQ(slotless, expectedSlotless) << "round " << round;
    }
  }
}

TEST(FourByteSlots, AgreeWithEachKeyFoundAlone) {
  ExpectSlotsOfEachKey<int32_t>();
  ExpectSlotsOfEachKey<uint32_t>();
}

}  // namespace
}  // namespace korrindel
