/*
 * Exercises fields computed from formulas, from the conversion of a single operand up to indexes
 * that must follow random changes. The fixture builds one indexed table, adds stored and method
 * fields to it by name, and reads results back as text, mostly through a mirror of a freshly added
 * field. Several tests compute a record both while the table stands on it and while it stands
 * elsewhere, since operands then come from the fields' current values or from storage. Others
 * check formulas that reach themselves, very deep ones, and edits that are not yet stored.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "fields/binary/binary_fields.h"
#include "fields/expression.h"
#include "fields/field_factory.h"
#include "index/table/indexed_table.h"
#include "kernel/sets/bit_set.h"
#include "sql/formula/field_operands.h"
#include "sql/formula/method_compiler.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/sql/formula/test_scope.h"

namespace korrindel {
namespace {

using enum KRN_FieldType;

// An indexed table of Nullable fields, whose values go in and out as text.
class MethodFields : public testing::Test {
 protected:
  // The compiler is registered before a test can give a field its formula.
  MethodFields() { ENG_RegisterFormulaCompiler(); }

  KRN_BaseField& Field(std::string_view name) const { return mTable.Get(name); }

  KRN_BaseField& Add(std::string_view name, KRN_FieldType type, std::string_view formula = {}) {
    std::unique_ptr<KRN_BaseField> field = KRN_CreateField(name, type);
    if (!formula.empty()) field->SetMethod(formula, false, false);
    field->SetFlags(KRN_FieldFlags::Nullable, false);
    return mTable.Add(std::move(field));
  }

  // The text NULL stands for a null here, so it cannot be stored as a value by this method.
  void Set(std::string_view name, std::string_view value) {
    if (value != "NULL") return Field(name).SetString(value);
    Field(name).SetBlank();
    // The blank is marked as a change by hand, so that it counts as an edit just as a new text
    // does.
    Field(name).SetChangedFlag(true);
  }

  RecID AddRecord(const std::map<std::string_view, std::string>& values) {
    // Fields that the map does not name stay blank, so an empty map adds a record of nulls.
    mTable->BlankAllFields();
    for (const auto& [name, value] : values) Set(name, value);
    return mTable->AddRecord();
  }

  std::string Value(std::string_view name) const {
    return Field(name).GetValueAsString().value_or("NULL");
  }

  // What a method field of that type and formula gives for a record, through a mirror as a cursor
  // would.
  std::string Compute(KRN_FieldType type, std::string_view formula, RecID record = 1) {
    // Each call adds one more field to the table and clones it. The field count makes the name
    // unique, so a test can compute many formulas in a row.
    const std::unique_ptr<KRN_BaseField> mirror =
        KRN_CloneField(Add("m" + std::to_string(mTable->GetFieldCount()), type, formula));
    mirror->LoadRecord(record);
    return mirror->GetValueAsString().value_or("NULL");
  }

  // Checks each formula for record 1, both while the table stands on it and while it does not.
  void ExpectValues(KRN_FieldType type, std::initializer_list<test::TextCase> cases) {
    // Needs a second record, which is why the tests that come here add an empty one. With the
    // table on record 2, the values of record 1 cannot come from the fields' current contents.
    for (const RecID current : {1, 2}) {
      for (const test::TextCase& each : cases) {
        ASSERT_TRUE(mTable->GoToRecord(current));
        EXPECT_EQ(Compute(type, each.formula), each.expected) << each.formula << " at " << current;
      }
    }
  }

  std::vector<RecID> Find(std::string_view name, std::string_view value) const {
    return test::RecordsOf(*Field(name).FindRangeByText(KRN_TextBounds::Exactly(value)));
  }

  test::TestTable mTable{{.make = test::MakeTable<KRN_IndexedTable>}};
};

// One record holds a value of each type and a second one holds nulls. Integers that are too wide
// keep their low bits: 4000000000 - 4294967296 = -294967296, and 4294967297 becomes 1. A Double is
// held at the limits instead. Texts and dates give their leading number, so 12/31/1999 reads as
// 12, and only the 64-bit domain understands the prefix of 0x10.
TEST_F(MethodFields, OperandsOfEveryTypeConvertToEveryDomain) {
  struct Case {
    KRN_FieldType type;
    std::string_view text;
    int32_t asLong;
    int64_t asLLong;
    double asDouble;
  };
  const Case cases[] = {
      {Boolean, "1", 1, 1, 1},
      {Byte, "200", 200, 200, 200},
      {Short, "-5", -5, -5, -5},
      {UShort, "65535", 65535, 65535, 65535},
      {Medium, "-70000", -70000, -70000, -70000},
      {UMedium, "16777215", 16777215, 16777215, 16777215},
      {Long, "-5", -5, -5, -5},
      {ULong, "4000000000", -294967296, 4'000'000'000, 4e9},
      {LLong, "4294967297", 1, 4'294'967'297, 4294967297.0},
      {ULLong, "9223372036854775808", 0, INT64_MIN, 0x1p63},
      {Float, "2.5", 2, 2, 2.5},
      {Double, "-1E+30", INT32_MIN, INT64_MIN, -1e30},
      {String, "0x10", 0, 16, 0},
      {VarChar, "42.5abc", 42, 42, 42.5},
      {Text, "-7 up", -7, -7, -7},
      {Date, "12/31/1999", 12, 12, 12},
      {Time, "23:59:58", 23, 23, 23},
      {DateTime, "11/30/1999 23:59:58", 11, 11, 11},
  };
  // Each field is named after its type, by which the second loop finds it again.
  for (const Case& each : cases) Add(KRN_GetTypeName(each.type), each.type).SetString(each.text);
  mTable->AddRecord();
  AddRecord({});

  for (const Case& each : cases) {
    KRN_BaseField& field = Field(KRN_GetTypeName(each.type));
    const ENG_ItemPtr operand = ENG_MakeFieldItem(field);
    for (const RecID current : {1, 2}) {
      SCOPED_TRACE(field.GetName() + " at " + std::to_string(current));
      mTable->GoToRecord(current);
      std::string text;
      EXPECT_EQ(operand->GetLong(1), each.asLong);
      EXPECT_EQ(operand->GetLLong(1), each.asLLong);
      EXPECT_EQ(operand->GetDouble(1), each.asDouble);
      EXPECT_TRUE(operand->GetText({1}, text));
      EXPECT_EQ(text, each.text);
      // The bound may exceed the length of the text but must never fall short of it.
      EXPECT_GE(operand->GetLengthBound(1), text.size());

      if (each.type == Boolean) continue;  // never null
      EXPECT_EQ(operand->GetLong(2), std::nullopt);
      EXPECT_FALSE(operand->GetText({2, ENG_TextForm::String}, text));
      // In the Buffer form a null Text still counts as an empty text, while the other types report
      // a null.
      EXPECT_EQ(operand->GetText({2, ENG_TextForm::Buffer}, text), each.type == Text);
      EXPECT_EQ(text, "");
    }
  }
  // A BLOB cannot be an operand, which shows as a null pointer and not as an error.
  EXPECT_EQ(ENG_MakeFieldItem(Add("blob", BLOB)), nullptr);
  EXPECT_EQ(ENG_MakeFieldItem(*KRN_CreateField("RecID", ID))->GetResultType(),
            ENG_ItemType::Integer);
}

// The same formula gives different values by the type of its field. In a Long, 0.9 is cut to 0
// before the product, so price * 0.9 is 0, while a Double gets 90. The shift count 33 wraps to 1
// in 32 bits and gives 2, but stays 33 in 64 bits. A formula that cannot be compiled, with an
// unknown name or too few arguments, reads as null.
TEST_F(MethodFields, TheFieldsTypeChoosesTheDomain) {
  Add("price", Double);
  Add("data", VarBinary);
  mTable.Get<BF_VarBinary>("data").SetData(AsBytes("12"));
  Set("price", "100");
  mTable->AddRecord();
  AddRecord({});

  ExpectValues(Long, {{"price * 0.9", "0"}, {"1 << 33", "2"}, {"data + 1", "13"}});
  ExpectValues(LLong, {{"1 << 33", "8589934592"}});
  ExpectValues(Double, {{"PRICE * 0.9", "90"}, {"nosuch + 1", "NULL"}, {"LEFT(price)", "NULL"}});
  // The low byte of 256 is zero, so this fails if the number is cut to a byte before it is tested.
  ExpectValues(Boolean, {{"256", "1"}});
  // A String holds 20 characters here, and the repeated text is cut to that length.
  ExpectValues(String, {{"REPEAT(price, 99)", "10010010010010010010"}, {"data", "12"}});
  ExpectValues(Date, {{"FROM_DAYS(730485 + price)", "04/10/2000"}});
  ExpectValues(Time, {{"SEC_TO_TIME(price)", "00:01:40"}});
  ExpectValues(FixedBinary, {{"LEFT(price, 2)", "31 30"}});
  ExpectValues(Text,
               {{"INSERT(price, 2, 1, '.')", "1.00"}, {"data", "31 32"}, {"1 + nosuch", "NULL"}});
}

// Comparisons must not go through the domain of the result. As a Long, wide would be 0 and equal
// to zero; in 64 bits, top and minus have the same bits. Dates are ordered by time and not by
// their text, where '1/1/2000' would come before 12/31/1999. Equality with a text does compare
// texts, so 01/01/2000 differs from '1/1/2000'.
TEST_F(MethodFields, IntegersAndDatesCompareByValue) {
  const std::tuple<std::string_view, KRN_FieldType, std::string> columns[] = {
      {"zero", Long, "0"},
      {"minus", LLong, "-1"},
      {"wide", LLong, "4294967296"},
      {"big", ULong, "3000000000"},
      {"top", ULLong, "18446744073709551615"},
      {"old", Date, "12/31/1999"},
      {"new", Date, "01/01/2000"},
      {"bc", Date, "-01/01/0500"},
      {"noon", DateTime, "12/31/1999 12:00:00"},
      {"clock", Time, "23:59:59"},
      {"note", Text, "abc"},
      {"none", Text, "NULL"}};
  std::map<std::string_view, std::string> values;
  for (const auto& [name, type, value] : columns) {
    Add(name, type);
    values[name] = value;
  }
  AddRecord(values);
  // Record 2 is all null and gives ExpectValues a place to stand away from record 1.
  AddRecord({});
  // These two are methods themselves, so the formulas below also read computed operands.
  Add("next", Date, "FROM_DAYS(TO_DAYS(new) + 1)");
  Add("loud", Text, "UPPER(note)");

  ExpectValues(Long, {{"wide = zero", "0"},      {"big > zero", "1"},
                      {"top > wide", "1"},       {"top = minus", "0"},
                      {"old < new", "1"},        {"bc < old", "1"},
                      {"'1/1/2000' > old", "1"}, {"noon < '1/1/2000 0:0:0'", "1"},
                      {"new = '1/1/2000'", "0"}, {"old > next", "0"},
                      {"note = 'abc'", "1"},     {"none = ''", "NULL"},
                      {"note IS NULL", "0"},     {"none IS NULL", "1"},
                      {"loud IS NULL", "0"},     {"LENGTH(loud)", "3"},
                      {"LENGTH(none)", "0"},     {"YEAR(bc)", "-500"},
                      {"DAYOFMONTH(next)", "2"}, {"HOUR(noon)", "12"},
                      {"MONTH(noon)", "12"},     {"TIME_TO_SEC(clock)", "86399"},
                      {"YEAR(clock)", "NULL"},   {"HOUR(old)", "NULL"}});
  EXPECT_EQ(Compute(Long, "YEAR(old)", 2), "NULL");

  // Texts in formulas follow the date order of the database: '2/1/2000' is now 2 January, so its
  // month is 1 and it comes after 31/12/1999.
  mTable.GetDataBase().SetDateFormat(KRN_DateOrder::DayMonthYear);
  ExpectValues(String,
               {{"old", "31/12/1999"}, {"old < '2/1/2000'", "1"}, {"MONTH('2/1/2000')", "1"}});
}

// The table stands on record 2 with edits that are not stored. Asking for record 2 or for no
// record gives the edited values, asking for record 1 reads storage, and a search still finds
// record 2 by its stored values until the update.
TEST_F(MethodFields, OtherRecordsAreComputedWithoutTouchingEdits) {
  Add("name", VarChar);
  Add("note", Text);
  Add("born", Date);
  Add("upper", String, "UPPER(name)");
  KRN_Expression& all = *Add("all", Text, "CONCAT(upper, note, YEAR(born))").GetExpression();
  AddRecord({{"name", "ann"}, {"note", "-1-"}, {"born", "1/1/1990"}});
  AddRecord({{"name", "bob"}, {"note", "-2-"}, {"born", "1/1/1980"}});
  // Adding the record has taken up its values, so nothing counts as changed yet.
  EXPECT_FALSE(all.IsChanged());

  Set("name", "eve");
  // The change is seen through upper, as the formula does not name the edited field itself.
  EXPECT_TRUE(all.IsChanged());
  Set("note", "-edited-");
  EXPECT_EQ(all.GetString(1, 100), "ANN-1-1990");
  // The bound adds 20 for the String, 3 for the stored note of record 1 and 32 for the number. The
  // note being edited, which is longer, must not count.
  EXPECT_EQ(all.GetLengthBound(1), 20u + 3 + 32);
  EXPECT_EQ(all.GetString(2, 100), "EVE-edited-1980");
  EXPECT_EQ(all.GetString(kNoRecord, 100), "EVE-edited-1980");
  EXPECT_EQ(Find("all", "BOB-2-1980"), std::vector<RecID>{2});

  mTable->UpdateRecord();
  EXPECT_EQ(Find("all", "EVE-edited-1980"), std::vector<RecID>{2});
  EXPECT_EQ(Find("all", "BOB-2-1980"), std::vector<RecID>{});
}

// A formula may reach its own field directly or by way of b. The inner reading then gives null and
// does not recurse, so a + 1 is null while IFNULL(a, x) falls back to x and gives 5.
TEST_F(MethodFields, AFormulaThatReachesItselfReadsNull) {
  Add("x", Long);
  Add("a", Long, "1");
  Add("b", Text, "CONCAT(a, x)");
  AddRecord({{"x", "5"}});
  for (const test::TextCase& each :
       {test::TextCase{"a + 1", "NULL"}, {"b + 1", "NULL"}, {"IFNULL(a, x)", "5"}}) {
    Field("a").SetMethod(each.formula, true, true);
    EXPECT_EQ(Value("a"), each.expected) << each.formula;
    KRN_Expression& formula = *Field("a").GetExpression();
    // Asking for changes and for dependencies walks the same cycle, and has to end as well.
    EXPECT_FALSE(formula.IsChanged());
    EXPECT_TRUE(formula.DependsOnField(Field("a")));
  }
  Field("b").SetMethod("CONCAT(b, 'x')", true, true);
  EXPECT_EQ(Value("b"), "NULL");
  // Only the 'x' counts, as the formula's own field adds nothing to its bound.
  EXPECT_EQ(Field("b").GetExpression()->GetLengthBound(1), 1u);
  // The old formula read x. The new one does not, so the dependency must be gone.
  EXPECT_FALSE(Field("b").GetExpression()->DependsOnField(Field("x")));
}

// Each formula puts 1000 minus signs before the field that precedes it. Their number is even, so
// the value stays 1 wherever it can be computed. By f100 some 100,000 operators are nested across
// the chain, and the result must be null instead of a stack overflow.
TEST_F(MethodFields, AChainOfDeepFormulasEndsInNullBeforeTheStackDoes) {
  Add("f0", Double, "1");
  for (int i = 1; i <= 100; ++i) {
    Add("f" + std::to_string(i), Double, std::string(1000, '-') + "f" + std::to_string(i - 1));
  }
  EXPECT_EQ(Value("f3"), "1");
  EXPECT_EQ(Value("f100"), "NULL");
}

TEST_F(MethodFields, AStringFieldCanBeDecipheredByAnotherOfItsLength) {
  Add("clear", String);
  Add("hidden", String, "ENCODE(clear, 'secret')");
  Add("shown", String, "DECODE(hidden, 'secret')");
  AddRecord({{"clear", "hello"}});
  // The five letters become 16 characters, which fit into the field, so nothing is lost before
  // DECODE reads them back.
  EXPECT_EQ(Value("hidden").size(), 16u);
  EXPECT_EQ(Value("shown"), "hello");
}

// For the empty record, name is null, so the condition and the whole IF are null. Since shown is
// not Nullable, quoted reads it as an empty text and gives <>, where a null operand would have
// made CONCAT null.
TEST_F(MethodFields, TheNullOfAMethodThatIsNotNullableIsAnEmptyOperand) {
  Add("name", String);
  Add("shown", String, "IF(name <> '', name, '')").ClearFlags(KRN_FieldFlags::Nullable, true);
  Add("quoted", String, "CONCAT('<', shown, '>')");
  AddRecord({{"name", "ann"}});
  EXPECT_EQ(Value("quoted"), "<ann>");
  AddRecord({});
  EXPECT_EQ(Value("quoted"), "<>");
}

// Random adds, updates and deletes are applied to the table and to a map of rows, and searches
// must agree with the map. The indexes depend on the stored fields partly through scaled, so
// changing the formula of scaled must renew the index of total.
TEST_F(MethodFields, IndexesFollowRecordsAndFormulasAcrossAReopen) {
  struct Row {
    std::optional<int> amount;
    std::optional<int> year;
    std::string code;
  };
  Add("amount", Medium);
  Add("day", Date);
  Add("code", String);
  Add("note", Text);
  Add("scaled", Long, "amount * 2");
  Add("total", Long, "scaled + YEAR(day)").SetFlags(KRN_FieldFlags::Indexed, true);
  Add("key", VarChar, "CONCAT(UPPER(code), note)").SetFlags(KRN_FieldFlags::Unique, true);

  std::map<RecID, Row> rows;
  int factor = 2;
  const auto expectIndexesMatch = [&] {
    std::map<int, std::vector<RecID>> totals;
    for (const auto& [record, row] : rows) {
      // Null totals are left out, as the searches below look for numbers only.
      if (row.amount && row.year) totals[*row.amount * factor + *row.year].push_back(record);
      EXPECT_EQ(Find("key", "K" + row.code + "!"), std::vector<RecID>{record});
    }
    // Totals lie between 1997 - 9 and 2003 + 9 even with factor 3, so the range covers them. A
    // total that no row has must find nothing, which shows entries left behind by old values.
    for (int total = 1980; total < 2020; ++total) {
      EXPECT_EQ(Find("total", std::to_string(total)), totals[total]) << total;
    }
  };

  // The fixed seed makes each run take the same steps.
  std::mt19937 random(8);
  const auto change = [&](int steps) {
    for (; steps > 0; --steps) {
      // One value in five is null; the others are low to low + 6.
      const auto maybe = [&](int low) {
        return random() % 5 == 0 ? std::nullopt : std::optional<int>(low + random() % 7);
      };
      // With only 150 codes, repeats are common enough to try the unique index.
      const Row row{maybe(-3), maybe(1997), std::to_string(random() % 150)};
      const bool adding = rows.empty() || random() % 2 == 0;
      RecID record =
          adding ? kNoRecord
                 : std::next(rows.begin(), static_cast<ptrdiff_t>(random() % rows.size()))->first;
      if (!adding) mTable->GoToRecord(record);
      if (!adding && random() % 4 == 0) {
        mTable->DeleteRecord();
        rows.erase(record);
        continue;
      }

      Set("amount", row.amount ? std::to_string(*row.amount) : "NULL");
      Set("day", row.year ? "1/1/" + std::to_string(*row.year) : "NULL");
      Set("code", "k" + row.code);
      Set("note", "!");
      // The record being updated may keep its own code. For a new one, record is kNoRecord, so no
      // row is left out.
      const bool taken = std::any_of(rows.begin(), rows.end(), [&](const auto& other) {
        return other.first != record && other.second.code == row.code;
      });
      // A refused step leaves the model as it was. The values it leaves in the fields do no harm,
      // as the next step sets all four or moves to another record first.
      ASSERT_EQ(test::ErrorOf(
                    [&] { adding ? void(record = mTable->AddRecord()) : mTable->UpdateRecord(); }),
                taken ? KRN_Error::FieldIsUnique : KRN_Error::None);
      if (!taken) rows[record] = row;
    }
  };

  change(200);
  expectIndexesMatch();
  // Only scaled gets a new formula. No stored value changes, yet the entries of total must.
  Field("scaled").SetMethod("amount * 3", true, true);
  factor = 3;
  change(50);
  expectIndexesMatch();
  // The changed formula and the indexes must both come back from storage, with factor still 3.
  mTable.Reopen();
  change(50);
  expectIndexesMatch();
}

}  // namespace
}  // namespace korrindel
