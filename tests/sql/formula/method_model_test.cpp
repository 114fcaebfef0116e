// Indexed methods of a parent and its child, under random changes to records and fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "fields/text/string_field.h"
#include "kernel/sets/bit_set.h"
#include "sql/formula/method_compiler.h"
#include "tests/engine/link/link_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using Number = std::optional<int32_t>;

constexpr KRN_FieldFlags kNullable = KRN_FieldFlags::Nullable;
constexpr KRN_FieldFlags kIndexed = kNullable | KRN_FieldFlags::Indexed;
constexpr KRN_FieldFlags kUnique = kIndexed | KRN_FieldFlags::Unique;

// A row of the parent, with that of the child which extends it. A text is known by its length, and
// a date by its year.
struct Entry {
  // Keyed by the names used in the model: the number under "qty" stays there when the field is
  // renamed.
  std::map<std::string, Number> cells;
  // Stays kNoRecord for a row that was added to the parent alone.
  RecID childRecord = kNoRecord;
};

Number Sum(Number a, Number b) { return a && b ? Number(*a + *b) : std::nullopt; }

// A name of 3 becomes "xxx", and a born of 1992 becomes "01/01/1992".
std::string ToCell(const std::string& field, Number value) {
  if (!value) return kNull;
  if (field == "name" || field == "note") return std::string(static_cast<size_t>(*value), 'x');
  return (field == "born" ? "01/01/" : "") + std::to_string(*value);
}

class MethodModel : public testing::TestWithParam<uint32_t> {
 protected:
  MethodModel() {
    ENG_RegisterFormulaCompiler();
    // Pointers are drawn from 1 to 5, so each of them has a record to point to.
    AddBlankRecords(db.AddTable("target"), 9);
    // The column chained comes before the fields that it reads, so formulas must not rely on the
    // order of columns.
    db.AddTable("parent", {{"chained", Long, kIndexed, {.methodText = "scaled + YEAR(born)"}},
                           {"name", String, kNullable},
                           {"note", Text, kNullable},
                           {"born", Date, kNullable},
                           {"qty", Medium, kNullable},
                           {"scaled", Long, kIndexed, {.methodText = "qty * 2"}},
                           {"size", Long, kIndexed, {.methodText = "LENGTH(note) + RecID"}}});
    db.AddTable("child",
                {{"ptr", ObjectPtr, {}, {.target = &db["target"]}},
                 {"mixed", Long, kIndexed, {.methodText = "scaled + ptr + RecID"}},
                 {"code", Long, kUnique, {.methodText = "LENGTH(name) * 10 + ptr"}}},
                &db["parent"], ENG_InheritanceType::Whole);
    // The tests begin with formulas that were read from storage, not with those just compiled.
    db.Reopen();
  }

  int32_t Draw(int32_t low, int32_t high) {
    return std::uniform_int_distribution(low, high)(mRandom);
  }

  Number DrawValue(const std::string& field) {
    // These are never null. Compute relies on it for name, which it reads without a check.
    if (field == "ptr" || field == "name" || field == "note") return Draw(1, 5);
    if (Draw(0, 4) == 0) return std::nullopt;
    return field == "born" ? Draw(1990, 1994) : Draw(-3, 3);
  }

  // Works out what a method should give, without the formula code. The row is the parent's record
  // number, which size adds, while mixed adds that of the child. With a qty of 3, a factor of 2
  // and a born of 1992, scaled is 6 and chained 1998. The methods mixed and code need an entry
  // with a ptr, since at() throws for a missing cell.
  Number Compute(const std::string& method, RecID row, const Entry& entry) const {
    const auto cell = [&](const char* name) { return entry.cells.at(name); };
    // The formula keeps saying qty, so it has no operand, and is null, while the field bears its
    // other name.
    const Number scaled =
        cell("qty") && mQtyName == "qty" ? Number(*cell("qty") * mFactor) : Number();
    if (method == "scaled") return scaled;
    if (method == "chained") return Sum(scaled, cell("born"));
    if (method == "size") return Sum(cell("note"), row);
    if (method == "mixed") return Sum(scaled, Sum(cell("ptr"), entry.childRecord));
    return Sum(*cell("name") * 10, cell("ptr"));
  }

