// A cursor over a whole table in the order of an index reads the index only as far as its rows are
// asked for. Wherever it is moved, whatever is done to it or to the table meanwhile, it must show
// what a cursor shows whose rows were all read at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/query/query_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

constexpr uint32_t kRecords = 3000;  // some dozens of index pages
constexpr char kQuery[] = "SELECT RecID, key, id, n FROM t ORDER BY ";

// The same table in every database: keys with many duplicates, distinct ids in random order, and a
// Nullable field without nulls.
ENG_BaseObject& AddTable(TestQueries& db) {
  ENG_BaseObject& table = db.AddTable("t", {{"key", Long, KRN_FieldFlags::Indexed},
                                            {"id", Long, KRN_FieldFlags::Unique},
                                            {"n", Long, KRN_FieldFlags::Nullable}});
  FieldOf(table, "n").SetFlags(KRN_FieldFlags::Indexed, /*store=*/true);
  std::mt19937 random(11);
  std::vector<int> ids(kRecords);
  std::iota(ids.begin(), ids.end(), 1);
  std::ranges::shuffle(ids, random);
  for (const int id : ids) {
    AddRow(table,
           {std::to_string(random() % 400), std::to_string(id), std::to_string(random() % 50)});
  }
  return table;
}

// Opens the query twice, and reads all rows of the second.
struct Pair {
  Pair(TestQueries& db, const std::string& order)
      : lazy(db.Open(kQuery + order)), listed(db.Open(kQuery + order)) {
    listed->LastRecord();
    listed->FirstRecord();
  }

  void ExpectSameRows() const {
    EXPECT_EQ(lazy->GetRecordCount(), listed->GetRecordCount());
    EXPECT_EQ(ReadRows(*lazy), ReadRows(*listed));
  }

  std::unique_ptr<ENG_Cursor> lazy;
  std::unique_ptr<ENG_Cursor> listed;
};

TEST(IndexOrder, MovesAnywhereAsThroughTheWholeList) {
  TestQueries db;
  ENG_BaseObject& table = AddTable(db);
  for (const char* order : {"key", "id", "n"}) {
    SCOPED_TRACE(order);
    const Pair cursors(db, order);
    EXPECT_EQ(cursors.lazy->GetRecordCount(), kRecords);
    std::mt19937 random(3);
    for (int step = 0; step < 40; ++step) {
      const uint32_t row = random() % (kRecords + 2);
      EXPECT_EQ(cursors.lazy->GoToRecord(row), cursors.listed->GoToRecord(row));
      EXPECT_EQ(cursors.lazy->PrevRecord(), cursors.listed->PrevRecord());
      EXPECT_EQ(cursors.lazy->GetCurrentPosition(), cursors.listed->GetCurrentPosition());
      if (cursors.lazy->GetCurrentPosition() != 0) {
        EXPECT_EQ(ReadRow(*cursors.lazy), ReadRow(*cursors.listed));
      }
    }
    cursors.ExpectSameRows();
  }

  // In key order, and by record within a key.
  const Rows rows = db.Select(std::string(kQuery) + "key");
  EXPECT_TRUE(std::ranges::is_sorted(
      rows, {}, [](const Row& row) { return std::pair(std::stoi(row[1]), std::stoi(row[0])); }));
  EXPECT_EQ(table.GetRecordCount(), kRecords);
}

TEST(IndexOrder, KeepsItsRowsWhenTheTableChangesBeforeTheyAreRead) {
  const std::vector<std::function<void(TestQueries&, ENG_BaseObject&)>> kChanges = {
      [](TestQueries&, ENG_BaseObject& table) {
        AddRow(table, {"-1", "0", "0"});
      },
      [](TestQueries&, ENG_BaseObject& table) {
        table.GoToRecord(kRecords / 2);
        table.DeleteRecord();
      },
      [](TestQueries&, ENG_BaseObject& table) {
        table.GoToRecord(7);
        SetCell(FieldOf(table, "key"), "-5");
        SetCell(FieldOf(table, "id"), "-5");
        table.UpdateRecord();
      },
      [](TestQueries&, ENG_BaseObject& table) {
        FieldOf(table, "key").ClearFlags(KRN_FieldFlags::Indexed, /*store=*/true);
      },
      [](TestQueries& db, ENG_BaseObject&) {
        const auto others = db.Open("SELECT key FROM t WHERE id < 100");
        SetCell(*others->GetField(1), "0");
        EXPECT_TRUE(others->UpdateAllRecords());
      },
      [](TestQueries& db, ENG_BaseObject&) { db.Open("SELECT id FROM t")->DeleteAllRecords(); },
  };
  for (size_t change = 0; change < kChanges.size(); ++change) {
    SCOPED_TRACE(change);
    TestQueries db;
    ENG_BaseObject& table = AddTable(db);
    const Pair byKey(db, "key");
    const Pair byId(db, "id");
    byId.lazy->GoToRecord(kRecords / 3);
    kChanges[change](db, table);
    byKey.ExpectSameRows();
    byId.ExpectSameRows();
  }
}

// The same edits in two databases, through a cursor that has read a page and one that has read all.
TEST(IndexOrder, EditsAsTheWholeList) {
  TestQueries lazyDb;
  TestQueries listedDb;
  AddTable(lazyDb);
  AddTable(listedDb);
  const std::vector<std::function<void(ENG_Cursor&)>> kEdits = {
      [](ENG_Cursor& cursor) {
        cursor.GoToRecord(5);
        SetCell(*cursor.GetField(2), "1000");
        EXPECT_TRUE(cursor.UpdateRecord());
      },
      [](ENG_Cursor& cursor) {
        cursor.GoToRecord(kRecords - 3);
        EXPECT_TRUE(cursor.DeleteRecord());
      },
      [](ENG_Cursor& cursor) {
        cursor.GoToRecord(kRecords / 2);
        cursor.DropRecord();
      },
      [](ENG_Cursor& cursor) {
        cursor.SetBlank();
        SetCell(*cursor.GetField(2), "-7");
        SetCell(*cursor.GetField(3), "-7");
        EXPECT_TRUE(cursor.AddRecord());
      },
  };
  for (size_t edit = 0; edit < kEdits.size(); ++edit) {
    SCOPED_TRACE(edit);
    const auto lazy = lazyDb.Open(std::string(kQuery) + "key");
    const auto listed = listedDb.Open(std::string(kQuery) + "key");
    listed->LastRecord();
    kEdits[edit](*lazy);
    kEdits[edit](*listed);
    EXPECT_EQ(lazy->GetCurrentPosition(), listed->GetCurrentPosition());
    EXPECT_EQ(lazy->GetRecordCount(), listed->GetRecordCount());
    EXPECT_EQ(ReadRows(*lazy), ReadRows(*listed));
    EXPECT_EQ(ReadRows(lazyDb["t"]), ReadRows(listedDb["t"]));
  }
}

}  // namespace
}  // namespace korrindel
