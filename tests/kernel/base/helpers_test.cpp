/*
 * Checks small helpers for bytes, numbers, searching, paths and scope exits against worked
 * results. Block copies are watched by a guard byte behind them. The search for a last place is
 * compared with a plain walk and held to a limit on its tests, and a fixed random seed gives it
 * the same values on each run.
 */
#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "kernel/base/byte_order.h"
#include "kernel/base/copy.h"
#include "kernel/base/numeric.h"
#include "kernel/base/path.h"
#include "kernel/base/scope_exit.h"
#include "kernel/base/search.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using testing::ElementsAre;

// The bytes passed in are the layout for the native round, so the callers' lists assume a
// little-endian machine. Swapping them at the end of that round gives what the foreign one
// expects: for int16_t -2, FE FF and then FF FE.
template <class T>
void ExpectStoredAs(T value, std::vector<uint8_t> bytes) {
  for (const auto order : {KRN_ByteOrder::Native, KRN_ByteOrder::Foreign}) {
    std::vector<uint8_t> memory(1 + sizeof(T));
    uint8_t* unaligned = &memory[1];
    KRN_Store<T>(unaligned, value, order);
    EXPECT_EQ(std::vector(unaligned, unaligned + sizeof(T)), bytes);
    EXPECT_EQ(KRN_Load<T>(unaligned, order), value);
    KRN_SwapInPlace<T>(bytes.data());
  }
}

TEST(ByteOrder, NumbersAreStoredInEitherOrderAtAnyAddress) {
  ExpectStoredAs<int16_t>(-2, {0xFE, 0xFF});
  ExpectStoredAs<uint32_t>(0x01020304, {4, 3, 2, 1});
  ExpectStoredAs<uint64_t>(0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1});
  ExpectStoredAs<float>(1.0f, {0, 0, 0x80, 0x3F});
  ExpectStoredAs<double>(-2.0, {0, 0, 0, 0, 0, 0, 0, 0xC0});

  // The fourth byte must stay 7, since a 24-bit store may touch just three. The signed load
  // extends the top bit to give -2, while the unsigned one gives 16777214.
  std::array<uint8_t, 4> bytes = {0, 0, 0, 7};
  KRN_Store24(bytes.data(), static_cast<uint32_t>(-2));
  EXPECT_THAT(bytes, ElementsAre(0xFE, 0xFF, 0xFF, 7));
  EXPECT_EQ(KRN_LoadInt24(bytes.data()), -2);
  EXPECT_EQ(KRN_LoadUInt24(bytes.data()), 0xFFFFFEu);
}

TEST(Numeric, CastsTruncateAndSaturate) {
  EXPECT_EQ(KRN_SaturateCast<int32_t>(-2.9), -2);
  EXPECT_EQ(KRN_SaturateCast<int32_t>(2147483648.0), INT32_MAX);
  EXPECT_EQ(KRN_SaturateCast<int32_t>(NAN), 0);
  // INT64_MAX has no exact double and rounds up to 2^63, so that value must itself count as too
  // large here, although it still fits uint64_t.
  EXPECT_EQ(KRN_SaturateCast<int64_t>(0x1p63), INT64_MAX);
  EXPECT_EQ(KRN_SaturateCast<int64_t>(-INFINITY), INT64_MIN);
  EXPECT_EQ(KRN_SaturateCast<uint64_t>(0x1p63), uint64_t{1} << 63);
  EXPECT_EQ(KRN_SaturateCast<uint64_t>(0x1p64), UINT64_MAX);
  EXPECT_EQ(KRN_SaturateCast<uint64_t>(-1.0), 0u);
}

TEST(Numeric, PowersOfTenAreExactUpToTheTwentySecond) {
  EXPECT_EQ(KRN_PowersOfTen[0], 1.0);
  // 10^22 is 2^22 times 5^22, and 5^22 fits in the 53 bits of a double. Higher powers are rounded,
  // hence the looser comparison for 10^31.
  EXPECT_EQ(KRN_PowersOfTen[22], 1e22);
  EXPECT_DOUBLE_EQ(KRN_PowersOfTen[31], 1e31);
}

// The distances of the destination past the source, modulo 4 KiB, on both sides of those that are
// copied in pieces, with lengths that end within a piece and on its end.
TEST(CopyBytes, CopiesEveryByteAtAnyDistance) {
  std::vector<uint8_t> memory(3005);
  // Adding i / 251 keeps the pattern from repeating every 256 bytes, so a piece taken from a wrong
  // multiple of 256 shows up.
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const uint8_t* source = &memory[5];
  for (const uintptr_t distance : {0, 1, 20, 31, 32, 4095}) {
    for (const size_t count : {1, 1024, 1025, 1088, 2111, 3000}) {
      std::vector<uint8_t> room(4096 + 3001, 0xEE);
      uint8_t* destination = &room[(reinterpret_cast<uintptr_t>(source) + distance -
                                    reinterpret_cast<uintptr_t>(room.data())) %
                                   4096];
      KRN_CopyBytes(destination, source, count);
      EXPECT_EQ(std::vector(destination, destination + count), std::vector(source, source + count))
          << distance << " " << count;
      EXPECT_EQ(destination[count], 0xEE) << distance << " " << count;
    }
  }
}

