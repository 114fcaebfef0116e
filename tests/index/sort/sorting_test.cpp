/*
 * Checks the rank maps of fields and the record sort that runs on them. Records go into a table
 * from the shared fixture, and a rank map is then read whole or handed to the sort through
 * KRN_GetRanks, one key at a time. Expected results are written out for small cases, while a large
 * random case is compared with std::stable_sort. The results hold record numbers and positions
 * that count from 1, and slot 0 of a rank map belongs to no record.
 */
#include <algorithm>
#include <map>

#include "index/sort/map_set.h"
#include "index/sort/sort_map.h"
#include "tests/index/indexed_table_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldFlags;
using Ranks = std::vector<uint32_t>;

// The table needs at least one record, because GetSortMap returns null for an empty one even when
// asked to create the map.
Ranks RanksOf(KRN_BaseField& field) { return field.GetSortMap(/*create=*/true)->ReadAll(); }

// Gives no result when the order is empty or its first key cannot be ranked. Later keys that
// cannot be ranked end the sort early instead.
std::optional<KRN_SortResult> Sort(const KRN_Set& records, const ENG_SortOrder& order,
                                   uint16_t groupKeyCount = 0) {
  return KRN_SortByRanks(KRN_MapSet(records), order, groupKeyCount,
                         [](const ENG_SortItem& key) { return KRN_GetRanks(*key.field); });
}

TEST(SortMap, RanksAreDenseAndNullsComeFirst) {
  const struct {
    KRN_FieldFlags flags;
    std::vector<Cell> values;
    // Slot 0 comes first, then one rank per record. Here it is 0 only where the field is not
    // nullable and no value repeats. A nullable field keeps rank 1 for nulls even if it has none,
    // so 6 and 5 rank 3 and 2.
    Ranks ranks;
  } cases[] = {{None, {"30", "10", "20", "10"}, {1, 3, 1, 2, 1}},
               {None, {"30", "10", "20"}, {0, 3, 1, 2}},
               {Nullable, {std::nullopt, "5", std::nullopt}, {1, 1, 2, 1}},
               {Nullable, {"6", "5"}, {1, 3, 2}}};
  for (const auto& [flags, values, ranks] : cases) {
    IndexedTable table;
    auto& field = table.Add<BF_LONG>("amount", flags);
    EXPECT_EQ(field.GetSortMap(/*create=*/true), nullptr);
    table.AppendEach(values);
    EXPECT_EQ(RanksOf(field), ranks);
  }
}

TEST(SortMap, IsStoredInTheOrderOfItsVolume) {
  IndexedTable table(KRN_ByteOrder::Foreign);
  auto& text = table.Add<BF_TEXT>("text");
  table.AppendEach({"b", "", "a"});
  KRN_SM& map = *text.GetSortMap(/*create=*/true);
  std::vector<uint8_t> bytes(map.GetLength());
  map.ReadFrom(0, bytes);
  // Four numbers of four bytes, high byte first: slot 0, then rank 2 for "b", 0 for the empty text
  // and 1 for "a".
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_ERROR(KRN_Error::EndOfFile, map.Get(4));
}

TEST(SortMap, OutlastsADeletionButNoNewKeyAndNoReopening) {
  IndexedTable table;
  table.Add<BF_LONG>("amount");
  table.Add<BF_BOOL>("paid");
  const auto expectRanks = [&](const Ranks& amount, const Ranks& paid) {
    EXPECT_EQ(RanksOf(table.Get("amount")), amount);
    EXPECT_EQ(RanksOf(table.Get("paid")), paid);
  };
  table.Append({"7", "1"});
  table.Append({"8", "0"});
  table.Append({"9", "1"});
  expectRanks({0, 1, 2, 3}, {1, 2, 1, 2});
  table.Erase(2);
  // The deletion only clears the slot of record 2. The other ranks stay, so amount now has a gap
  // between 1 and 3.
  expectRanks({0, 1, 0, 3}, {1, 2, 0, 2});
  table.Append({"1", "1"});
  // The new record takes number 2 again, and its amount 1 sorts below 7 and 9, so all amounts are
  // ranked anew. A true BOOL keeps rank 2 even though no false is left.
  expectRanks({0, 2, 1, 3}, {1, 2, 2, 2});
  table.Update(1, table.Get("paid"), "0");
  table.Erase(3);
  // Deleting the highest record shortens the map. The two paid values now differ, so slot 0 goes
  // back to 0.
  expectRanks({0, 2, 1}, {0, 1, 2});

  table.Reopen();
  for (KRN_BaseField* field : table->GetFields()) EXPECT_FALSE(KRN_SM(0, *field).Exists());
}