  KRN_BaseField& Field(ENG_BaseObject& table, const std::string& name) const {
    return FieldOf(table, name == "qty" ? mQtyName : name);
  }

  // Assigns some of the table's fields, or all.
  void Edit(ENG_BaseObject& table, Entry& entry, bool all) {
    for (const std::string name : {"name", "note", "born", "qty", "ptr"}) {
      if ((name == "ptr" && !table.GetParent()) || (!all && Draw(0, 2) != 0)) continue;
      // The cell and the model get the same value in one step, so they cannot drift apart.
      SetCell(Field(table, name), ToCell(name, entry.cells[name] = DrawValue(name)));
    }
  }

  // An entry without a ptr belongs to the parent alone and has no code. The tests before Compute
  // also keep it from looking up a ptr that is not there. The code does not use the row, so 0 will
  // do.
  bool RepeatsACode(RecID row, const Entry& entry) const {
    return entry.cells.contains("ptr") && std::ranges::any_of(mRows, [&](const auto& other) {
             return other.first != row && other.second.childRecord != kNoRecord &&
                    Compute("code", 0, other.second) == Compute("code", 0, entry);
           });
  }

  void Add() {
    ENG_BaseObject& table = db[Draw(0, 2) == 0 ? "parent" : "child"];
    Entry entry;
    table.SetBlank();
    Edit(table, entry, /*all=*/true);
    if (RepeatsACode(kNoRecord, entry)) {
      EXPECT_ERROR(KRN_Error::FieldIsUnique, table.AddRecord());
      return;
    }
    const RecID record = table.AddRecord();
    // The number returned is the child's own. The model is keyed by the parent's, which is taken
    // from the first of the object's tables.
    if (table.GetParent()) entry.childRecord = record;
    mRows[table.GetTables().front()->GetCurrentRecord()] = entry;
  }

  // Moves the parent or the child to a random entry, and edits a copy of that.
  ENG_BaseObject& StartEditing(RecID& row, Entry& entry) {
    std::tie(row, entry) = *std::next(mRows.begin(), Draw(0, std::ssize(mRows) - 1));
    // A row that has a child is edited through the parent half of the time, and the child's
    // indexes must then follow as well.
    const bool asChild = entry.childRecord != kNoRecord && Draw(0, 1) == 0;
    ENG_BaseObject& table = db[asChild ? "child" : "parent"];
    EXPECT_TRUE(table.GoToRecord(asChild ? entry.childRecord : row));
    // Only the copy changes here; the model takes it over once the update is stored.
    Edit(table, entry, /*all=*/false);
    return table;
  }

  void ChangeARecord() {
    RecID row = kNoRecord;
    Entry entry;
    ENG_BaseObject& table = StartEditing(row, entry);
    if (Draw(0, 3) == 0) {
      // The edits just made must be dropped with the record. Deleting through either table removes
      // the whole row, so the model loses the complete entry.
      EXPECT_TRUE(table.DeleteRecord());
      mRows.erase(row);
    } else if (!RepeatsACode(row, entry)) {
      if (Draw(0, 1) == 0) ExpectIndexesAgree();  // which must neither see nor lose the edits
      table.UpdateRecord();
      // Reached only after the update, so the model never holds a row that was refused.
      mRows[row] = entry;
    } else if (table.GetParent()) {
      EXPECT_ERROR(KRN_Error::FieldIsUnique, table.UpdateRecord());
    }
  }