TEST(Search, BoundsFindTheFirstOfEqualValues) {
  const uint32_t ascending[] = {1, 3, 5, 5, 9};
  const uint32_t descending[] = {9, 5, 5, 3};
  EXPECT_EQ(KRN_LowerBound(5, ascending), 2u);
  EXPECT_EQ(KRN_LowerBound(10, ascending), 5u);
  EXPECT_EQ(KRN_LowerBound(5, {}), 0u);
  EXPECT_EQ(KRN_LowerBoundDescending(5, descending), 1u);
  EXPECT_EQ(KRN_LowerBoundDescending(1, descending), 4u);
}

// Against a walk over the places, on runs of even and uneven values, with equal ones, values that
// are not known, and targets before, among and past them; an even run must take a few tests.
TEST(Search, TheLastPlaceNotAfterATargetIsFoundInFewTests) {
  struct Run {
    const char* name;
    std::vector<uint64_t> values;  // from place 1; 0 for a value that is not known
    uint32_t mostTestsOfEach;
  };
  std::mt19937 random(7);
  std::vector<Run> runs = {{"one place", {5}, 1}, {"two", {5, 9}, 2}};
  // Halving 100,000 places takes up to 17 tests, as 2^17 is 131,072. The run without values may
  // take one more, the awkward runs 3 * 17 + 2 = 53, and this even one just 5.
  Run even{"even", {}, 5};
  Run uneven{"crowded at the start", {}, 3 * 17 + 2};
  Run unknown{"mostly unknown", {}, 3 * 17 + 2};
  Run equal{"long stretches of equal values", {}, 3 * 17 + 2};
  Run none{"no value known, as a binary search", {}, 1 + 17};
  for (uint64_t place = 1; place <= 100'000; ++place) {
    even.values.push_back(place * 100 + random() % 50);
    // The values jump from 89,999 to 8.1 billion, so judging a place by proportion goes far
    // astray.
    uneven.values.push_back(place < 90'000 ? place : place * place);
    unknown.values.push_back(place * 100);
    // The added 1 keeps the first stretch from being 0, which would mean unknown.
    equal.values.push_back(place / 5000 * 5000 + 1);
    none.values.push_back(0);
  }
  for (uint64_t& value : unknown.values) value = random() % 4 == 0 ? value : 0;
  runs.insert(runs.end(), {even, uneven, unknown, equal, none});

  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    std::vector<uint64_t> known = run.values;  // place 1's value stands for the unknown ones
    // Going upwards, each gap builds on the value just filled in, so the values never fall.
    for (size_t i = 1; i < known.size(); ++i) known[i] = known[i] ? known[i] : known[i - 1] + 100;
    const auto high = static_cast<uint32_t>(run.values.size());
    for (int round = 0; round < 300; ++round) {
      // The first three targets are 0, the last value and twice the last value; the others are a
      // value of the run plus 0, 1 or 2.
      const uint64_t target = round < 3 ? round * known.back() : known[random() % high] + round % 3;
      uint32_t tests = 0;
      // These tests are counted, calls of valueOf are not. Place 1 is the answer when no later
      // place fits, so the search must not test it.
      const auto isAfter = [&](uint32_t place) {
        ++tests;
        EXPECT_TRUE(place > 1 && place <= high) << place;
        return known[place - 1] > target;
      };
      const auto valueOf = [&](uint32_t place) {
        const uint64_t value = run.values[place - 1];
        return value ? std::optional(value) : std::nullopt;
      };
      uint32_t expected = 1;
      while (expected < high && known[expected] <= target) ++expected;
      EXPECT_EQ(KRN_FindLastNotAfter(1, high, target, isAfter, valueOf), expected) << target;
      EXPECT_LE(tests, run.mostTestsOfEach) << target;
    }
  }
}

TEST(Path, SplitsAtTheLastSlash) {
  EXPECT_EQ(KRN_FileNameOfPath("a/b/c.dat"), "c.dat");
  EXPECT_EQ(KRN_FileNameOfPath("c.dat"), "c.dat");
  EXPECT_EQ(KRN_MakeSiblingPath("a/b/c.dat", "r.txt"), "a/b/r.txt");
  EXPECT_EQ(KRN_MakeSiblingPath("/c.dat", "r.txt"), "r.txt");
  EXPECT_EQ(KRN_MakeSiblingPath("c.dat", "r.txt"), "r.txt");
}

TEST(ScopeExit, ActsOnceUnlessDisarmed) {
  int runs = 0;
  {
    const KRN_ScopeExit plain([&] { runs += 1; });
    // The sum shows which actions ran: 100 after RunNow, then 1 more at the closing brace.
    KRN_ScopeExit disarmed([&] { runs += 10; });
    KRN_ScopeExit early([&] { runs += 100; });
    disarmed.Disarm();
    early.RunNow();
    EXPECT_EQ(runs, 100);
  }
  EXPECT_EQ(runs, 101);
}

// undo is destroyed first and throws while FieldIsUnique is already under way; an exception
// leaving its destructor then would end the program. restore must still set the value back to 1.
TEST(ScopeExit, AFailingActionDoesNotHideTheFirstError) {
  int setting = 1;
  EXPECT_ERROR(KRN_Error::FieldIsUnique, {
    const KRN_ValueRestorer restore(setting, 2);
    const KRN_ScopeExit undo([] { throw xKRN_Exception(KRN_Error::SystemDiskFull); });
    EXPECT_EQ(setting, 2);
    throw xKRN_FieldIsUnique();
  });
  EXPECT_EQ(setting, 1);
}

}  // namespace
}  // namespace korrindel
