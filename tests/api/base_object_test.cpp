/*
 * Tests tables through the API: records, searches, sorting, and changes to the schema with their
 * effect on cursors, formulas and child tables. Each test starts from the same four rows. Many
 * close and reopen the same database object to see what was stored, and references such as mTable
 * stay in use across that; only a restart replaces the object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/api_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using enum KRN_FieldFlags;

// Keeps the set's own order, so sorted sets can be compared. A null set gives an empty list.
std::vector<RecID> Members(const std::unique_ptr<KRN_Set>& set) {
  std::vector<RecID> members;
  if (set) set->ForEach([&](RecID record) { members.push_back(record); });
  return members;
}

class ApiTable : public testing::Test {
 protected:
  ApiTable() { AddRows(mTable, mRows); }

  // Only the engine makes tables that inherit, and the next Open wraps them.
  APX_BaseObject& AddChild() {
    AddColumn(*mDb->GetEngine().CreateBaseObject("child", mTable.GetEngineTable()), {"own", Long});
    mDb->Close();
    mDb.Open();
    return mDb["child"];
  }

  // Records are numbered from 1 in this order, so column c repeats each record's number.
  const Rows mRows = {{"2", "x", "1"}, {"1", "y", "2"}, {"2", "a", "3"}, {kNull, "x", "4"}};
  TestApi mDb;
  // Needs mDb, so it must be declared after it. AddTable also creates the database, which is not
  // open yet.
  APX_BaseObject& mTable = mDb.AddTable("t", {{"a", Long, Nullable}, {"b", VarChar}, {"c", Long}});
};

TEST_F(ApiTable, RecordsAreNavigatedEditedAndLocked) {
  ASSERT_TRUE(mTable.GoToRecID(2) && mTable.DeleteRecord());
  EXPECT_FALSE(mTable.RecordExists(2) || mTable.RecordExists(0) || mTable.GoToRecID(2));
  EXPECT_EQ(mTable.GetRecordCount(), 3U);
  // The deleted record 2 still counts physically.
  EXPECT_EQ(mTable.GetPhysicalRecordCount(), 4U);
  ASSERT_TRUE(mTable.LastRecord() && mTable.PrevRecord());
  EXPECT_EQ(Get<APX_ULong>(mTable, "recid").GetValue(), 3U);

  EXPECT_TRUE(mTable.LockRecord(3));
  EXPECT_NE(mTable.GetRecordLockOwner(3), 0U);
  mTable.UnlockRecord(3);
  EXPECT_ERROR(KRN_Error::AssertionFail, mTable.UnlockRecord(3));

  // The current record is 3, reached by going back from the last one, 4.
  Get(mTable, "a").SetIsNull(true);
  mTable.UpdateRecord();
  mTable.SetBlank();
  Get(mTable, "a").SetIsNull(false);
  // The new record takes the number of the deleted one.
  EXPECT_EQ(mTable.AddRecord(), 2U);
  // Nulls in a are now in records 3, set above, and 4, from the start. That leaves record 1 and
  // the blank record 2.
  mTable.DeleteRecords(*Get(mTable, "a").FindNulls());
  EXPECT_EQ(ReadRows(mTable), (Rows{mRows[0], {"0", "", "0"}}));
}

TEST_F(ApiTable, LevelsAreUnitedAndConditionsIntersected) {
  APX_Field* a = &Get(mTable, "a");
  APX_Field* b = &Get(mTable, "b");
  const auto find = [&](std::vector<APX_SearchLevel> levels) {
    return Members(mTable.Search({std::move(levels)}));
  };
  EXPECT_EQ(find({{{a, "2"}, {b, "x"}}}), (std::vector<RecID>{1}));
  // a = 2 gives 1 and 3, b = x gives 1 and 4; two levels unite them, while the single level above
  // keeps only 1.
  EXPECT_EQ(find({{{a, "2"}}, {{b, "x"}}}), (std::vector<RecID>{1, 3, 4}));
  // Two conditions on one field do not intersect: the later one, a = 1, counts.
  EXPECT_EQ(find({{{a, "2"}, {a, "1"}}}), (std::vector<RecID>{2}));
  EXPECT_ERROR(KRN_Error::WrongFieldRef, find({{{&mTable.Declare<APX_Long>("unbound"), "1"}}}));
}

TEST_F(ApiTable, SortsByOneKeyOrSeveral) {
  const APX_SortKey keys[] = {{&Get(mTable, "a"), false}, {&Get(mTable, "b"), true}};
  // The flag false means descending: the 2s come first, then 1, then null. Among the 2s, b
  // ascending puts record 3 ("a") before 1 ("x").
  EXPECT_EQ(Members(mTable.SortByFields(mTable.SelectAllRecords(), keys)),
            (std::vector<RecID>{3, 1, 2, 4}));
  // Ascending puts null first, and the equal records 1 and 3 keep their order.
  EXPECT_EQ(Members(mTable.SortByField(mTable.SelectAllRecords(), Get(mTable, "a"))),
            (std::vector<RecID>{4, 2, 1, 3}));
  EXPECT_EQ(mTable.SortByField(mTable.MakeEmptySet(), Get(mTable, "a")), nullptr);
  Get(mTable, "b").SetFlags(IndexByWords);
  // A field indexed by words cannot be sorted by, and the result is null as for the empty set.
  EXPECT_EQ(mTable.SortByField(mTable.SelectAllRecords(), Get(mTable, "b")), nullptr);
}

TEST_F(ApiTable, ANewFieldStandsAmongTheStoredOnes) {
  mTable.Declare<APX_Long>("surplus");
  // Names are compared without regard to case, so "B" collides with b.
  EXPECT_EQ(mTable.CreateLongField("B"), nullptr);
  EXPECT_EQ(mTable.CreateField("sound", Sound), nullptr);
  // The stored field goes in front of the declared one, at position 4, and surplus moves behind
  // it.
  EXPECT_EQ(mTable.GetFieldIndex(mTable.CreateTextField("d", 200, "German")), 4U);
  APX_Field* retyped = mTable.ChangeType(mTable.GetField(1), String, 5);
  EXPECT_EQ(retyped, mTable.GetField(1));
  EXPECT_EQ(retyped->As<APX_String>()->GetMaxLength(), 5);
  EXPECT_EQ(mTable.GetField(0), nullptr);

  mDb->Close();
  mDb.Open();
  EXPECT_EQ(FieldNames(mTable), (Row{"a", "b", "c", "d", "surplus"}));
  EXPECT_EQ(Get<APX_Text>(mTable, "d").GetLanguage().GetName(), "German");
  // Older records show null in the new field. The unbound surplus gives no cell.
  EXPECT_EQ(ReadRows(mTable)[1], (Row{"1", "y", "2", kNull}));
}

TEST_F(ApiTable, ARefusedChangeLeavesFieldsAndCursorsAlone) {
  APX_BaseObject& child = AddChild();
  APX_BaseObject& other = mDb.AddTable("other", {{"blob", BLOB}});
  APX_ObjectPtr& pointer = *other.CreateObjectPtrField("p", &mTable);
  pointer.SetValue(3);
  other.AddRecord();
  const APX_Handle cursor = mDb->SqlSelect("SELECT a FROM t");
  const APX_Handle system = mDb->SqlSelect("SELECT * FROM sysItem");
  // The system table is reached through a cursor's field, which knows its owner.
  APX_BaseObject& sysItem = *system->GetField(1)->GetOwner();

  // Fields a table may not change: a system field, one of another table, one of a cursor, an
  // unbound one, an inherited one, and one of a system table.
  const std::pair<APX_BaseObject*, APX_Field*> foreign[] = {
      {&mTable, &Get(mTable, "RecID")}, {&mTable, &Get(other, "blob")},
      {&mTable, cursor->GetField(1)},   {&mTable, &mTable.Declare<APX_Long>("unbound")},
      {&child, &Get(child, "a")},       {&sysItem, sysItem.GetField(1)},
  };
  for (const auto& use : foreign) {
    SCOPED_TRACE(use.second->GetName());
    EXPECT_ERROR(KRN_Error::WrongFieldRef, use.first->DeleteField(use.second));
    EXPECT_ERROR(KRN_Error::WrongFieldRef, use.first->ChangeType(use.second, Double));
  }
  EXPECT_ERROR(KRN_Error::Internal, other.ChangeType(&pointer, Long));
  EXPECT_ERROR(KRN_Error::AssertionNull, mTable.ChangeType(mTable.GetField(1), Sound));
  EXPECT_ERROR(KRN_Error::InvalidFieldLength,
               mTable.ChangeType(mTable.GetField(1), VarChar, 40000));
  EXPECT_ERROR(KRN_Error::InvalidFieldLength, Get<APX_VarChar>(mTable, "b").SetMaxLength(40000));
  EXPECT_ERROR(KRN_Error::AssertionFail, mDb->DeleteBaseObject(&mTable)) << "it has a child";

  // A handle turns false when its object is released, so both cursors have survived the refusals.
  EXPECT_TRUE(cursor && system);
  EXPECT_EQ(ReadRows(mTable), mRows);
  EXPECT_EQ(ReadRows(other), (Rows{{kNull, "3"}}));
  EXPECT_EQ(pointer.GetTarget(), &mTable);
}

TEST_F(ApiTable, AReadOnlyDatabaseKeepsItsSchema) {
  mDb.RestartReadOnly();
  // The restart made a new database object, so mTable must not be used from here on.
  APX_BaseObject& t = mDb["t"];
  const APX_Handle cursor = mDb->SqlSelect("SELECT a FROM t");
  // On a read-only database these calls change nothing without raising, and those that create
  // return null; only SetMaxLength raises.
  t.DeleteField(t.GetField(1));
  EXPECT_EQ(t.ChangeType(t.GetField(1), Double), nullptr);
  EXPECT_EQ(t.CreateLongField("d"), nullptr);
  EXPECT_ERROR(KRN_Error::SystemAccessDenied, Get<APX_VarChar>(t, "b").SetMaxLength(1));
  t.SetName("renamed");
  mDb->DeleteBaseObject(&t);
  EXPECT_EQ(mDb->CreateBaseObject("u"), nullptr);
  EXPECT_TRUE(cursor);

  mDb->Close();
  mDb.Open();
  EXPECT_EQ(ReadRows(mDb["t"]), mRows);
}

TEST_F(ApiTable, AFormulaThatBreaksRaisesAfterTheFieldHasGone) {
  mTable.CreateBooleanField("big", "c > 2");
  const HostObject<APX_Field> host(Get(mTable, "c"));
  // The formula of big needs c, so it fails once c is gone. The error comes after the deletion,
  // which stands.
  EXPECT_ERROR(KRN_Error::SyntaxError, mTable.DeleteField(&Get(mTable, "c")));
  EXPECT_TRUE(host.IsReleased());
  EXPECT_EQ(FieldNames(mTable), (Row{"a", "b", "big"}));

  // The broken formula raises again, yet the new type is in place: the first record's 2 reads as
  // 2.0.
  EXPECT_ERROR(KRN_Error::SyntaxError, mTable.ChangeType(&Get(mTable, "a"), Double));
  mTable.FirstRecord();
  EXPECT_EQ(Get<APX_Double>(mTable, "a").GetValue(), 2.0);
}

TEST_F(ApiTable, AFormulaFollowsAFieldThatGrows) {
  APX_VarChar& loud = *mTable.CreateVarCharField("loud", 200, {}, "UPPER(b)");
  auto& b = Get<APX_VarChar>(mTable, "b");
  // The formula exists before b grows, so it must follow the new length for all 100 letters to
  // arrive.
  b.SetMaxLength(100);
  b.SetValue(std::string(100, 'q'));
  mTable.AddRecord();
  EXPECT_EQ(loud.GetValue(), std::string(100, 'Q'));
}

TEST_F(ApiTable, AChildFollowsTheFieldsOfItsParent) {
  APX_BaseObject& child = AddChild();
  // Inherited fields come first: a, b and c get 5, z and 6, and own gets 7.
  AddRows(child, {{"5", "z", "6", "7"}});
  const APX_Handle cursor = mDb->SqlSelect("SELECT own FROM child");
  const HostObject<APX_Field> inherited(Get(child, "b"));

  mTable.DeleteField(&Get(mTable, "b"));
  EXPECT_TRUE(inherited.IsReleased());
  // The cursor goes although it selects only own, which was not deleted.
  EXPECT_FALSE(cursor);
  mTable.ChangeType(&Get(mTable, "a"), Double);
  mTable.CreateLongField("d");
  Get(mTable, "c").SetName("renamed");

  mDb->Close();
  mDb.Open();
  // After the reopening, the API's field list must match the engine's in names and order.
  EXPECT_EQ(FieldNames(child), FieldNames(*child.GetEngineTable()));
  ASSERT_TRUE(child.FirstRecord());
  EXPECT_EQ(Get<APX_Double>(child, "a").GetValue(), 5.0);
  EXPECT_EQ(Get<APX_Long>(child, "renamed").GetValue(), 6);
  EXPECT_TRUE(Get(child, "d").IsBound());
}

}  // namespace
}  // namespace korrindel