  void ChangeTheSchema() {
    ENG_BaseObject& parent = db["parent"];
    KRN_BaseField& qty = Field(parent, "qty");
    switch (Draw(0, 5)) {
      case 0:
        // A factor of 0 makes all the numbers equal, and a negative one reverses their order.
        mFactor = Draw(-2, 2);
        FieldOf(parent, "scaled").SetMethod("qty * " + std::to_string(mFactor), true, true);
        break;
      case 1:
        // Values lie between -3 and 3, so neither type cuts them.
        parent.ChangeFieldType(qty, qty.GetType() == Medium ? Short : Medium);
        break;
      case 2:
        // Names have at most 5 characters, so even the smallest limit leaves them whole.
        FieldOf<BF_STRING>(parent, "name").SetMaxLength(Draw(5, 30), /*store=*/true);
        break;
      case 3:
        // Renaming takes the operand away from scaled, or gives it back, and the methods built on
        // it must follow.
        qty.SetName(mQtyName = mQtyName == "qty" ? "other" : "qty", /*store=*/true);
        break;
      case 4:
        parent.DeleteField(qty);
        for (auto& [row, entry] : mRows) entry.cells["qty"].reset();
        // With the field gone, scaled and its dependents must be null in the indexes before the
        // column returns.
        ExpectIndexesAgree();
        AddColumn(parent, {mQtyName, Medium, kNullable});
        for (auto& [row, entry] : mRows) {
          parent.GoToRecord(row);
          // The field is looked up anew, as qty refers to the one that was deleted.
          SetCell(Field(parent, "qty"), ToCell("qty", entry.cells["qty"] = DrawValue("qty")));
          parent.UpdateRecord();
        }
        break;
      default:
        db.Reopen();
    }
  }

  void ExpectIndexAgrees(ENG_BaseObject& table, const std::string& method) {
    SCOPED_TRACE(method);
    // The set sorts by value and then by record number. An empty optional is less than any number,
    // so nulls come first, as they must in the sorted result.
    std::set<std::pair<Number, RecID>> expected;
    for (const auto& [row, entry] : mRows) {
      const RecID record = table.GetParent() ? entry.childRecord : row;
      if (record != kNoRecord) expected.emplace(Compute(method, row, entry), record);
    }
    RecIDs sorted;
    std::map<int32_t, RecIDs> byValue;
    for (const auto& [value, record] : expected) {
      sorted.push_back(record);
      // Nulls are left out here, as the lookups below are made with numbers.
      if (value) byValue[*value].push_back(record);
    }

    KRN_BaseField& field = FieldOf(table, method);
    const auto result = table.SortRecords(*table.GetAllRecords(), {{.field = &field}});
    // A missing result is accepted only where the model expects no records.
    EXPECT_EQ(result ? ListOf(*result->records) : RecIDs(), sorted);
    if (field.GetTable() != &table.GetTable()) return;  // its index holds the parent's rows
    for (const auto& [value, records] : byValue) {
      EXPECT_EQ(ListOf(*field.FindValue(KRN_AsKey(value))), records) << value;
    }
  }

  void ExpectIndexesAgree() {
    for (const char* method : {"scaled", "chained", "size"})
      ExpectIndexAgrees(db["parent"], method);
    for (const char* method : {"chained", "size", "mixed", "code"}) {
      ExpectIndexAgrees(db["child"], method);
    }
  }

  TestEngine db;
  std::mt19937 mRandom{GetParam()};
  std::map<RecID, Entry> mRows;
  int32_t mFactor = 2;
  std::string mQtyName = "qty";
};

// Of ten steps, about three add a row, five change one and two alter the schema. The loop ends at
// the first failure, since later steps would only repeat it.
TEST_P(MethodModel, SearchesAndSortsAgreeWithAModel) {
  for (int step = 0; step < 150 && !HasFailure(); ++step) {
    SCOPED_TRACE(step);
    const int32_t choice = Draw(0, 9);
    if (choice < 3 || mRows.empty()) {
      Add();
    } else if (choice < 8) {
      ChangeARecord();
    } else {
      ChangeTheSchema();
    }
    // Some steps go unchecked, so that several changes can pile up before the next comparison.
    if (Draw(0, 3) != 0) ExpectIndexesAgree();
  }
  EXPECT_EQ(db.Diagnose(), "");
}

// The seeds 1 to 4 start the random numbers of the fixture, so a failing run can be repeated by
// its parameter.
INSTANTIATE_TEST_SUITE_P(Seeds, MethodModel, testing::Range(1U, 5U));

}  // namespace
}  // namespace korrindel
