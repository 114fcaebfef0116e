/*
 * Compares relations over key fields with a plain nested loop that serves as the reference.
 * ReadKeys collects the key cells of each side, and ExpectNestedLoops works out the partners from
 * them and checks a prepared search against that list, in both directions. The rows are drawn from
 * short lists of cells, so that equal keys are frequent, and the fixed seeds give the same rows in
 * every run.
 */
#include "engine/link/rdb_relation.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/engine/link/link_fixture.h"
#include "tests/fields/stub_expression.h"

namespace korrindel {
namespace {

using namespace test;
using enum ENG_Branch;
using enum KRN_FieldType;

constexpr KRN_FieldFlags kNullable = KRN_FieldFlags::Nullable;

using KeysByRecord = std::vector<std::pair<RecID, Row>>;

// Gives one entry per existing record, with one cell for each field pair. It moves the table's
// current record and leaves it on the last one visited.
KeysByRecord ReadKeys(const ENG_RdbRelation& link, ENG_Branch branch) {
  ENG_BaseObject& table = *link.GetBranchBaseObject(branch);
  KeysByRecord keys;
  for (const RecID record : RecordsOf(table)) {
    table.GoToRecord(record);
    Row& row = keys.emplace_back(record, Row()).second;
    for (const ENG_FieldPair& pair : link.GetFieldPairs()) row.push_back(GetCell(pair.Get(branch)));
  }
  return keys;
}

// Compares both directions with nested loops, and sees that no current value changes.
void ExpectNestedLoops(ENG_RdbRelation& link) {
  size_t pairCount = 0;
  for (const ENG_Branch from : kBothBranches) {
    const KeysByRecord near = ReadKeys(link, from);
    const KeysByRecord far = ReadKeys(link, ENG_Opposite(from));
    const auto readCurrent = [&] {
      return Rows{ReadRow(*link.GetBranchBaseObject(First)),
                  ReadRow(*link.GetBranchBaseObject(Second))};
    };
    // Taken after both calls of ReadKeys, since those move the current records. From here on, only
    // the search could change what is current.
    const Rows current = readCurrent();

    const std::unique_ptr<ENG_LinkSearch> search = link.PrepareSearch(from);
    for (const auto& [record, key] : near) {
      RecIDs expected;
      for (const auto& [partner, partnerKey] : far) {
        // A null in any cell of the key rules out a partner, so two null keys do not link.
        // Partners are gathered in the order of the far table's records, and the search must
        // return them in that order.
        if (key == partnerKey && std::ranges::count(key, kNull) == 0) expected.push_back(partner);
      }
      const std::span<const RecID> found = search->FindLinked(record);
      EXPECT_EQ(RecIDs(found.begin(), found.end()), expected) << "record " << record;
      pairCount += expected.size();
    }
    EXPECT_TRUE(search->FindLinked(kNoRecord).empty());
    EXPECT_EQ(readCurrent(), current);
  }
  // Without at least one linked pair, a search that finds nothing would pass.
  EXPECT_GT(pairCount, 0U);
}

void AddRandomRows(ENG_BaseObject& table, int count, const Row& cells, std::mt19937& random) {
  for (int i = 0; i < count; ++i) {
    // The row has a cell for each stored field, so a method such as "twice" is given no value.
    Row row(table.GetFieldCount(ENG_FieldKind::Stored));
    for (std::string& cell : row) cell = cells[random() % cells.size()];
    AddRow(table, row);
  }
}

TEST(RdbRelation, EveryKindOfKeyLinksAsNestedLoopsDo) {
  // The three long texts are the same in their first 255 characters and differ only after them,
  // while the shorter ones share the prefix "abc". Expected partners are worked out from cells
  // read back from the fields, so whatever a narrow field does to a long text is already part of
  // the comparison.
  const std::string stem(255, 'x');
  const Row texts{kNull, "", "abc", "abcdef", "ABC", "abc def", stem, stem + "1", stem + "2"};
  const Row numbers{kNull, "0", "1", "2", "7", "100"};
  // The explicit length 4 keeps the zero byte and the letter after it. The two values differ only
  // behind that zero, so a comparison that stopped there would link them wrongly.
  const Row bytes{kNull, "ab", std::string("ab\0c", 4), std::string("ab\0d", 4), "abc"};
  const Column wide{"key", VarChar, kNullable, {.size = 300}};
  const std::tuple<Column, Column, Row> cases[] = {
      {{"key", Long, kNullable}, {"key", ULong}, numbers},
      {{"key", Byte, kNullable}, {"key", Byte, kNullable}, numbers},
      {{"key", Medium}, {"key", Medium, kNullable}, numbers},
      {{"key", Double, kNullable}, {"key", Double}, numbers},
      {{"key", Boolean}, {"key", Boolean}, numbers},
      {wide, {"key", String, KRN_FieldFlags::None, {.size = 3}}, texts},
      {wide, {"key", String, kNullable, {.size = 255}}, texts},
      {wide, wide, texts},
      {wide, {"key", VarChar, KRN_FieldFlags::IndexByWords}, texts},
      {{"key", Text}, {"key", Text}, texts},
      {{"key", VarBinary, kNullable}, {"key", VarBinary, kNullable}, bytes},
  };
  std::mt19937 random(5);
  TestEngine db;
  for (const auto& each : cases) {
    const auto& [first, second, cells] = each;
    // The loop variable is a reference into the array, so the difference of addresses is the index
    // of the case. It also keeps the table names apart, as all cases share one database.
    const std::string number = std::to_string(&each - cases);
    SCOPED_TRACE("case " + number);
    ENG_BaseObject& a = db.AddTable("a" + number, {first});
    ENG_BaseObject& b = db.AddTable("b" + number, {second});
    AddRandomRows(a, 30, cells, random);
    AddRandomRows(b, 30, cells, random);
    // The gap makes record numbers differ from positions in the list of records.
    DeleteRecord(b, 7);
    ENG_RdbRelation link(FieldOf(a, "key"), FieldOf(b, "key"));
    ExpectNestedLoops(link);
  }
}

TEST(RdbRelation, KeysMayBeRecIDsMethodsInheritedOrOfOneTable) {
  TestEngine db;
  std::mt19937 random(9);
  const Row cells{kNull, "0", "1", "2", "4", "5", "8", "99"};
  ENG_BaseObject& parent = db.AddTable("parent", {{"x", Long, kNullable}, {"y", Long}});
  parent.AddField(MakeTwiceMethod("twice", "y"));
  ENG_BaseObject& child = db.AddTable("child", {{"z", Long}}, &parent);
  for (int round = 0; round < 5; ++round) {
    AddRandomRows(parent, 3, cells, random);
    AddRandomRows(child, 4, cells, random);
  }
  DeleteRecord(child, 4);

  // The pairs hold references, so each case works on the field of the table itself. The second
  // case links a field with itself, where every record with a key is at least its own partner.
  const std::pair<KRN_BaseField&, KRN_BaseField&> cases[] = {
      {FieldOf(parent, "x"), FieldOf(parent, "y")},
      {FieldOf(parent, "x"), FieldOf(parent, "x")},
      {FieldOf(parent, "x"), FieldOf(parent, "twice")},
      {FieldOf(parent, "y"), FieldOf(child, "RecID")},
      {FieldOf(child, "x"), FieldOf(child, "z")},
      {FieldOf(child, "twice"), FieldOf(parent, "RecID")},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(&each - cases);
    ENG_RdbRelation link(each.first, each.second);
    ExpectNestedLoops(link);
  }
}

TEST(RdbRelation, SeveralPairsMustAllAgree) {
  TestEngine db;
  std::mt19937 random(3);
  const std::vector<Column> columns{{"few", Short}, {"name", VarChar, kNullable}, {"many", Long}};
  for (const char* name : {"a", "b"}) {
    ENG_BaseObject& table = db.AddTable(name, columns);
    // Two rows agree on "few" in 1 of 2 cases, on a "name" that is not null in 2 of 9, and on
    // "many" in 1 of 30. Of 40000 combinations about 148 should link, while many more agree on
    // just one or two fields.
    for (int i = 0; i < 200; ++i) {
      AddRow(table, {std::to_string(random() % 2), Row{"p", "q", kNull}[random() % 3],
                     std::to_string(random() % 30)});
    }
  }
  ENG_RdbRelation link(FieldOf(db["a"], "few"), FieldOf(db["b"], "few"));
  for (const char* name : {"name", "many"}) {
    link.AddFieldPair(FieldOf(db["a"], name), FieldOf(db["b"], name));
  }
  ExpectNestedLoops(link);
}

TEST(RdbRelation, KeysOfDifferentWidthsLinkNothingButAreIndexedForGood) {
  TestEngine db;
  AddRow(db.AddTable("a", {{"key", LLong}}), {"1"});
  AddRow(db.AddTable("b", {{"key", Short}}), {"1"});
  {
    // Both keys hold 1, yet nothing links. The lookup from "a" searches "b", so "b" is the side
    // that gets an index, and this index is still there after the link is destroyed and the
    // database reopened.
    ENG_RdbRelation link(FieldOf(db["a"], "key"), FieldOf(db["b"], "key"));
    EXPECT_EQ(PartnersOf(link, First, 1), RecIDs{});
  }
  db.Reopen();
  EXPECT_FALSE(FieldOf(db["a"], "key").IsIndexed());
  EXPECT_TRUE(FieldOf(db["b"], "key").IsIndexed());
}

}  // namespace
}  // namespace korrindel
