/*
 * Checks that fields computed by a formula keep the right values, and their indexes the right
 * order, while the tables under them change. Each test adds tables to an engine, changes a field,
 * a row or a formula, and then reads rows back or asks an index for record numbers. Child tables
 * extend a parent, so their rows list the parent's columns first and a change to the parent has to
 * reach formulas and indexes of the child. Several tests reopen the database to check that the
 * result was stored as well.
 */
#include <gmock/gmock.h>

#include "fields/text/string_field.h"
#include "index/formula/apply_formula.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"
#include "sql/formula/method_compiler.h"
#include "tests/engine/engine_fixture.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using testing::ElementsAre;

class BaseObjectFormulas : public testing::Test {
 protected:
  // The compiler is registered before a test body adds its first table, since the tables here
  // carry formulas.
  BaseObjectFormulas() { ENG_RegisterFormulaCompiler(); }

  TestEngine db;
};

TEST_F(BaseObjectFormulas, FollowAFieldThatIsResizedRetypedAndDeleted) {
  ENG_BaseObject& table = db.AddTable("t", {{"s", String, {}, {.size = 3}},
                                            {"twice", Text, {}, {.methodText = "CONCAT(s, s)"}},
                                            {"next", Long, {}, {.methodText = "RecID + 1"}}});
  ENG_BaseObject& child = db.AddTable("child", {}, &table);
  AddRow(child, {"123"});
  EXPECT_EQ(ReadRows(child), (Rows{{"123", "123123", "2"}}));

  // The new text of 7 bytes doubles to 14, so the formula's result has to grow along with the
  // field that it reads.
  FieldOf<BF_STRING>(table, "s").SetMaxLength(10, /*store=*/true);
  AddRow(child, {"1234567"});
  const Rows rows = {{"123", "123123", "2"}, {"1234567", "12345671234567", "3"}};
  EXPECT_EQ(ReadRows(child), rows);
  // Both texts are whole numbers that a Long holds, so the rows must read the same after the
  // change of type.
  table.ChangeFieldType(FieldOf(table, "s"), Long);
  EXPECT_EQ(ReadRows(child), rows);

  // Only the formula that reads s turns null. The one over RecID keeps its values, also once the
  // database is opened again.
  table.DeleteField(FieldOf(table, "s"));
  db.Reopen();
  EXPECT_EQ(ReadRows(db["child"]), (Rows{{kNull, "2"}, {kNull, "3"}}));
}

TEST_F(BaseObjectFormulas, KeepTheirIndexesWhenATypeOrLengthChangesTheValuesThatTheyRead) {
  constexpr KRN_FieldFlags kIndexed = KRN_FieldFlags::Indexed | KRN_FieldFlags::Nullable;
  ENG_BaseObject& table =
      db.AddTable("t", {{"d", Double},
                        {"s", String, {}, {.size = 10}},
                        {"m", Double, kIndexed, {.methodText = "d * 10 + LENGTH(s)"}}});
  // The indexed values are 2.5 * 10 + 8 = 33 and 7 * 10 + 2 = 72.
  AddRows(table, {{"2.5", "abcdefgh"}, {"7", "ab"}});
  const auto findM = [&](ENG_BaseObject& in, double value) {
    // The key of a Double is the address of the value, whereas a Long is passed as a key by
    // KRN_AsKey.
    return RecordsOf(*FieldOf(in, "m").FindValue(reinterpret_cast<KRN_Key>(&value)));
  };
  EXPECT_THAT(findM(table, 33), ElementsAre(1));

  table.ChangeFieldType(FieldOf(table, "d"), Long);
  const std::string d = ReadRows(table).front().front();
  // Rounding 2.5 either way is accepted, and what follows is worked out from the digit found: 28
  // for 2, or 38 for 3.
  ASSERT_TRUE(d == "2" || d == "3") << d;
  const double first = std::stod(d) * 10 + 8;
  // The old key has to leave the index, not just the new one enter it.
  EXPECT_THAT(findM(table, 33), ElementsAre());
  EXPECT_THAT(findM(table, first), ElementsAre(1));

  // The first text is cut to "abc", so its length and with it the sum fall by 5. "ab" fits, which
  // leaves record 2 at 72.
  FieldOf<BF_STRING>(table, "s").SetMaxLength(3, /*store=*/true);
  EXPECT_THAT(findM(table, first), ElementsAre());
  EXPECT_THAT(findM(table, first - 5), ElementsAre(1));
  db.Reopen();
  EXPECT_THAT(findM(db["t"], first - 5), ElementsAre(1));
  EXPECT_THAT(findM(db["t"], 72), ElementsAre(2));
}

