/*
 * Checks edits made through a cursor: rows added, updated, deleted and dropped, over one table, an
 * inheriting table and joins. The first three tests drive EditModel, which makes each random edit
 * on a real cursor and on plain containers alike, then compares row count, position and shown row.
 * At intervals a fresh query compares the stored records and gives both sides new rows. The other
 * tests edit small fixed tables and check what is stored, what is refused and which error is left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/link/object_ptr.h"
#include "query/cursor/indirect_table.h"
#include "sql/select/parser.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"
#include "tests/query/query_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

constexpr KRN_FieldFlags kNullable = KRN_FieldFlags::Nullable;
constexpr KRN_FieldFlags kUnique = KRN_FieldFlags::Unique;
constexpr KRN_FieldFlags kIndexed = KRN_FieldFlags::Indexed;

void Set(ENG_Cursor& cursor, uint16_t column, std::string_view cell) {
  SetCell(*cursor.GetField(column), cell);
}

// A cursor over "SELECT RecID, n, name, note, raw" beside a model of its rows and of the table. A
// table with the Unique field "code" has that selected too, and edits then meet duplicates.
class EditModel {
 public:
  EditModel(TestQueries& db, ENG_BaseObject& table)
      : mDb(db), mTable(table), mHasCode(table.FindField("code") != nullptr) {}

  // Step 0 is a multiple of 50, so the cursor is opened before the first edit uses it. The first
  // failure ends the run, because from then on cursor and model may differ for good.
  void Run() {
    for (int step = 0; step < 1500 && !testing::Test::HasFailure(); ++step) {
      if (step % 50 == 0) Requery();
      Edit();
      EXPECT_EQ(mCursor->GetRecordCount(), mRows.size());
      EXPECT_EQ(mCursor->GetCurrentPosition(), mPosition);
      if (mPosition != 0) {
        EXPECT_EQ(ReadRow(*mCursor), GetShownRow()) << "step " << step;
      }
    }
    Requery();
  }

 private:
  static constexpr size_t kCode = 4;  // the place of the code in a record of the model

  uint16_t GetValueCount() const { return mHasCode ? 5 : 4; }
  std::string Select() const {
    return std::string("SELECT RecID, n, name, note, raw") + (mHasCode ? ", code" : "") + " FROM " +
           std::string(mTable.GetName());
  }
  RecID GetRecord() const { return mPosition == 0 ? kNoRecord : mRows[mPosition - 1]; }

  // The record must exist, as at() throws otherwise. The number goes in front as in the select
  // list, so place i of a record is cell i + 1 here and column i + 2 of the cursor: 4, 5 and 6 for
  // the code.
  Row GetRow(RecID record) const {
    Row row = mRecords.at(record);
    row.insert(row.begin(), std::to_string(record));
    return row;
  }
  // A row whose record was deleted behind the cursor stays in the list but shows a blank, with
  // NULL for the note as well, though its field is not Nullable.
  Row GetShownRow() const {
    if (mRecords.contains(GetRecord())) return GetRow(GetRecord());
    Row blank = {"0", kNull, "", kNull, kNull};
    if (mHasCode) blank.push_back("0");
    return blank;
  }

  // Checks all records, and the indexes that the next queries use.
  void Requery() {
    Rows expected;
    for (const auto& [record, values] : mRecords) expected.push_back(GetRow(record));
    EXPECT_EQ(mDb.Select(Select()), expected);
    EXPECT_EQ(mDb.Diagnose(), "");

    // Records with this name get no row but stay in mRecords, so edits of all rows have records to
    // leave alone, and a duplicate can come from a record that is not shown.
    const std::string name = RandomValue(FieldOf(mTable, "name"), mRandom, 4);
    mCursor = mDb.Open(Select() + " WHERE name <> '" + name + "' ORDER BY name DESC");
    mRows.clear();
    for (const auto& [record, values] : mRecords) {
      if (values[1] != name) mRows.push_back(record);
    }
    // Rows with equal names must keep the order of their records, which the loop above gave them:
    // names a, b, b of records 1, 2, 3 give the rows 2, 3, 1.
    std::ranges::stable_sort(mRows, std::greater(),
                             [&](RecID record) { return mRecords[record][1]; });
    mPosition = mRows.empty() ? 0 : 1;
  }

  // Gives some columns new values, and returns those by their places in a record of the model.
  std::map<size_t, std::string> ChangeColumns() {
    std::map<size_t, std::string> changes;
    for (uint16_t i = 0; i < GetValueCount(); ++i) {
      if (mRandom() % 2 == 0) continue;
      KRN_BaseField& column = *mCursor->GetField(i + 2);
      std::string cell = RandomValue(column, mRandom, 6);
      if (column.GetType() == Text) cell.append(mRandom() % 3 * 700, 'x');
      if (i != 1 && mRandom() % 5 == 0) cell = kNull;
      if (i == kCode) cell = PickCode();
      SetCell(column, changes[i] = cell);
    }
    return changes;
  }

  // Mostly a new one, else that of a record.
  std::string PickCode() {
    // A new code lies between 1000 and 1000999, apart from the 0 of a blank row. It can still meet
    // an old one by chance, so Add and Edit ask IsTaken and do not rely on the choice made here.
    if (mRecords.empty() || mRandom() % 3 != 0) return std::to_string(1000 + mRandom() % 1000000);
    return std::next(mRecords.begin(), mRandom() % mRecords.size())->second[kCode];
  }

  // Whether a record other than `record` has the code.
  bool IsTaken(const std::map<size_t, std::string>& changes, RecID record) const {
    const auto code = changes.find(kCode);
    if (code == changes.end()) return false;
    return std::ranges::any_of(mRecords, [&](const auto& entry) {
      return entry.first != record && entry.second[kCode] == code->second;
    });
  }

  void Apply(const std::map<size_t, std::string>& changes, RecID record) {
    // A row can outlive its record, and the [] below would bring that back as an empty one.
    if (!mRecords.contains(record)) return;
    for (const auto& [place, cell] : changes) mRecords[record][place] = cell;
  }

  // Also resets a row: moving to the position already held reads the record again and discards
  // values that a refused edit left in the columns. With 3 rows, position 4 is past the end and
  // leads to 0, no row.
  void MoveTo(uint32_t position) {
    mPosition = position <= mRows.size() ? position : 0;
    EXPECT_EQ(mCursor->GoToRecord(position), mPosition != 0);
  }

  // Needs a current row. The next row moves up into its position: of 5 rows, removing row 2 leaves
  // position 2, removing row 5 leaves 4, and removing an only row leaves 0.
  void RemoveRow() {
    mRows.erase(mRows.begin() + (mPosition - 1));
    mPosition = std::min<uint32_t>(mPosition, mRows.size());
  }

  // What is not changed is copied from the row that was shown.
  void Add() {
    ChangeColumns();
    // A code is set each time, as the one copied from the shown row would be a duplicate while its
    // record exists.
    if (mHasCode) SetCell(*mCursor->GetField(kCode + 2), PickCode());
    const Row shown = ReadRow(*mCursor);
    if (mHasCode && IsTaken({{kCode, shown[kCode + 1]}}, kNoRecord)) {
      EXPECT_THROW(mCursor->AddRecord(), xKRN_FieldIsUnique);
      return MoveTo(mPosition);
    }
    ASSERT_TRUE(mCursor->AddRecord());
    mRows.push_back(mTable.GetCurrentRecord());
    EXPECT_TRUE(mRecords.emplace(mRows.back(), Row(shown.begin() + 1, shown.end())).second);
    mPosition = mRows.size();
  }

  // The record is noted first, since edits move the position. It does not exist at position 0, nor
  // once it was deleted through the table; updating or deleting the row must then fail and leave
  // the row list alone.
  void Edit() {
    const RecID record = GetRecord();
    const bool exists = mRecords.contains(record);
    const uint32_t choice = mRandom() % 100;
    if (choice < 30) return Add();
    if (choice < 55) return MoveTo(mRandom() % (mRows.size() + 2));
    if (choice < 70) {
      const auto changes = ChangeColumns();
      if (exists && IsTaken(changes, record)) {
        EXPECT_THROW(mCursor->UpdateRecord(), xKRN_FieldIsUnique);
        return MoveTo(mPosition);
      }
      Apply(changes, record);
      EXPECT_EQ(mCursor->UpdateRecord(), exists);
      if (!exists) MoveTo(mPosition);
    } else if (choice < 77) {
      const auto changes = ChangeColumns();
      // A Unique column can only be written to a single row.
      const bool writes = mPosition != 0 && (!mHasCode || mRows.size() == 1);
      // With several rows the update is refused before duplicates matter, and even if the code was
      // not changed. A single row whose record is gone has nothing to collide.
      if (writes && mRecords.contains(mRows[0]) && IsTaken(changes, mRows[0])) {
        EXPECT_THROW(mCursor->UpdateAllRecords(), xKRN_FieldIsUnique);
        return MoveTo(mPosition);
      }
      EXPECT_EQ(mCursor->UpdateAllRecords(), writes);
      for (const RecID each : mRows) Apply(writes ? changes : decltype(changes){}, each);
      MoveTo(mPosition);
    } else if (choice < 88) {
      EXPECT_EQ(mCursor->DeleteRecord(), exists);
      if (mRecords.erase(record) != 0) RemoveRow();
    } else if (choice < 93) {
      // Takes the row out of the result only; the next Requery must still find the record.
      mCursor->DropRecord();
      if (mPosition != 0) RemoveRow();
    } else if (choice < 99) {
      // Deletes behind the cursor, whose row stays in the list and shows a blank once it is read
      // again.
      if (mTable.GoToRecord(record)) mTable.DeleteRecord();
      mRecords.erase(record);
      MoveTo(mPosition);
    } else {
      // Succeeds even without rows, and deletes only the records that have one.
      EXPECT_TRUE(mCursor->DeleteAllRecords());
      for (const RecID each : std::exchange(mRows, {})) mRecords.erase(each);
      mPosition = 0;
    }
  }

  TestQueries& mDb;
  ENG_BaseObject& mTable;
  const bool mHasCode;
  std::mt19937 mRandom{5};
  std::unique_ptr<ENG_Cursor> mCursor;
  std::map<RecID, Row> mRecords;
  std::vector<RecID> mRows;
  uint32_t mPosition = 0;
};

const std::vector<Column> kFirstColumns = {{"name", VarChar}, {"note", Text, kIndexed}};
const std::vector<Column> kOtherColumns = {{"n", Long, kNullable | kIndexed},
                                           {"raw", VarBinary, kNullable}};

TEST(CursorEdits, AgreeWithAModel) {
  TestQueries db;
  ENG_BaseObject& table = db.AddTable("t", kFirstColumns);
  for (const Column& column : kOtherColumns) AddColumn(table, column);
  EditModel(db, table).Run();
}

TEST(CursorEdits, MeetingDuplicatesAgreeWithAModel) {
  TestQueries db;
  ENG_BaseObject& table = db.AddTable("t", kFirstColumns);
  for (const Column& column : kOtherColumns) AddColumn(table, column);
  AddColumn(table, {"code", ULong, kUnique});
  EditModel(db, table).Run();
}

TEST(CursorEdits, OfInheritedFieldsAgreeWithAModel) {
  TestQueries db;
  ENG_BaseObject& parent = db.AddTable("parent", kFirstColumns);
  // These belong to the parent alone. The model starts empty, so they must not show in the child,
  // nor be changed by its edits.
  const Rows others = {{"a", "first"}, {"b", "second"}, {"c", "third"}};
  AddRows(parent, others);
  EditModel(db, db.AddTable("child", kOtherColumns, &parent, ENG_InheritanceType::Part)).Run();
  EXPECT_EQ(db.Select("SELECT * FROM parent WHERE RecID <= 3"), others);
}

// The child's indexed formula is computed from the parent's n. Setting 4 through the child must
// give 8 in its two records, and setting 5 through the parent must reach them as well and give 10.
// An index left behind would lose them in the condition on twice.
TEST(CursorEdits, UpdateAllKeepsTheMethodsOfAChildInStep) {
  TestQueries db;
  ENG_BaseObject& parent = db.AddTable("parent", {{"n"}});
  ENG_BaseObject& child =
      db.AddTable("child", {{"twice", Long, kIndexed, {.methodText = "n * 2"}}}, &parent);
  AddRow(parent, {"1"});
  AddRows(child, {{"2"}, {"3"}});
  for (const auto& [table, value] : {std::pair("child", 4), std::pair("parent", 5)}) {
    const auto cursor = db.Open(std::string("SELECT n FROM ") + table);
    Set(*cursor, 1, std::to_string(value));
    EXPECT_TRUE(cursor->UpdateAllRecords());
    const std::string twice = std::to_string(value * 2);
    EXPECT_EQ(db.Select("SELECT twice FROM child WHERE twice = " + twice),
              (Rows{{twice}, {twice}}));
  }
}

TEST(CursorEdits, CopyValuesOfEveryKindWhole) {
  constexpr KRN_FieldFlags kCompressed = KRN_FieldFlags::Compressed;
  const Row values = {"1", "-8388608", "12/31/1999 23:59:58", {"a\0b", 3}, "text", "data"};
  TestQueries db;
  ENG_BaseObject& table = db.AddTable("t", {{"flag", Boolean},
                                            {"medium", Medium, kIndexed},
                                            {"stamp", DateTime, kNullable},
                                            {"raw", FixedBinary},
                                            {"note", Text, kCompressed},
                                            {"data", BLOB, kCompressed}});
  AddRows(table, {values, {}});
  const auto cursor = db.Open("SELECT * FROM t");
  // Copies the first row into a third record, which becomes current. The flags then mark its
  // values for writing though none was set, so the update copies them into the blank second record
  // too. The deletion takes the third away, and two equal rows remain.
  EXPECT_TRUE(cursor->AddRecord());
  for (uint16_t i = 1; i <= cursor->GetFieldCount(); ++i) cursor->GetField(i)->SetChangedFlag(true);
  EXPECT_TRUE(cursor->UpdateAllRecords());
  EXPECT_TRUE(cursor->DeleteRecord());
  EXPECT_EQ(ReadRows(table), (Rows{values, values}));
  EXPECT_EQ(db.Diagnose(), "");
}

// People get records 1 to 3, equal to their ids. Ann and Bo have one card each and Cy has none;
// both pets are Ann's, so a join with pets shows her twice.
class EditsOfPeople : public testing::Test {
 protected:
  EditsOfPeople() {
    ENG_BaseObject& people = mDb.AddTable("people", {{"name", VarChar}, {"id", Long, kUnique}});
    AddRows(people, kPeople);
    AddRows(mDb.AddTable("cards", {{"pin"}, {"holder", ObjectPtr, kUnique, {.target = &people}}}),
            {{"11", "1"}, {"22", "2"}});
    AddRows(mDb.AddTable("pets", {{"pet", VarChar}, {"owner"}}), {{"cat", "1"}, {"dog", "1"}});
  }

  static void ExpectRefusal(ENG_Cursor& cursor, bool answer) {
    EXPECT_FALSE(answer);
    EXPECT_EQ(cursor.GetErrorCode(), KRN_Error::CannotBeUpdated);
  }

  void ExpectNoImport(std::string_view sql) {
    const auto cursor = mDb.Open(sql);
    cursor->ImportText({mDb.GetFolder().PathOf("missing.txt")});
    EXPECT_EQ(cursor->GetErrorCode(), KRN_Error::CannotBeUpdated);
  }

  const Rows kPeople = {{"Ann", "1"}, {"Bo", "2"}, {"Cy", "3"}};
  TestQueries mDb;
};

TEST_F(EditsOfPeople, ADuplicateChangesNothing) {
  const auto cursor = mDb.Open("SELECT name, id FROM people WHERE id = 2");
  Set(*cursor, 1, "Bob");
  Set(*cursor, 2, "3");
  EXPECT_THROW(cursor->UpdateAllRecords(), xKRN_FieldIsUnique);
  EXPECT_THROW(cursor->UpdateRecord(), xKRN_FieldIsUnique);
  EXPECT_EQ(ReadRow(mDb["people"]), kPeople[1]);
  EXPECT_THROW(cursor->AddRecord(), xKRN_FieldIsUnique);
  EXPECT_EQ(cursor->GetRecordCount(), 1u);
  EXPECT_EQ(ReadRows(mDb["people"]), kPeople);

  Set(*cursor, 2, "2");
  EXPECT_TRUE(cursor->UpdateAllRecords());
  EXPECT_EQ(mDb.Select("SELECT name FROM people WHERE id = 2"), (Rows{{"Bob"}}));

  // The selected id is Unique, so three rows are refused although only the name was set, with no
  // exception and no error.
  const auto several = mDb.Open("SELECT name, id FROM people");
  Set(*several, 1, "Everyone");
  EXPECT_FALSE(several->UpdateAllRecords());
  EXPECT_EQ(several->GetErrorCode(), KRN_Error::None);
  EXPECT_EQ(mDb.Select("SELECT name FROM people WHERE name = Everyone"), Rows{});
}

TEST_F(EditsOfPeople, AFailedWriteOfAllRowsReachesTheCaller) {
  const auto cursor = mDb.Open("SELECT name FROM people");
  Set(*cursor, 1, "Everyone");
  FileFaults faults;
  faults.FailFrom(FileFaults::Operation::Write);
  EXPECT_ERROR(KRN_Error{112}, cursor->UpdateAllRecords());
  EXPECT_GT(faults.GetFailureCount(), 0U);
}

TEST_F(EditsOfPeople, ARefusedRowReachesNoTable) {
  const auto cursor = mDb.Open("SELECT name, pin, holder FROM people, cards");
  ENG_BaseObject& people = mDb["people"];
  people.GoToRecord(3);
  // The other values come from the shown row, so the new card would give Ann a second one.
  Set(*cursor, 1, "Di");
  EXPECT_THROW(cursor->AddRecord(), xKRN_FieldIsUnique);  // the holder

  // Its values must not go into the current record with the table's next update either.
  SetCell(FieldOf(people, "id"), "3");
  // The id is the one Cy has already. Only a name left over from the refused row could turn this
  // record into Di.
  people.UpdateRecord();
  EXPECT_EQ(ReadRows(people), kPeople);
}

TEST_F(EditsOfPeople, ReadOnlyResultsRefuseEveryEdit) {
  const auto expectReadOnly = [&](std::string_view sql) {
    SCOPED_TRACE(sql);
    for (const auto edit :
         {&ENG_Cursor::AddRecord, &ENG_Cursor::UpdateRecord, &ENG_Cursor::UpdateAllRecords,
          &ENG_Cursor::DeleteRecord, &ENG_Cursor::DeleteAllRecords}) {
      const auto cursor = mDb.Open(sql);
      EXPECT_TRUE(cursor->IsReadOnly());
      ExpectRefusal(*cursor, (*cursor.*edit)());
    }
    ExpectNoImport(sql);
    EXPECT_EQ(ReadRows(mDb["people"]), kPeople);
  };
  expectReadOnly("SELECT name, pet FROM people, pets WHERE id = owner");
  expectReadOnly("SELECT a.name FROM people a, people b WHERE a.id = b.id");
  expectReadOnly("SELECT count(*) FROM people");
  mDb.ReopenReadOnly();
  expectReadOnly("SELECT name FROM people WHERE id > 1 ORDER BY name");

  const auto cursor = mDb.Open("SELECT name FROM people");
  cursor->DropRecord();
  EXPECT_EQ(ReadRows(*cursor), (Rows{{"Bo"}, {"Cy"}}));
}

TEST_F(EditsOfPeople, AJoinThatSelectsFromOneTableEditsThatTable) {
  // Ann's two pets give two rows of one record. The update shows in both, and once she is deleted
  // her second row has nothing left to delete.
  const auto cursor = mDb.Open("SELECT name FROM people, pets WHERE id = owner");
  Set(*cursor, 1, "Anna");
  EXPECT_TRUE(cursor->UpdateAllRecords());
  EXPECT_EQ(ReadRows(*cursor), (Rows{{"Anna"}, {"Anna"}}));
  EXPECT_TRUE(cursor->DeleteRecord());
  EXPECT_FALSE(cursor->DeleteRecord());  // the other row of the same record
  EXPECT_EQ(ReadRows(mDb["people"]), (Rows{kPeople[1], kPeople[2]}));
  EXPECT_EQ(mDb["pets"].GetRecordCount(), 2u);
}

TEST_F(EditsOfPeople, AJoinWithoutRowsTakesANewRowOfItsOneTable) {
  const auto cursor =
      mDb.Open("SELECT name, id FROM people, pets WHERE id = owner AND pet = 'cow'");
  EXPECT_EQ(cursor->GetRecordCount(), 0u);
  Set(*cursor, 1, "Di");
  Set(*cursor, 2, "4");
  EXPECT_TRUE(cursor->AddRecord());
  EXPECT_EQ(ReadRows(*cursor), (Rows{{"Di", "4"}}));
  EXPECT_EQ(mDb.Select("SELECT name FROM people WHERE id = 4"), (Rows{{"Di"}}));
}

TEST_F(EditsOfPeople, AOneToOneJoinEditsBothTablesRowByRow) {
  const auto cursor =
      mDb.Open("SELECT name, pin FROM people, cards WHERE people.RecID *= holder ORDER BY name");
  Set(*cursor, 1, "Anna");
  Set(*cursor, 2, "12");
  EXPECT_TRUE(cursor->UpdateRecord());
  ExpectRefusal(*cursor, cursor->UpdateAllRecords());
  ExpectNoImport(cursor->GetSQLString());

  // Without a card there is only the person to update, and the row cannot be deleted whole.
  cursor->LastRecord();
  Set(*cursor, 1, "Cyd");
  Set(*cursor, 2, "33");
  EXPECT_TRUE(cursor->UpdateRecord());
  EXPECT_FALSE(cursor->DeleteRecord());
  EXPECT_EQ(ReadRows(*cursor), (Rows{{"Anna", "12"}, {"Bo", "22"}, {"Cyd", "0"}}));

  // Only empties the result here. The three people and two cards remain in their tables, as the
  // checks below show.
  EXPECT_TRUE(cursor->DeleteAllRecords());
  EXPECT_EQ(cursor->GetRecordCount(), 0u);
  Set(*cursor, 1, "Di");
  Set(*cursor, 2, "44");
  EXPECT_TRUE(cursor->AddRecord());
  EXPECT_EQ(ReadRows(*cursor), (Rows{{"Di", "44"}}));
  EXPECT_EQ(mDb["people"].GetRecordCount(), 4u);
  EXPECT_EQ(mDb.Select("SELECT pin FROM cards"), (Rows{{"12"}, {"22"}, {"44"}}));
}

TEST_F(EditsOfPeople, DeletingARowFollowsTheDeletionControl) {
  auto& holder = FieldOf<F_ObjectPTR>(mDb["cards"], "holder");
  const auto cursor = mDb.Open("SELECT name, pin FROM people, cards");
  holder.SetDeletionControl(ENG_DeletionControl::Restrict, /*store=*/true);
  EXPECT_FALSE(cursor->DeleteRecord());
  EXPECT_EQ(cursor->GetRecordCount(), 2u);

  // The card goes with the person, and the next card must not go in its place.
  holder.SetDeletionControl(ENG_DeletionControl::Cascade, /*store=*/true);
  EXPECT_TRUE(cursor->DeleteRecord());
  EXPECT_EQ(ReadRows(*cursor), (Rows{{"Bo", "22"}}));
  EXPECT_EQ(ReadRows(mDb["cards"]), (Rows{{"22", "2"}}));
}

TEST_F(EditsOfPeople, AnotherRowIsReadWithoutDisturbingAnEdit) {
  ENG_CursorTable_Indirect result(*mDb);
  SQL_Query query;
  ENG_Parser::Parse(*mDb, "SELECT name FROM people", query);
  result.Build(query);
  result.FirstRecord();
  SetCell(*result.GetField(1), "edited");
  // Row 3 is read by number while row 1 stays current, with a cell that is set but not stored.
  EXPECT_EQ(AsText(result.ReadRowValues(3).at(0).View()), "Cy");
  EXPECT_EQ(ReadRow(result), Row{"edited"});
}

}  // namespace
}  // namespace korrindel
