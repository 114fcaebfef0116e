/*
 * Checks the rows, order, navigation and errors of SELECT. QueryMaker writes each random query in
 * two dialects at once, and CompareWithSqlite runs both texts over the same data and demands the
 * same rows in the same order. The dialects treat NULL, NOT, LIKE and DISTINCT differently, so the
 * text for SQLite is rewritten until it asks for what ours means. The tests over small fixed
 * tables check what SQLite cannot confirm, such as word indexes, the current row and the error a
 * cursor keeps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/query/query_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

constexpr KRN_FieldFlags kNullable = KRN_FieldFlags::Nullable;
constexpr uint32_t kRange = 12;

// The same in our dialect and in SQLite's.
struct Sql {
  Sql& operator+=(const Sql& more) {
    ours += more.ours;
    theirs += more.theirs;
    return *this;
  }
  Sql& operator+=(const std::string& both) { return *this += Sql{both, both}; }

  std::string ours;
  std::string theirs;
};

// Random queries over one table.
class QueryMaker {
 public:
  QueryMaker(ENG_BaseObject& table, std::mt19937& random)
      : mTable(table), mFields(table.GetFields()), mRandom(random) {
    mFields.push_back(table.FindField("RecID"));
  }

  Sql MakeQuery() {
    const std::string columns = PickNames();
    const bool distinct = OneIn(3);
    Sql from;
    from += " FROM " + std::string(mTable.GetName());
    if (!OneIn(4)) (from += " WHERE ") += MakeCondition(mRandom() % 4, /*negated=*/false);
    std::string order;
    // Each key brings its own comma. In the text for SQLite something always follows it, while
    // ours without DISTINCT ends in the comma, which the parser has to accept.
    for (uint32_t keys = mRandom() % 3; keys > 0; --keys) {
      order += PickField().GetName() + (OneIn(2) ? " DESC, " : ", ");
    }
    const std::string select = "SELECT " + columns;
    // Rows with equal keys must come out in the order of their records, which SQLite only gives
    // when rowid is the last key.
    if (!distinct) {
      return {select + from.ours + (order.empty() ? "" : " ORDER BY " + order),
              select + from.theirs + " ORDER BY " + order + "rowid"};
    }
    // Of equal rows the first survives. They are ordered to the end, to have one right answer.
    order = " ORDER BY " + order + columns;
    // The inner query takes the lowest rowid of each group of equal rows, so a key that is not
    // selected has the value of the first one. With Cy aged 40 in record 1 and 20 in record 3,
    // DISTINCT name ordered by age places Cy at 40.
    return {"SELECT DISTINCT " + columns + from.ours + order,
            select + " FROM " + std::string(mTable.GetName()) +
                " WHERE rowid IN (SELECT min(rowid)" + from.theirs + " GROUP BY " + columns + ")" +
                order};
  }

 private:
  bool OneIn(uint32_t count) { return mRandom() % count == 0; }
  KRN_BaseField& PickField() { return *mFields[mRandom() % mFields.size()]; }

  std::string PickNames() {
    std::string names = PickField().GetName();
    while (OneIn(2)) names += ", " + PickField().GetName();
    return names;
  }

  // For SQLite, the NOT of the levels above is pushed down here.
  Sql MakeCondition(uint32_t depth, bool negated) {
    Sql sql;
    // Only our text gets the NOT. The text for SQLite carries it on in the flag, which a second
    // NOT turns back.
    if (OneIn(4)) return (sql += Sql{"NOT ", ""}) += MakeCondition(depth, !negated);
    if (depth == 0) return MakeTest(negated);
    const bool isAnd = OneIn(2);
    (sql += "(") += MakeCondition(depth - 1, negated);
    // By De Morgan's rule NOT (a AND b) becomes (not a OR not b), so under a NOT the operator for
    // SQLite is swapped and ours stays as written.
    sql += Sql{isAnd ? " AND " : " OR ", isAnd != negated ? " AND " : " OR "};
    return (sql += MakeCondition(mRandom() % depth, negated)) += ")";
  }

  Sql MakeTest(bool negated) {
    struct Comparison {
      const char *plain, *mirrored, *sqlite, *sqliteNegated;
    };
    // In our dialect = and <> treat NULL as a value, as IS NOT does in SQLite: a NULL n passes n
    // <> 5 and NOT n = 5. An order comparison with NULL fails with and without the NOT, so its
    // negation is the opposite comparison and not IS NOT 1. The mirrored form is for a literal on
    // the left: n < 5 is written 5 > n.
    static constexpr Comparison kComparisons[] = {
        {" = ", " = ", " = ", " IS NOT "}, {" <> ", " != ", " IS NOT ", " = "},
        {" < ", " > ", " < ", " >= "},     {" <= ", " >= ", " <= ", " > "},
        {" > ", " < ", " > ", " <= "},     {" >= ", " <= ", " >= ", " < "}};

    const KRN_BaseField& field = PickField();
    const std::string& name = field.GetName();
    const std::string text = RandomValue(field, mRandom, kRange + 1);
    // For SQLite a pattern test on NULL is NULL, which is not 1, so the negated form is met by
    // NULL as ours is by NOT.
    const auto negate = [&](const std::string& test) {
      return "(" + test + (negated ? ") IS NOT 1" : ")");
    };
    if (OneIn(6)) {
      const std::string test = name + (OneIn(2) ? " IS NULL" : " IS NOT NULL");
      return {test, negate(test)};
    }
    const bool isText = KRN_HoldsText(field.GetType());
    if (isText && OneIn(3)) {
      // Our LIKE finds the text anywhere and heeds case, so its counterpart is GLOB between two
      // stars.
      if (OneIn(2)) return {name + " LIKE '" + text + "'", negate(name + " GLOB '*" + text + "*'")};
      return {"LEFT(" + name + ", 1) = '" + text + "'", negate(name + " GLOB '" + text + "*'")};
    }
    const std::string value = isText ? "'" + text + "'" : text;
    const Comparison& comparison = kComparisons[mRandom() % 6];
    return {OneIn(3) ? value + comparison.mirrored + name : name + comparison.plain + value,
            name + (negated ? comparison.sqliteNegated : comparison.sqlite) + value};
  }

  ENG_BaseObject& mTable;
  std::vector<KRN_BaseField*> mFields;
  std::mt19937& mRandom;
};

