// Every kind of index, under random changes, against a std::set that the field's own comparison
// keeps in order. The cache is the smallest there is.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "fields/text/varchar_field.h"
#include "index/build/field_sorter.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"
#include "tests/index/secondary/indexed_column.h"

namespace korrindel {
namespace {

using test::IndexedColumn;
using test::OwnedKey;
using Random = std::mt19937_64;
using Flags = KRN_FieldFlags;
using Type = KRN_FieldType;

// Half of the numbers are one of three, so that those keys outgrow their pages.
template <class T>
OwnedKey SkewedNumber(Random& random) {
  // Cast to an unsigned type, -3 wraps to a key near the top of its range, such as 253 for a byte.
  constexpr int kFrequent[] = {7, 8, -3};
  switch (random() % 4) {
    case 0:
      return static_cast<T>(random());
    case 1:
      return static_cast<T>(static_cast<int>(random() % 600) - 300);
    default:
      return static_cast<T>(kFrequent[random() % 3]);
  }
}

template <class T>
OwnedKey SpreadNumber(Random& random) {
  // Three in four stay below a million, and a 16-bit type keeps only the low bits of either draw.
  return static_cast<T>(random() % 4 == 0 ? random() : random() % 1'000'000);
}

// Runs of close numbers far apart, as a table's numbers that start again from a new base, so that
// a page holds keys whose values grow evenly and then jump.
OwnedKey ClusteredNumber(Random& random) {
  constexpr int32_t kBases[] = {-2'000'000'000, -70'000, 0, 1'000'000, 2'100'000'000};
  // The sum is made in 64 unsigned bits and wraps back in the cast, so -70,000 plus 5 gives
  // -69,995. Five bases of 4000 values leave 20,000 keys, enough for a unique index of 6000
  // records to find a free one.
  return static_cast<int32_t>(kBases[random() % std::size(kBases)] + random() % 4000);
}

template <class T>
OwnedKey Real(Random& random) {
  using Limits = std::numeric_limits<T>;
  // Whether the two zeros or the two NaNs are one key is left to the field's comparison, which the
  // model uses as well.
  const T special[] = {Limits::quiet_NaN(),
                       -Limits::quiet_NaN(),
                       Limits::infinity(),
                       -Limits::infinity(),
                       Limits::denorm_min(),
                       T{0},
                       -T{0}};
  if (random() % 3 == 0) return special[random() % std::size(special)];
  // Eighths from -250 to 249.875 are exact in both floating types, so nothing is rounded on the
  // way into a key.
  return static_cast<T>(static_cast<int>(random() % 4000) - 2000) / 8;
}

std::string Letters(Random& random, size_t count, std::string_view alphabet) {
  std::string text(count, ' ');
  for (char& c : text) c = alphabet[random() % alphabet.size()];
  return text;
}

OwnedKey SpreadText(Random& random) {
  constexpr std::string_view kAlphabet = "abAB\xE4\xE9\xC4";
  switch (random() % 8) {
    case 0:
      // 247 and 8 make 255 bytes, the most that the length byte of a key can state, and such keys
      // differ only in their last eight bytes.
      return std::string(247, 'x') + Letters(random, 8, kAlphabet);
    case 1:
    case 2:
      return "a common start " + Letters(random, random() % 12, kAlphabet);
    default:
      return Letters(random, 1 + random() % 20, kAlphabet);
  }
}

OwnedKey SkewedText(Random& random) {
  const std::string frequent[] = {"b", "a common start", std::string(255, 'x')};
  return random() % 2 == 0 ? SpreadText(random) : frequent[random() % 3];
}

// A text that is only "," has no word at all, so about one text in eight gives a record without a
// key.
OwnedKey Words(Random& random) {
  std::string text = random() % 2 == 0 ? "the" : ",";
  for (size_t count = random() % 4; count > 0; --count) {
    text += ' ' + Letters(random, 1 + random() % 5, "abc");
  }
  return text;
}

struct Kind {
  const char* name;
  Type type;
  Flags flags;
  OwnedKey (*makeKey)(Random&);
  // The count that the growth test climbs to; its later steps and the build test take fractions of
  // it.
  uint32_t records;
  const char* language = nullptr;
};

constexpr Flags kUnique = Flags::Unique | Flags::Nullable;
constexpr Kind kKinds[] = {
    {"UniqueLong", Type::Long, kUnique, SpreadNumber<int32_t>, 6000},
    {"UniqueShort", Type::Short, kUnique, SpreadNumber<int16_t>, 1000},
    {"UniqueClusters", Type::Long, kUnique, ClusteredNumber, 6000},
    {"UniqueULLong", Type::ULLong, kUnique, SpreadNumber<uint64_t>, 1500},
    {"Byte", Type::Byte, Flags::Nullable, SkewedNumber<uint8_t>, 6000},
    {"UShort", Type::UShort, Flags::None, SkewedNumber<uint16_t>, 2000},
    {"Medium", Type::Medium, Flags::None, SkewedNumber<int32_t>, 2000},
    {"UMedium", Type::UMedium, Flags::None, SkewedNumber<int32_t>, 2000},
    {"Long", Type::Long, Flags::Nullable, SkewedNumber<int32_t>, 6000},
    {"Time", Type::Time, Flags::None, SkewedNumber<uint32_t>, 1000},
    {"DateTime", Type::DateTime, Flags::None, SkewedNumber<int64_t>, 3000},
    {"Float", Type::Float, Flags::None, Real<float>, 1500},
    {"Double", Type::Double, Flags::Nullable, Real<double>, 4000},
    {"TablePointer", Type::TablePtr, Flags::None, SkewedNumber<uint32_t>, 2000},
    {"VarChar", Type::VarChar, Flags::Nullable, SkewedText, 3000},
    {"UniqueVarChar", Type::VarChar, kUnique, SpreadText, 2000},
    {"German", Type::VarChar, Flags::None, SkewedText, 1000, "German"},
    {"Text", Type::Text, Flags::None, SkewedText, 1000},
    {"Words", Type::VarChar, Flags::IndexByWords | Flags::Nullable, Words, 2000},
};

// Every change is made both to the column and to two containers: mValues holds the value of each
// record, mPairs what the index should list. Check then compares the index with them.
class IndexModel : public testing::TestWithParam<std::tuple<Kind, KRN_ByteOrder>> {
 protected:
  using Pair = std::pair<OwnedKey, RecID>;

  IndexModel()
      : mKind(std::get<0>(GetParam())),
        mColumn(mKind.type, mKind.flags, std::get<1>(GetParam())),
        mPairs([this](const Pair& a, const Pair& b) {
          const int order = Compare(a.first, b.first);
          // Records with equal keys follow in ascending order, and the index is expected to list
          // them so.
          return order != 0 ? order < 0 : a.second < b.second;
        }) {
    if (mKind.language) {
      // The language has to be set before the first pair is stored, because it changes the order
      // that both the index and mPairs are kept in. The cast throws if a kind names a language for
      // another field type.
      dynamic_cast<BF_VarChar&>(*mField).SetLanguageByName(mKind.language, /*store=*/true);
      EXPECT_FALSE(mField->GetLanguage()->IsBytewise());
    }
  }

  int Compare(KRN_Key a, KRN_Key b) const { return mField->CompareRawValues(a, b); }
  bool Has(Flags flags) const { return KRN_HasAny(mKind.flags, flags); }

  std::vector<OwnedKey> KeysOf(const IndexedColumn::Value& value) const {
    if (!value) return {};
    if (!Has(Flags::IndexByWords)) return {*value};
    std::vector<OwnedKey> words;
    std::istringstream text{std::string(KRN_PascalText(*value))};
    for (std::string word; text >> word;) {
      if (word != ",") words.emplace_back(word);
    }
    // A word may occur twice in here. For "the a a" the set still takes the pair of "a" and its
    // record once, and erasing it a second time does nothing.
    return words;
  }

  IndexedColumn::Value MakeValue() {
    if (Has(Flags::Nullable) && mRandom() % 10 == 0) return std::nullopt;
    for (;;) {
      const OwnedKey key = mKind.makeKey(mRandom);
      if (!Has(Flags::Unique)) return key;
      // No record has the number 0, so this finds the first pair whose key is not below the new
      // one. If that key compares equal, it is taken and another is drawn.
      const auto next = mPairs.lower_bound({key, 0});
      if (next == mPairs.end() || Compare(next->first, key) != 0) return key;
    }
  }

  void Remember(RecID record, const IndexedColumn::Value& value) {
    mValues.insert_or_assign(record, value);
    for (const OwnedKey& key : KeysOf(value)) mPairs.insert({key, record});
  }

  RecID ForgetSomeRecord() {
    // The draw never exceeds the highest record, so there is always one at or after it: of records
    // 2, 5 and 9, a draw of 6 picks 9. With no records left, rbegin would be invalid, which is why
    // Change adds when mValues is empty.
    auto chosen = mValues.lower_bound(mRandom() % (mValues.rbegin()->first + 1));
    const RecID record = chosen->first;
    // The keys come from the value inside mValues, so the pairs must go before that entry does.
    for (const OwnedKey& key : KeysOf(chosen->second)) mPairs.erase({key, record});
    mValues.erase(chosen);
    return record;
  }

  // Adds with that chance in ten, else updates or deletes.
  void Change(uint32_t addChance) {
    // With a chance of 8, the dice add on 0 to 7, delete on 8 and update on 9, a gain of about
    // seven records in ten steps. With a chance of 1, eight steps in ten delete.
    const uint32_t dice = mRandom() % 10;
    if (mValues.empty() || dice < addChance) {
      const IndexedColumn::Value value = MakeValue();
      Remember(mColumn.Add(value), value);
    } else if (dice == 9) {
      // The old value is forgotten before a new one is made, so a unique key is free again and the
      // record may even get it back.
      const RecID record = ForgetSomeRecord();
      const IndexedColumn::Value value = MakeValue();
      mColumn.Update(record, value);
      Remember(record, value);
    } else {
      mColumn.Delete(ForgetSomeRecord());
    }
  }

  void ChangeUntil(size_t records, uint32_t addChance) {
    std::unique_ptr<KRN_FileCloser> heldOpen;
    // A step changes the count by one at most, so the loop cannot jump over its target. The chance
    // must lead towards it, though, or the loop may run on and on.
    for (uint32_t step = 1; mValues.size() != records && !HasFailure(); ++step) {
      Change(addChance);
      if (step % 97 == 0) KRN_MainCache->FlushAll();
      // The closer lives from step 500 to 750, from 1000 to 1250 and so on, so changes run both
      // with and without it. As 97 shares no factor with 500, the flushes fall at ever different
      // points of that cycle.
      if (step % 500 == 0) heldOpen = std::make_unique<KRN_FileCloser>(mColumn.GetIndex());
      if (step % 500 == 250) heldOpen.reset();
      if (step % 1500 == 0) Check();
    }
  }

  std::vector<RecID> Expected(const KRN_KeyBounds& bounds, const OwnedKey& low) const {
    std::vector<RecID> records;
    auto pair = mPairs.begin();
    // Record 0 sorts before all pairs of the low key and UINT32_MAX after them, so the search
    // starts either at the first of them or behind the last.
    if (bounds.low) pair = mPairs.lower_bound({low, bounds.lowInclusive ? 0 : UINT32_MAX});
    for (; pair != mPairs.end(); ++pair) {
      // The flag counts as 1 or 0: an inclusive bound stops at the first greater key, an exclusive
      // one already at an equal key. If low lies above high, the first pair stops the loop and
      // nothing is expected.
      if (bounds.high && Compare(pair->first, bounds.high) >= bounds.highInclusive) break;
      records.push_back(pair->second);
    }
    return records;
  }

  OwnedKey MakeBound() {
    const std::vector<OwnedKey> keys = KeysOf(mKind.makeKey(mRandom));
    // In an index by words a bound has to be a word, so a text without any is drawn again.
    return keys.empty() ? MakeBound() : keys.back();
  }

  void CheckSearches() {
    KRN_SecondaryIndex& index = mColumn.GetIndex();
    const OwnedKey low = MakeBound();
    const OwnedKey high = MakeBound();
    const std::vector<RecID> equal = Expected(KRN_KeyBounds::Exactly(low), low);
    EXPECT_EQ(mColumn.Find(KRN_KeyBounds::Exactly(low)), equal);
    EXPECT_EQ(index.CountKey(low), equal.size());
    EXPECT_EQ(index.FindKey(low), !equal.empty());

    // The bounds only point to the bytes of low and high, which must therefore outlive them. Each
    // side is left open one time in five, and as the two keys are drawn independently, low may lie
    // above high.
    const KRN_KeyBounds bounds{mRandom() % 5 != 0 ? KRN_Key(low) : nullptr, mRandom() % 2 == 0,
                               mRandom() % 5 != 0 ? KRN_Key(high) : nullptr, mRandom() % 2 == 0};
    std::vector<RecID> between = Expected(bounds, low);
    EXPECT_EQ(mColumn.Find(bounds), between);
    std::ranges::sort(between);
    // An index by words lists a record once for each matching word, whereas a bit set can hold it
    // only once.
    between.erase(std::unique(between.begin(), between.end()), between.end());
    EXPECT_EQ(test::RecordsOf(*index.FindRangeAsBitSet(bounds)), between);
  }

  void CheckRanks() {
    std::vector<uint32_t> expected(mColumn.GetTable()->GetHighestRecord() + 1);
    std::vector<uint32_t> ranks = expected;
    uint32_t rank = 1;
    KRN_Key previous = nullptr;
    for (const auto& [key, record] : mPairs) {
      // The first key gets rank 2, the number handed to FillSortMap below, and equal keys share a
      // rank: keys 5, 5 and 8 rank 2, 2 and 3. Records without a key keep 0.
      if (!previous || Compare(previous, key) != 0) ++rank;
      // A record with several words is met several times, and its last word in key order decides.
      expected[record] = rank;
      previous = key;
    }
    expected[0] = rank != mValues.size();
    mColumn.GetIndex().FillSortMap(ranks, 2);
    EXPECT_EQ(ranks, expected);
  }

  void Check() {
    EXPECT_EQ(mColumn.Find(), Expected({}, 0));
    // The count is of records and not of pairs, so nulls and texts without words are included.
    EXPECT_EQ(mColumn.GetIndex().GetKeyCount(), mValues.size());
    CheckRanks();
    for (int i = 0; i < 12; ++i) CheckSearches();
  }

  // Equal bytes show that what is checked afterwards is the stored index, and not a new one.
  void Reopen() {
    const std::vector<uint8_t> before = test::ReadIndexFile(mColumn.GetIndex());
    mColumn.GetTable().Reopen();
    // Reopening replaces the field object. The order of mPairs compares through this pointer, so
    // it has to be renewed before Check touches the set.
    mField = &mColumn.GetField();
    Check();
    // Read after the check, so the searches must not have changed the file either.
    EXPECT_TRUE(test::ReadIndexFile(mColumn.GetIndex()) == before);
  }

  const Kind mKind;
  IndexedColumn mColumn;
  KRN_BaseField* mField = &mColumn.GetField();
  // The seed is fixed, so each run repeats the same changes. The checks draw from the same
  // generator, so one more search alters all changes after it.
  Random mRandom{20};
  std::map<RecID, IndexedColumn::Value> mValues;
  std::set<Pair, std::function<bool(const Pair&, const Pair&)>> mPairs;
};

// A kind of 6000 records grows to 6000, shrinks to 3000, is defragmented, grows to 4500 and is
// then emptied.
TEST_P(IndexModel, StaysInStepThroughGrowthAndDecline) {
  ChangeUntil(mKind.records, 8);
  Reopen();
  ChangeUntil(mKind.records / 2, 1);
  mField->DefragmentIndex();
  ChangeUntil(mKind.records * 3 / 4, 8);
  Reopen();
  ChangeUntil(0, 0);
  Check();
  // An emptied index has the same length for every kind, however large it once was.
  EXPECT_EQ(mColumn.GetIndex().GetLength(), 3072);
}

TEST_P(IndexModel, BuildsAlikeInOneRunAndInThree) {
  ChangeUntil(mKind.records / 2, 8);
  mField->RebuildIndex();
  Check();

  // The budget is static and would carry over into later tests, so it is restored even if this one
  // ends early.
  const KRN_ScopeExit restore([] { KRN_FieldSorter::SetMemoryBudget(std::nullopt); });
  KRN_FieldSorter::SetMemoryBudget(mPairs.size() * 14);
  // With the index gone, the first search in Check has to build it, now under the small budget.
  mField->DropIndex();
  Check();
  ChangeUntil(mKind.records / 4, 2);
  Check();
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndexModel,
                         testing::Combine(testing::ValuesIn(kKinds),
                                          testing::ValuesIn(test::kBothByteOrders)),
                         [](const auto& info) {
                           const bool foreign = std::get<1>(info.param) == KRN_ByteOrder::Foreign;
                           return std::get<0>(info.param).name +
                                  std::string(foreign ? "Foreign" : "");
                         });

}  // namespace
}  // namespace korrindel