TEST_F(BaseObjectFormulas, WriteNoMoreThanAStringMethodHolds) {
  const auto method = [](std::string name, uint32_t size, std::string formula) {
    return Column{std::move(name),
                  String,
                  KRN_FieldFlags::None,
                  {.size = size, .methodText = std::move(formula)}};
  };
  // Each size is smaller than some result: 123456 + 1 is cut to "123", and 8 bytes repeated 40000
  // times would make 320000. The row with a null checks that null passes through, except in 1 / 3,
  // which doesn't read a.
  ENG_BaseObject& table =
      db.AddTable("t", {{"a", Long, KRN_FieldFlags::Nullable},
                        method("third", 5, "1 / 3"),
                        method("left", 5, "LEFT(a, 2)"),
                        method("same", 1, "a"),
                        method("none", 3, "a + 1"),
                        method("empty", 3, "IF(a, 'x', a)"),
                        method("full", 65535, "REPEAT(CONCAT(a, 'bc'), 40000)")});
  AddRows(table, {{"123456"}, {kNull}});
  Rows rows = ReadRows(table);
  std::string full = std::move(rows[0].back());
  EXPECT_EQ(full.size(), 65535u);
  // 65535 is 8191 * 8 + 7, so the text ends seven bytes into a copy of "123456bc", after the "bc"
  // of the copy before.
  EXPECT_EQ(full.substr(full.size() - 9), "bc123456b");
  rows[0].pop_back();
  EXPECT_EQ(rows, (Rows{{"123456", "0.333", "12", "1", "123", "x"},
                        {kNull, "0.333", kNull, kNull, kNull, kNull, kNull}}));
}

TEST_F(BaseObjectFormulas, ReadDatesByTheSettingsOfTheirOwnDatabase) {
  const std::vector<Column> columns = {
      {"day", Date},
      {"month", Long, {}, {.methodText = "MONTH('2/1/2000') * 10 + MONTH(day)"}},
      {"next", Date, {}, {.methodText = "FROM_DAYS(TO_DAYS(day) + 1)"}}};
  // Only this database reads the day first. Its '2/1/2000' is in January and its '3/4/2000' in
  // April, giving 1 * 10 + 4 = 14; the other reads February and March, giving 23.
  db->SetDateFormat(KRN_DateOrder::DayMonthYear);
  ENG_BaseObject& ours = db.AddTable("ours", columns);
  TestEngine other;
  ENG_BaseObject& theirs = other.AddTable("theirs", columns);
  AddRow(ours, {"3/4/2000"});
  AddRow(theirs, {"3/4/2000"});
  // The two are read in turn, twice, so that settings left over from the other database would
  // show.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ReadRows(theirs), (Rows{{"03/04/2000", "23", "03/05/2000"}}));
    EXPECT_EQ(ReadRows(ours), (Rows{{"03/04/2000", "14", "04/04/2000"}}));
  }
}

TEST_F(BaseObjectFormulas, ReadAnInheritedFieldFromTheRowThatTheRecordExtends) {
  ENG_BaseObject& parent = db.AddTable("parent", {{"a"}});
  ENG_BaseObject& child = db.AddTable(
      "child", {{"b"}, {"total", Long, KRN_FieldFlags::Indexed, {.methodText = "a + b"}}}, &parent);
  const auto order = [&] { return RecordsOf(*FieldOf(child, "total").FindRangeSorted({})); };
  // This parent row belongs to no child record, so child record 1 extends parent row 2. A formula
  // that looked up the parent by the child's own number would read 900.
  AddRow(parent, {"900"});
  AddRows(child, {{"20", "1"}, {"10", "2"}});
  EXPECT_EQ(ReadRows(child), (Rows{{"20", "1", "21"}, {"10", "2", "12"}}));
  EXPECT_THAT(order(), ElementsAre(2, 1));

  // The change falls on child record 2, whose total becomes 30 + 2 = 32, above the 21 of record 1.
  SetCell(FieldOf(child, "a"), "30");
  child.UpdateRecord();
  EXPECT_THAT(order(), ElementsAre(1, 2));

  // Parent row 2 is the one under child record 1, whose total rises to 40 + 1 = 41. The child's
  // index must follow although only the parent is updated.
  ASSERT_TRUE(parent.GoToRecord(2));
  SetCell(FieldOf(parent, "a"), "40");
  parent.UpdateRecord();
  EXPECT_THAT(order(), ElementsAre(2, 1));

  KRN_BaseField& a = FieldOf(parent, "a");
  // Once all rows share one value of a, b alone decides the order, 1 before 2.
  KRN_ApplyFormula(a, std::make_unique<KRN_ReplaceFormula>(a), parent.GetAllRecords()).Run();
  EXPECT_THAT(order(), ElementsAre(1, 2));
}