void CompareWithSqlite(TestQueries& db, ENG_BaseObject& table, std::mt19937& random) {
  SqliteOracle oracle;
  // Records that are added later take the numbers of deleted ones, and change the indexes.
  for (int round = 0; round < 3; ++round) {
    if (table.GetParent()) AddRandomRows(*table.GetParent(), random, 10, kRange);
    AddRandomRows(table, random, 60, kRange);
    oracle.Load(table);
    QueryMaker maker(table, random);
    for (int i = 0; i < 300; ++i) {
      const Sql sql = maker.MakeQuery();
      ASSERT_EQ(db.Select(sql.ours), oracle.Select(sql.theirs)) << sql.ours;
    }
  }
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(Select, RandomQueriesAgreeWithSqlite) {
  TestQueries db({.cacheSize = 1 << 20});
  std::mt19937 random(1);
  ENG_BaseObject& table = db.AddTable("t", {{"id", ULong, KRN_FieldFlags::Unique},
                                            {"n", Long, kNullable},
                                            {"small", Short},
                                            {"tiny", Byte, kNullable},
                                            {"ratio", Double, kNullable},
                                            {"flag", Boolean},
                                            {"code", String, kNullable},
                                            {"name", VarChar, kNullable},
                                            {"note", Text},
                                            {"twice", Long, kNullable, {.methodText = "n * 2"}}});
  CompareWithSqlite(db, table, random);
}

TEST(Select, RandomQueriesOverInheritedFieldsAgreeWithSqlite) {
  TestQueries db({.cacheSize = 1 << 20});
  std::mt19937 random(2);
  ENG_BaseObject& root = db.AddTable(
      "root", {{"n", Long, kNullable}, {"twice", Long, kNullable, {.methodText = "n * 2"}}});
  // These rows belong to root alone. The rounds add more to middle, the direct parent of leaf, and
  // the formula of leaf reads n from two levels up.
  AddRandomRows(root, random, 20, kRange);
  ENG_BaseObject& middle = db.AddTable("middle", {{"name", VarChar, kNullable}}, &root);
  ENG_BaseObject& leaf = db.AddTable(
      "leaf", {{"own", Short}, {"both", Long, kNullable, {.methodText = "n + own"}}}, &middle);
  CompareWithSqlite(db, leaf, random);
}

// A literal pattern, which is looked for in all of a page's texts at once, agrees with SQLite's
// GLOB, and with its LIKE where the case does not matter: literals of 1, 2, 3 and many bytes, over
// texts of many pages, a tenth of them NULL and a tenth of the records deleted.
TEST(Select, ALiteralPatternOverManyPagesAgreesWithSqlite) {
  TestQueries db;
  std::mt19937 random(7);
  ENG_BaseObject& table =
      db.AddTable("t", {{"id", ULong, KRN_FieldFlags::Unique}, {"name", VarChar, kNullable}});
  // Six characters in both cases make short literals common in the texts, and tell LIKE with
  // NO_CASE from LIKE without it. None of them has a meaning in a pattern, so literals need no
  // escaping.
  const auto pick = [&](size_t length) { return RandomText(random, length, "abcAB "); };
  Rows rows;
  std::vector<RecID> doomed;
  for (RecID record = 1; record <= 4000; ++record) {
    rows.push_back({std::to_string(record), random() % 10 == 0 ? kNull : pick(random() % 60)});
    if (random() % 10 == 0) doomed.push_back(record);
  }
  AddRows(table, rows);
  table.DeleteRecords(KRN_ArraySet(std::move(doomed)));
  SqliteOracle oracle;
  oracle.Load(table);

  for (const size_t length : {1, 2, 3, 8, 30}) {
    for (int round = 0; round < 4; ++round) {
      // Odd rounds cut the literal out of a text, which may belong to a deleted record; even
      // rounds, NULLs and texts that are too short take a random one. The length is compared
      // before the subtraction, which could wrap otherwise. For 10 characters and a length of 8
      // the cut starts at 0, 1 or 2.
      const std::string& text = rows[random() % rows.size()][1];
      const std::string literal = round % 2 == 1 && text != kNull && text.size() >= length
                                      ? text.substr(random() % (text.size() - length + 1), length)
                                      : pick(length);
      const std::string query = "SELECT id FROM t WHERE name ";
      ASSERT_EQ(Sorted(db.Select(query + "LIKE '" + literal + "'")),
                Sorted(oracle.Select(query + "GLOB '*" + literal + "*'")))
          << literal;
      ASSERT_EQ(Sorted(db.Select(query + "LIKE '" + literal + "' NO_CASE")),
                Sorted(oracle.Select(query + "LIKE '%" + literal + "%'")))
          << literal;
    }
  }
}

// The records 1 to 4 are Cy, Ann, Cy and Bo. The two named Cy differ in age alone, Ann and Bo
// share age and tags, and Bo has no photo, so that sorts and DISTINCT meet ties.
class SelectFromPeople : public testing::Test {
 protected:
  SelectFromPeople() {
    ENG_BaseObject& people = mDb.AddTable(
        "people",
        {{"name", VarChar}, {"age", Long, kNullable}, {"tags", VarChar}, {"photo", BLOB}});
    FieldOf(people, "tags").SetFlags(KRN_FieldFlags::IndexByWords, /*store=*/true);
    AddRows(people, {{"Cy", "40", "red blue", "x"},
                     {"Ann", "30", "blue", "y"},
                     {"Cy", "20", "red blue", "x"},
                     {"Bo", "30", "blue", kNull}});
    AddColumn(people, {"months", Long, kNullable, {.methodText = "age * 12"}});
  }

  std::string Firsts(std::string_view sql) {
    std::string cells;
    for (const Row& row : mDb.Select(sql)) cells += (cells.empty() ? "" : " ") + row[0];
    return cells;
  }

  TestQueries mDb;
};

TEST_F(SelectFromPeople, OrdersAndFiltersWhereStandardSqlWouldNot) {
  // Each query starts after SELECT, and its first cells are joined by blanks, so blue red blue
  // stands for the two rows blue and red blue. LIKE '3' does not match the numeric age, so its NOT
  // is met. The word index lets tags = red find red blue, but ORDER BY tags leaves the order of
  // the records. GROUP BY leaves the rows as they are. In the order by age, photo, name the photo
  // does not count: NULL comes first in DISTINCT photo, yet Ann stays before Bo.
  const std::pair<const char*, const char*> cases[] = {
      {"name FROM people WHERE age 30", ""},
      {"name FROM people WHERE name = Cy AND NOT age LIKE '3'", "Cy Cy"},
      {"name FROM people WHERE name = Bo OR age LIKE '3'", "Bo"},
      {"name FROM people WHERE tags = red", "Cy Cy"},
      {"name FROM people WHERE RecID = 0", ""},
      {"name FROM people WHERE name LIKE 'c' NO_CASE", "Cy Cy"},
      {"name FROM people GROUP BY name", "Cy Ann Cy Bo"},
      {"name FROM people ORDER BY tags", "Cy Ann Cy Bo"},
      {"name FROM people ORDER BY age, photo, name", "Cy Ann Bo Cy"},
      {"DISTINCT name FROM people", "Ann Bo Cy"},
      {"DISTINCT name FROM people ORDER BY age DESC", "Cy Ann Bo"},
      {"DISTINCT tags FROM people", "blue red blue"},
      {"DISTINCT photo FROM people", "<null> x y"},
      {"DISTINCT age, photo FROM people ORDER BY 1 DESC", "40 30 30 20"}};
  for (const auto& [sql, expected] : cases) {
    EXPECT_EQ(Firsts(std::string("SELECT ") + sql), expected) << sql;
  }
}

// Ordering by age gives the field an index that is still there after the reopening. DISTINCT then
// sorts by age before name, giving 20, 30, 30, 40; by name first the answer would be Ann Bo Cy Cy.
TEST_F(SelectFromPeople, DistinctSortsByIndexedColumnsFirstAndSortingIndexesForGood) {
  EXPECT_EQ(Firsts("SELECT age FROM people ORDER BY age"), "20 30 30 40");
  mDb.Reopen();
  EXPECT_TRUE(FieldOf(mDb["people"], "age").IsIndexed());
  EXPECT_EQ(Firsts("SELECT DISTINCT name, age FROM people"), "Cy Ann Bo Cy");
}

TEST_F(SelectFromPeople, NavigationStopsAtTheEndsAndLeavesTheTableAlone) {
  mDb["people"].GoToRecord(2);
  const auto cursor = mDb.Open("SELECT name, months FROM people");
  const auto expectAt = [&](uint32_t position, const Row& row) {
    EXPECT_EQ(cursor->GetCurrentPosition(), position);
    EXPECT_EQ(ReadRow(*cursor), row);
  };
  EXPECT_EQ(FieldNames(*cursor), (Row{"name", "months"}));
  EXPECT_FALSE(cursor->GetField(0) || cursor->GetField(3));
  EXPECT_FALSE(cursor->PrevRecord());
  expectAt(1, {"Cy", "480"});
  EXPECT_TRUE(cursor->LastRecord());
  EXPECT_FALSE(cursor->NextRecord());
  expectAt(4, {"Bo", "360"});
  EXPECT_TRUE(cursor->PrevRecord());
  expectAt(3, {"Cy", "240"});
  // Both ways of missing the four rows lead to position 0, from which NextRecord goes to the first
  // row and PrevRecord nowhere.
  for (const uint32_t row : {0, 5}) {
    EXPECT_FALSE(cursor->GoToRecord(row));
    EXPECT_FALSE(cursor->PrevRecord());
    expectAt(0, {"", kNull});
    EXPECT_TRUE(cursor->NextRecord());
    expectAt(1, {"Cy", "480"});
  }
  EXPECT_EQ(GetCell(FieldOf(mDb["people"], "name")), "Ann");

  const auto empty = mDb.Open("SELECT name FROM people WHERE age > 99");
  EXPECT_FALSE(empty->FirstRecord() || empty->LastRecord() || empty->NextRecord());
  EXPECT_EQ(empty->GetCurrentPosition(), 0u);
}

// Without a row, or with rows that failed to be built, the columns show no record, whichever record
// the table has: a blank, which is NULL where a column may be, for a formula and for a BLOB.
TEST_F(SelectFromPeople, ColumnsWithoutACurrentRowShowNoRecord) {
  ENG_BaseObject& pets = mDb.AddTable("pets", {{"owner", VarChar}, {"legs"}});
  AddRows(pets, {{"Bo", "4"}});
  mDb["people"].GoToRecord(1);
  // The first two find nobody. The third joins Bo but fails, as legs is not selected. The table is
  // placed on record 1, so Cy's values would show in a column that still read from the table.
  const char* const queries[] = {
      "SELECT name, age, months, photo FROM people WHERE age > 99",
      "SELECT name, age, months, photo FROM people WHERE age > 99 ORDER BY age",
      "SELECT name, age, months, photo FROM people, pets WHERE name = owner ORDER BY legs"};
  for (const char* const query : queries) {
    ENG_Cursor cursor(*mDb);
    cursor.SetSQL(query);
    cursor.Execute();
    EXPECT_EQ(cursor.GetCurrentPosition(), 0u) << query;
    EXPECT_EQ(ReadRow(cursor), (Row{"", kNull, kNull, kNull})) << query;
    for (uint16_t column = 1; column <= cursor.GetFieldCount(); ++column) {
      EXPECT_EQ(cursor.GetField(column)->GetCurrentRecord(), kNoRecord) << query << " " << column;
    }
  }
}

TEST_F(SelectFromPeople, ACursorKeepsItsTextAndItsErrorUntilTheNextQuery) {
  ENG_Cursor cursor(*mDb);
  EXPECT_EQ(cursor.SetSQL(""), KRN_Error::ExpectedSelect);
  EXPECT_EQ(cursor.Execute(), KRN_Error::ExpectedSelect);
  EXPECT_FALSE(cursor.GetRecordCount() || cursor.GetField(1) || cursor.FirstRecord());
  EXPECT_FALSE(cursor.AddRecord());
  EXPECT_EQ(cursor.Execute(), KRN_Error::CannotBeUpdated);

  EXPECT_EQ(cursor.SetSQL("SELECT\rage\nFROM people WHERE name = 'Cy"), KRN_Error::None);
  EXPECT_EQ(cursor.GetSQLString(), "SELECT age FROM people WHERE name = 'Cy");
  EXPECT_EQ(cursor.Execute(), KRN_Error::None);
  EXPECT_EQ(cursor.GetRecordCount(), 2u);
  AddRow(mDb["people"], {"Cy"});
  EXPECT_EQ(cursor.Execute(), KRN_Error::None);
  EXPECT_EQ(ReadRows(cursor), (Rows{{"40"}, {"20"}, {kNull}}));

  mDb->Close();
  EXPECT_EQ(cursor.GetFieldCount(), 0u);
  EXPECT_EQ(cursor.Execute(), KRN_Error::DatabaseIsNotOpened);
}

// A cursor keeps a short text in itself and a long one apart, so the lengths lie on both sides of
// that room, in turns on one cursor, with line breaks at both ends.
TEST_F(SelectFromPeople, ATextOfAnyLengthIsReadWithItsLineBreaksAsBlanks) {
  ENG_Cursor cursor(*mDb);
  for (const size_t length : {1000, 60, 254, 255, 256, 257, 4000, 255}) {
    const std::string query = "SELECT\rage\nFROM people WHERE name = 'Cy'";
    // The blanks fill up to the length, and the 2 is for the breaks at both ends. The query has 40
    // characters, so lengths below 42 would wrap; the shortest here, 60, gets 18 blanks.
    std::string text = "\n" + query + std::string(length - query.size() - 2, ' ') + "\r";
    ASSERT_EQ(text.size(), length);
    EXPECT_EQ(cursor.SetSQL(text), KRN_Error::None) << length;
    std::ranges::replace(text, '\r', ' ');
    std::ranges::replace(text, '\n', ' ');
    EXPECT_EQ(cursor.GetSQLString(), text) << length;
    EXPECT_EQ(cursor.Execute(), KRN_Error::None) << length;
    EXPECT_EQ(ReadRows(cursor), (Rows{{"40"}, {"20"}})) << length;
  }
}

TEST_F(SelectFromPeople, OrderingByAnUnselectedTableFailsAndKeepsTheRows) {
  ENG_BaseObject& pets = mDb.AddTable("pets", {{"owner", VarChar}, {"legs"}});
  ENG_BaseObject& dogs = mDb.AddTable("dogs", {}, &pets);
  AddRows(dogs, {{"Bo", "4"}, {"Ann", "3"}});
  ENG_Cursor cursor(*mDb);
  cursor.SetSQL("SELECT name FROM people, dogs WHERE name = owner ORDER BY legs");
  EXPECT_EQ(cursor.Execute(), KRN_Error::OrderByFieldNotSelected);
  EXPECT_EQ(Sorted(ReadRows(cursor)), (Rows{{"Ann"}, {"Bo"}}));

  // An index that lists the whole table in order saves the sort, but not the check.
  EXPECT_EQ(mDb.Select("SELECT name FROM people ORDER BY age").size(), 4u);
  ASSERT_TRUE(FieldOf(mDb["people"], "age").IsIndexed());
  EXPECT_EQ(mDb.ErrorOf("SELECT legs FROM dogs, people WHERE name = owner ORDER BY age"),
            KRN_Error::OrderByFieldNotSelected);

  // A query over dogs also uses pets, from which it inherits, but one over pets does not use dogs.
  EXPECT_TRUE(cursor.UsesTable(dogs) && cursor.UsesTable(pets));
  EXPECT_FALSE(mDb.Open("SELECT legs FROM pets")->UsesTable(dogs));
  EXPECT_EQ(mDb->GetCursors().size(), 1u);
}

TEST(Select, EvaluatesLongChainsAndTheDeepestNesting) {
  TestQueries db;
  AddRows(db.AddTable("t", {{"a"}}), {{"1"}, {"2"}, {"5000"}});
  std::string chain = "a = 2";
  // Lists 2 to 4999, so NOT leaves 1 and 5000.
  for (int i = 3; i < 5000; ++i) chain += " OR a = " + std::to_string(i);
  EXPECT_EQ(db.Select("SELECT a FROM t WHERE NOT (" + chain + ")"), (Rows{{"1"}, {"5000"}}));

  std::string nested;
  // For 1 the first test decides, and for 2 both tests fail at the outermost level. Only 5000
  // passes a > 2 each time and depends on all 1000 levels down to a > 0.
  for (int i = 0; i < 1000; ++i) nested += "a = 1 OR a > 2 AND (";
  nested += "a > 0" + std::string(1000, ')');
  EXPECT_EQ(db.Select("SELECT a FROM t WHERE " + nested), (Rows{{"1"}, {"5000"}}));
}

}  // namespace
}  // namespace korrindel
