/*
 * Checks sorting, row mapping and child lookup on a chain of three tables. The fixture fills them
 * from one seeded generator, and adding a row to a table also adds one to each of its ancestors,
 * so a round adds four rows to the root, three to the middle and two to the leaf. The first test
 * compares SortRecords with std::stable_sort over the keys that ReadKeys collects. The last one
 * relies on the row numbers that the first round gives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "fields/field_factory.h"
#include "tests/engine/link/link_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

// A chain of three tables, in each of which the same record has another number.
class RecordSets : public testing::Test {
 protected:
  RecordSets() {
    int distinct = 0;
    const auto few = [this] { return std::to_string(random() % 3); };
    for (int round = 0; round < 60; ++round) {
      for (ENG_BaseObject* table : {&root, &middle, &leaf, &leaf}) {
        // There are 240 rows in all, fewer than the prime 251, so the second cell differs in each:
        // 37, 74, 111 and so on.
        Row row{random() % 4 == 0 ? kNull : few(), std::to_string(++distinct * 37 % 251), few(),
                few()};
        row.resize(table->GetFieldCount());
        AddRow(*table, row);
      }
      if (round % 7 == 3) DeleteRecord(leaf, round);
    }
  }

  // The keys of every record of the leaf, as numbers that ascend in the order asked for.
  std::map<RecID, std::vector<int>> ReadKeys(const ENG_SortOrder& order) {
    std::map<RecID, std::vector<int>> keys;
    for (bool more = leaf.FirstRecord(); more; more = leaf.NextRecord()) {
      for (const ENG_SortItem& item : order) {
        const std::string cell = GetCell(*item.field);
        // A null counts as -1, below every number stored here. Negated for a descending key it
        // becomes 1, above all of them, and goes last.
        const int value = cell == kNull ? -1 : std::stoi(cell);
        keys[leaf.GetCurrentRecord()].push_back(item.ascending ? value : -value);
      }
    }
    return keys;
  }

  std::mt19937 random{11};
  TestEngine db;
  ENG_BaseObject& root = db.AddTable("root", {{"a", Long, KRN_FieldFlags::Nullable}, {"distinct"}});
  ENG_BaseObject& middle = db.AddTable("middle", {{"b", VarChar}}, &root);
  ENG_BaseObject& leaf = db.AddTable("leaf", {{"c", Short}}, &middle);
};

TEST_F(RecordSets, SortingAgreesWithAStableSortAtEveryLevel) {
  const char* const names[] = {"a", "b", "c", "a", "b", "c", "distinct", "RecID"};
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    ENG_SortOrder order(1 + random() % 3);
    for (ENG_SortItem& item : order) {
      item = {.ascending = random() % 2 == 0, .field = &FieldOf(leaf, names[random() % 8])};
    }
    const auto keys = ReadKeys(order);
    RecIDs sorted = RecordsOf(leaf);
    std::erase_if(sorted, [&](RecID) { return random() % 4 == 0; });
    const KRN_ArraySet records(sorted);
    std::ranges::stable_sort(sorted, {}, [&](RecID record) { return keys.at(record); });
    // Gives the positions, counted from 1, at which the first `level` keys differ from those of
    // the record before. Keys {0,1}, {0,2}, {1,2} give 1 and 3 at level 1, and 1, 2, 3 at level 2.
    const auto findStarts = [&](size_t level) {
      RecIDs starts{1};
      for (RecID i = 1; i < sorted.size(); ++i) {
        const std::vector<int>& key = keys.at(sorted[i]);
        if (!std::equal(key.data(), key.data() + level, keys.at(sorted[i - 1]).begin()))
          starts.push_back(i + 1);
      }
      return starts;
    };

    for (size_t level = 1; level <= order.size(); ++level) {
      const KRN_SortResult result =
          leaf.SortRecords(records, order, static_cast<uint16_t>(level)).value();
      ASSERT_EQ(ListOf(*result.records), sorted);
      ASSERT_EQ(ListOf(*result.groupStarts), findStarts(level));
      ASSERT_EQ(ListOf(*result.distinctStarts), findStarts(order.size()));
    }
  }
}

TEST_F(RecordSets, SortingTakesEachRecordOnceAndOnlyKeysOfTheChain) {
  const KRN_ArraySet records(RecIDs{5, 0, 2, 5, 9999, 1});
  const std::unique_ptr<KRN_BaseField> mirror = KRN_CloneField(FieldOf(root, "RecID"));
  const ENG_SortItem descending{.ascending = false, .field = mirror.get()};
  // The repeated 5, the 0 and the 9999, which is beyond the last record, drop out.
  EXPECT_EQ(ListOf(*root.SortRecords(records, {descending})->records), (RecIDs{5, 2, 1}));

  const ENG_SortItem foreign{.field = &FieldOf(leaf, "c")};
  const ENG_SortItem words{.field =
                               &AddColumn(root, {"words", VarChar, KRN_FieldFlags::IndexByWords})};
  EXPECT_FALSE(root.SortRecords(records, {foreign, descending}));
  EXPECT_FALSE(root.SortRecords(records, {words}));
  EXPECT_FALSE(root.SortRecords(records, {}));
  EXPECT_FALSE(root.SortRecords(KRN_ArraySet(), {descending}));

  const ENG_SortItem tied{.field = &AddColumn(root, {"zero"})};
  const KRN_SortResult stopped = root.SortRecords(records, {tied, words, descending}).value();
  // Descending by RecID would give 5, 2, 1. The order stays ascending and two keys are counted, so
  // the sort ended at the words key.
  EXPECT_EQ(ListOf(*stopped.records), (RecIDs{1, 2, 5}));
  EXPECT_EQ(stopped.usedKeyCount, 2);
}

TEST_F(RecordSets, RowsAreCarriedUpAndDownTheChain) {
  // Each round adds one record to the root, one to the middle and two to the leaf.
  KRN_ArraySet rows(RecIDs{1, 2, 4, 3});
  // Root row 1 was added on its own and row 2 for the middle alone, so only 3 and 4 have rows in
  // the leaf.
  leaf.MapToDescendantTable(rows, root.GetTable());
  EXPECT_EQ(ListOf(rows), (RecIDs{1, 2}));
  EXPECT_EQ(leaf.MapToAncestorRow(2, middle.GetTable()), 3U);
  EXPECT_EQ(leaf.MapToAncestorRow(2, root.GetTable()), 4U);
  EXPECT_ERROR(KRN_Error::AssertionFail, root.MapToDescendantTable(rows, leaf.GetTable()));

  middle.GoToRecord(3);
  EXPECT_TRUE(leaf.GoToChildRow());
  middle.GoToRecord(1);
  // Middle row 1 has no row in the leaf, which then stays on its record 2.
  EXPECT_FALSE(leaf.GoToChildRow());
  EXPECT_EQ(leaf.GetCurrentRecord(), 2U);
}

}  // namespace
}  // namespace korrindel