TEST(Sorting, ThreeMixedKeysAgreeWithAStableSort) {
  IndexedTable table;
  table.Add<BF_BOOL>("paid");
  table.Add<BF_LONG>("amount", Nullable);
  table.Add<BF_VarChar>("name", 10, Nullable);
  std::mt19937 random(5);
  // The rows as they compare: nulls first, and numbers padded to one width.
  std::map<RecID, std::vector<Cell>> rows;
  for (int i = 0; i < 3000; ++i) {
    std::vector<Cell> row{RandomCell(random, 2), RandomCell(random, 20, 9),
                          RandomCell(random, 9000, 9)};
    const RecID record = table.Append(row);
    // Makes "7" into "07", so that comparing strings agrees with comparing numbers. It must follow
    // the append, and amounts may have two digits at most, or the unsigned subtraction wraps.
    if (row[1]) row[1]->insert(0, 2 - row[1]->size(), '0');
    rows[record] = row;
  }

  // Must start sorted: next_permutation then visits all six key orders and leaves the columns
  // sorted again for the next selection.
  std::vector<size_t> columns{0, 1, 2};
  // The sparse selection fetches its ranks one by one.
  for (const uint32_t odds : {1, 50}) {
    do {
      ENG_SortOrder order;
      for (const size_t column : columns) {
        order.push_back({.ascending = random() % 2 == 0, .field = table->GetFields()[column]});
      }
      // A descending key reverses nulls too, so they come last there. Equal keys give false, which
      // the strict ordering of stable_sort requires.
      const auto precedes = [&](RecID a, RecID b, size_t keyCount = 3) {
        for (size_t key = 0; key < keyCount; ++key) {
          const Cell& x = rows[a][columns[key]];
          const Cell& y = rows[b][columns[key]];
          if (x != y) return (x < y) == order[key].ascending;
        }
        return false;
      };
      Records expected;
      for (const auto& entry : rows) {
        if (random() % odds == 0) expected.push_back(entry.first);
      }
      // The set lists its records from the highest down, yet ties must come out by ascending
      // record number, as stable_sort leaves them in the ascending list.
      const auto sorted = Sort(KRN_ArraySet(Records(expected.rbegin(), expected.rend())), order, 2);
      std::ranges::stable_sort(expected, precedes);
      ASSERT_EQ(RecordsOf(*sorted->records), expected);

      const auto startsOf = [&](size_t keyCount) {
        // Positions count from 1: sorted keys A A B B C start their runs at 1, 3 and 5.
        Records starts{1};
        for (uint32_t i = 1; i < expected.size(); ++i) {
          if (precedes(expected[i - 1], expected[i], keyCount)) starts.push_back(i + 1);
        }
        return starts;
      };
      EXPECT_EQ(RecordsOf(*sorted->groupStarts), startsOf(2));
      EXPECT_EQ(RecordsOf(*sorted->distinctStarts), startsOf(3));
    } while (std::ranges::next_permutation(columns).found);
  }
}

TEST(Sorting, StopsWhenNoTiesRemainOrAKeyHasNoOrder) {
  IndexedTable table;
  const ENG_SortItem id{.field = &table.Add<BF_LONG>("id")};
  const ENG_SortItem same{.field = &table.Add<BF_LONG>("same")};
  const ENG_SortItem words{.field = &table.Add<BF_STRING>("words", 20, IndexByWords)};
  table.AppendEach({"3", "1", "2"});
  const auto all = table->GetAllRecords();

  // AppendEach fills only the first field, so "same" ties everywhere. The ids 3, 1, 2 leave no
  // ties, and the second key need not be indexed, though it is counted as used.
  auto sorted = Sort(*all, {id, same, words}, 2);
  EXPECT_EQ(RecordsOf(*sorted->records), (Records{2, 3, 1}));
  EXPECT_EQ(RecordsOf(*sorted->groupStarts), (Records{1, 2, 3}));
  EXPECT_EQ(sorted->usedKeyCount, 2);
  EXPECT_FALSE(same.field->IsIndexed());

  // "words" is indexed by words and gives no order, so the sort stops there and "id" is not
  // applied; it would have given 2, 3, 1.
  sorted = Sort(*all, {same, words, id});
  EXPECT_EQ(RecordsOf(*sorted->records), (Records{1, 2, 3}));
  EXPECT_EQ(sorted->usedKeyCount, 2);
  EXPECT_FALSE(Sort(*all, {words, id}));
  EXPECT_FALSE(Sort(*all, {}));
}

TEST(Sorting, TheMissingSideOfAJoinRanksAsANull) {
  IndexedTable table;
  auto& nullable = table.Add<BF_LONG>("nullable", Nullable);
  auto& plain = table.Add<BF_LONG>("plain");
  table.AppendEach({std::nullopt, "5"});
  Ranks ranks(3);
  KRN_GetRanks(nullable)(Records{0, 1, 2}, ranks);
  // Record 0 stands for the missing side. It shares rank 1 with the null of record 1, while a
  // field without nulls gives it 0, below every record.
  EXPECT_EQ(ranks, (Ranks{1, 1, 2}));
  KRN_GetRanks(plain)(Records{0, 1, 2}, ranks);
  EXPECT_EQ(ranks, (Ranks{0, 1, 1}));
}

}  // namespace
}  // namespace korrindel