TEST_F(BaseObjectFormulas, AreAllRecompiledBeforeTheFirstErrorIsRaised) {
  ENG_BaseObject& parent = db.AddTable("parent", {{"a"},
                                                  {"base", Long, {}, {.methodText = "a + 1"}},
                                                  {"test", Long, {}, {.methodText = "base = 2"}},
                                                  {"more", Long, {}, {.methodText = "base + 1"}}});
  ENG_BaseObject& child =
      db.AddTable("child", {{"own", Long, {}, {.methodText = "base"}}}, &parent);
  AddRow(child, {"1"});
  // As a String, base still reads "2", so the formulas over it, and the child's formula over the
  // inherited field, keep their results.
  parent.ChangeFieldType(FieldOf(parent, "base"), String);
  EXPECT_EQ(ReadRows(child), (Rows{{"1", "2", "1", "3", "2"}}));

  // The error comes only after the deletion has taken effect: the column is gone, and the three
  // formulas that read base are null, the child's included.
  EXPECT_ERROR(KRN_Error::SyntaxError, parent.DeleteField(FieldOf(parent, "base")));
  EXPECT_EQ(ReadRows(child), (Rows{{"1", kNull, kNull, kNull}}));
}

TEST_F(BaseObjectFormulas, ANewFieldThatClosesACycleMakesItNull) {
  constexpr KRN_FieldFlags kFlags = KRN_FieldFlags::Indexed | KRN_FieldFlags::Nullable;
  ENG_BaseObject& table = db.AddTable("t", {{"x"}, {"a", Long, kFlags, {.methodText = "b + x"}}});
  AddRow(table, {"1"});
  // a already names b, so this field makes each depend on the other, and neither has a value.
  AddColumn(table, {"b", Long, kFlags, {.methodText = "a + 1"}});
  EXPECT_EQ(ReadRows(table), (Rows{{"1", kNull, kNull}}));

  // This breaks the cycle: b is 1 + 1 = 2 and a is 2 + 1 = 3, which the index of a must find
  // although only b was given a new formula.
  FieldOf(table, "b").SetMethod("x + 1", /*store=*/true, /*compile=*/true);
  EXPECT_THAT(RecordsOf(*FieldOf(table, "a").FindValue(KRN_AsKey(3))), ElementsAre(1));
}

TEST_F(BaseObjectFormulas, AnInheritedOneDoesNotSeeTheFieldsOfTheChild) {
  ENG_BaseObject& parent = db.AddTable("parent", {{"m", Long, {}, {.methodText = "b + 1"}}});
  ENG_BaseObject& child = db.AddTable("child", {{"b"}}, &parent);
  AddRow(child, {"5"});
  // Opening the database again compiles the formula anew, and even then m must not pick up the b
  // of the child.
  db.Reopen();
  EXPECT_EQ(ReadRows(db["child"]), (Rows{{kNull, "5"}}));
}

TEST_F(BaseObjectFormulas, FindNothingInARowThatIsGone) {
  ENG_BaseObject& parent = db.AddTable("parent", {{"a"}});
  constexpr KRN_FieldFlags kFlags = KRN_FieldFlags::Indexed | KRN_FieldFlags::Nullable;
  ENG_BaseObject& child = db.AddTable("child", {{"m", Long, kFlags, {.methodText = "a"}}}, &parent);
  const auto order = [&] { return RecordsOf(*FieldOf(child, "m").FindRangeSorted({})); };
  AddRows(child, {{"20"}, {"10"}});
  EXPECT_THAT(order(), ElementsAre(2, 1));

  parent.FirstRecord();
  // Deleting the parent row takes child record 1 out of the results, with no deletion made in the
  // child itself.
  parent.DeleteRecord();
  EXPECT_THAT(order(), ElementsAre(2));
  // Child record 1 is found again, now after record 2, as its value is the 30 of the new parent
  // row.
  AddRow(parent, {"30"});
  EXPECT_THAT(order(), ElementsAre(2, 1));
  parent.DeleteAllRecords();
  EXPECT_THAT(order(), ElementsAre());
}

}  // namespace
}  // namespace korrindel
