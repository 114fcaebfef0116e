/*
 * Tests a table object through the engine fixture: its list of fields, its place in a chain of
 * parent and child tables, and its records. A child lists the fields of its ancestors before its
 * own, and a record of the child has a row in each table of the chain, so a change made through
 * one table has to show in the others. Many tests provoke a failure and then compare rows, schema
 * items and the diagnosis with the state before it. Most change the schema and reopen the
 * database, so that the stored form is checked as well as the one in memory.
 */
#include "engine/base_object.h"

#include <gmock/gmock.h>

#include <optional>

#include "engine/delete_records.h"
#include "engine/link/object_ptr.h"
#include "engine/schema/sys_item.h"
#include "fields/blob/blob_field.h"
#include "index/secondary/secondary_index.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/language.h"
#include "kernel/volume/file_stream.h"
#include "tests/engine/engine_fixture.h"
#include "tests/fields/stub_expression.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using Flags = KRN_FieldFlags;
using Inheritance = ENG_InheritanceType;
using testing::ElementsAre;

// ---- Fields

TEST(BaseObjectFields, AreFoundByKindPositionAndName) {
  TestEngine db;
  ENG_BaseObject& table =
      db.AddTable("t", {{"a"}, {"twice", Long, {}, {.methodText = "a"}}, {"b"}});
  EXPECT_EQ(table.GetFieldCount(), 3);
  EXPECT_THAT(table.GetFields(ENG_FieldKind::Stored),
              ElementsAre(table.GetField(1), table.GetField(3)));
  // Stored fields and methods are separate kinds: the formula in the middle is missing from the
  // stored list but keeps its position 2 in the full one.
  EXPECT_EQ(table.GetFieldCount(ENG_FieldKind::Method), 1);
  // Positions start at 1, so 0 and anything past the count give null, not an error.
  EXPECT_EQ(table.GetField(0), nullptr);
  EXPECT_EQ(table.GetField(4), nullptr);
  EXPECT_EQ(table.GetFieldIndex(FieldOf(table, "B")), 3);
  // RecID has index 0, although GetField(0) does not return it.
  EXPECT_EQ(table.GetFieldIndex(FieldOf(table, "recid")), 0);

  // A name taken in any case, the name RecID and a type that cannot be created all give null
  // instead of an exception.
  EXPECT_EQ(table.CreateField("A", Long), nullptr);
  EXPECT_EQ(table.CreateField("RECID", Long), nullptr);
  EXPECT_EQ(table.CreateField("noise", Sound), nullptr);
  // The request is passed over silently, and the list below is unchanged.
  table.DeleteField(FieldOf(table, "RecID"));
  EXPECT_THAT(FieldNames(table), ElementsAre("a", "twice", "b"));
}

TEST(BaseObjectFields, KeepTheirParameters) {
  TestEngine db;
  const KRN_Language* german = &KRN_GetLanguage("German");
  ENG_BaseObject& table = db.AddTable("t");
  // The length keeps only its low 16 bits: 0x10007 is 65536 + 7, so 7 is read back.
  table.CreateField("string", String, {.size = 0x10007, .language = german});
  table.CreateField("text", Text, {.size = 5, .language = german});
  table.CreateField("pointer", ObjectPtr,
                    {.target = &table, .deletionControl = ENG_DeletionControl::Cascade});
  // The next three fields get their type without parameters, and the values read after reopening
  // are the defaults: a length of 20 for VarChar and a segment of 10240 for the blob.
  table.ChangeFieldType(AddColumn(table, {"short"}), VarChar);
  table.ChangeFieldType(AddColumn(table, {"blob"}), BLOB);
  table.ChangeFieldType(AddColumn(table, {"link"}), ObjectPtr);
  KRN_BaseField& string = FieldOf(table, "string");
  // A change to the type that the field already has returns the same field and ignores the new
  // size, so the length is still 7 after reopening.
  EXPECT_EQ(table.ChangeFieldType(string, String, 99), &string);
  // Unlike CreateField with a wrong name or type, these changes throw.
  EXPECT_ERROR(KRN_Error::AssertionNull, table.ChangeFieldType(string, Movie));
  EXPECT_ERROR(KRN_Error::Internal, table.ChangeFieldType(FieldOf(table, "blob"), Text));
  EXPECT_ERROR(KRN_Error::Internal, table.ChangeFieldType(FieldOf(table, "pointer"), Long));
  // The retyped field has no target yet, so it gets one here and is stored with it.
  FieldOf<F_ObjectPTR>(table, "link").SetTarget(&table, /*store=*/true);

  db.Reopen();
  ENG_BaseObject& loaded = db["t"];
  EXPECT_EQ(FieldOf(loaded, "string").GetMaxLength(), 7U);
  EXPECT_EQ(FieldOf(loaded, "string").GetLanguage(), german);
  EXPECT_EQ(FieldOf(loaded, "text").GetLanguage(), german);
  // The size of 5 asked for above is raised to 128.
  EXPECT_EQ(FieldOf<BF_BLOB>(loaded, "text").GetSegmentSize(), 128U);
  EXPECT_EQ(FieldOf<F_ObjectPTR>(loaded, "pointer").GetDeletionControl(),
            ENG_DeletionControl::Cascade);
  EXPECT_EQ(FieldOf<F_ObjectPTR>(loaded, "link").GetTarget(), &loaded);
  EXPECT_EQ(FieldOf(loaded, "short").GetMaxLength(), 20U);
  EXPECT_EQ(FieldOf<BF_BLOB>(loaded, "blob").GetSegmentSize(), 10240U);
}

TEST(BaseObjectFields, AFailedAdditionOrDeletionLeavesEveryColumnInPlace) {
  TestEngine db;
  ENG_BaseObject& table = db.AddTable("t", {{"gone"}, {"a"}, {"b", VarChar}, {"c"}});
  table.DeleteField(FieldOf(table, "gone"));  // the next field will come first
  const Rows rows = {{"1", "one", "10"}, {"2", "two", "20"}};
  AddRows(table, rows);
  // Counts the schema items, because a failed addition must also take back the item that it made
  // for its field.
  const uint32_t items = db->GetSysItem()->GetRecordCount();

  // Both existing records would get the same value in the new field, which a unique field cannot
  // hold.
  EXPECT_ERROR(KRN_Error::FieldIsUnique,
               table.AddField(std::make_unique<BF_LONG>("zeros", Flags::Unique)));
  {
    // In the way of b's references whichever way they move, but only after another field has moved.
    const auto id = static_cast<uint32_t>(table.GetID());
    // The two files take the numbers on either side of b's own file. A new field at the front
    // pushes b up into the first, and deleting a pulls it down into the second.
    KRN_EmbededFile above(*db->GetDataVolume(), {id, KRN_FileKind::VarCharReference, 4});
    KRN_EmbededFile below(*db->GetDataVolume(), {id, KRN_FileKind::VarCharReference, 2});
    above.Create();
    below.Create();
    EXPECT_ERROR(KRN_Error::FieldError, table.CreateField("new", Long));
    // The same failure in the other direction: the fields that moved before b have to move back.
    EXPECT_ERROR(KRN_Error::FieldError, table.DeleteField(FieldOf(table, "a")));
  }
  EXPECT_EQ(db->GetSysItem()->GetRecordCount(), items);
  EXPECT_EQ(ReadRows(table), rows);
  db.Reopen();
  // Read again from the file, since a file left under a wrong number would show only after
  // reopening.
  EXPECT_EQ(ReadRows(db["t"]), rows);
}

// A field is added with an item of its own, which gets its type last.
TEST(BaseObjectFields, OnlyAFieldItemWithoutATypeBehindAllOthersIsLeftOutAtOpen) {
  struct Case {
    std::string_view field;
    std::optional<std::string_view> type;  // none deletes the property
    KRN_Error error;
  };
  // Three cases: the last field without a type is dropped, a type that is present but unknown is
  // an error, and so is a missing type with another field behind it.
  for (const Case& given :
       {Case{"b", std::nullopt, KRN_Error::None}, Case{"b", "250", KRN_Error::CantReadDomain},
        Case{"a", std::nullopt, KRN_Error::CantReadDomain}}) {
    SCOPED_TRACE(std::string(given.field) + " " + std::string(given.type.value_or("none")));
    TestEngine db;
    ENG_BaseObject& table = db.AddTable("t", {{"a"}, {"b"}});
    AddRows(table, {{"1", "2"}});
    ENG_SysItem& schema = *db->GetSysItem();
    // The item of the field is taken before the change, and its type is a property below that
    // item.
    const RecID item = FieldOf(table, given.field).GetSchemaID();
    if (given.type) {
      schema.SetProperty(item, KRN_SchemaKind::FieldType, *given.type);
    } else {
      schema.DeleteItem(schema.FindProperty(item, KRN_SchemaKind::FieldType));
    }
    // A database that cannot be opened has nothing more to check, so the case ends here.
    if (given.error != KRN_Error::None) {
      EXPECT_ERROR(given.error, db.Reopen());
      continue;
    }
    db.Reopen();
    EXPECT_THAT(FieldNames(db["t"]), ElementsAre("a"));
    EXPECT_EQ(ReadRows(db["t"]), (Rows{{"1"}}));
    // The incomplete item is gone from the schema too, not just from the list of fields.
    EXPECT_EQ(db->GetSysItem()->FindItems(db["t"].GetSchemaID(), KRN_SchemaKind::Field).size(), 1U);
    db["t"].CreateField("b", Long);
    db.Reopen();
    // The name is free again. The new field starts with 0 and the old value 2 does not come back.
    EXPECT_EQ(ReadRows(db["t"]), (Rows{{"1", "0"}}));
    EXPECT_EQ(db.Diagnose(), "");
  }
}

// Covers an indexed method, one without an index, one over another field and one in the child, to
// tell apart the formulas that must follow the change from those that must not.
TEST(BaseObjectFields, FormulasFollowAFieldThatIsRetypedOrDeleted) {
  TestEngine db;
  ENG_BaseObject& parent = db.AddTable("parent", {{"a", Double}, {"b"}});
  ENG_BaseObject& child = db.AddTable("child", {}, &parent);
  KRN_BaseField& overA =
      *parent.AddField(MakeTwiceMethod("overA", "a", Flags::Indexed | Flags::Nullable));
  parent.AddField(MakeTwiceMethod("alsoOverA", "a", Flags::Nullable));
  KRN_BaseField& overB = *parent.AddField(MakeTwiceMethod("overB", "b", Flags::Indexed));
  child.AddField(MakeTwiceMethod("childs", "a", Flags::Nullable));
  AddRow(child, {"300", "1"});

  // As a Byte, 300 becomes 300 - 256 = 44, and each formula over a then gives 88, while overB
  // still gives 2.
  parent.ChangeFieldType(FieldOf(parent, "a"), Byte);
  // The index was built from the old values, so it must not outlive them.
  EXPECT_FALSE(overA.GetIndex()->Exists());
  EXPECT_EQ(ReadRows(child), (Rows{{"44", "1", "88", "88", "2", "88"}}));

  // Built again, so that the deletion below has an index to remove.
  overA.BuildIndex();
  // The error reports formulas that no longer compile, but the field is deleted all the same: b is
  // the first column left, and methods over a read as null.
  EXPECT_ERROR(KRN_Error::SqlFieldNotFound, parent.DeleteField(FieldOf(parent, "a")));
  EXPECT_FALSE(overA.GetIndex()->Exists());
  // The formula over b is untouched, so its index is kept.
  EXPECT_TRUE(overB.GetIndex()->Exists());
  const Rows rows = {{"1", kNull, kNull, "2", kNull}};
  EXPECT_EQ(ReadRows(child), rows);
  db.Reopen();
  EXPECT_EQ(ReadRows(db["child"]), rows);
}

// The list of fields is that of the tables of the chain, and the index by name and the list of
// methods agree with it: each field is found by its name, unless an earlier one has the same, and
// the methods stand in the order of the list.
void ExpectIndexesAgree(const ENG_BaseObject& table) {
  std::vector<KRN_BaseField*> listed;
  for (const auto& chainTable : table.GetTables()) {
    const std::span<KRN_BaseField* const> own = chainTable->GetUserFields();
    // Relies on GetTables giving the topmost table first, which is why a parent's fields stand in
    // front of the child's own.
    listed.insert(listed.end(), own.begin(), own.end());
  }
  EXPECT_THAT(table.GetFieldList(), testing::ElementsAreArray(listed)) << table.GetName();
  std::vector<KRN_BaseField*> methods;
  for (KRN_BaseField* field : table.GetFieldList()) {
    const KRN_BaseField* found = table.FindField(field->GetName());
    ASSERT_NE(found, nullptr) << field->GetName();
    // The field found may be an earlier one of the same name, so its position can be lower but not
    // higher.
    EXPECT_LE(table.GetFieldIndex(*found), table.GetFieldIndex(*field)) << field->GetName();
    if (field->IsMethod()) methods.push_back(field);
  }
  EXPECT_EQ(table.GetFields(ENG_FieldKind::Method), methods) << table.GetName();
}

TEST(BaseObjectFields, AreFoundByTheirPresentNameThroughEveryChange) {
  TestEngine db;
  ENG_BaseObject& parent = db.AddTable("parent", {{"a"}, {"b"}, {"c"}});
  ENG_BaseObject& child = db.AddTable("child", {{"own"}, {"shared"}}, &parent);
  // No field z exists yet, so the method is accepted without a usable formula and reads as null
  // until the rename below.
  KRN_BaseField& twice = *child.AddField(MakeTwiceMethod("twice", "z", Flags::Nullable));
  AddRow(child, {"1", "2", "3", "4", "5"});
  EXPECT_EQ(ReadRows(child), (Rows{{"1", "2", "3", "4", "5", kNull}}));

  // A rename files the field and its copies under the new name, and a formula that named it
  // compiles. A change of case alone changes nothing.
  FieldOf(parent, "a").SetName("Z", /*store=*/true);
  FieldOf(parent, "z").SetName("z", /*store=*/true);
  for (const ENG_BaseObject* table : {&parent, &child}) {
    EXPECT_EQ(table->FindField("a"), nullptr);
    EXPECT_EQ(table->FindField("Z"), table->GetField(1));
  }
  EXPECT_EQ(ReadRows(child), (Rows{{"1", "2", "3", "4", "5", "2"}}));

  // A field that comes in the middle of the child's list renumbers the files of those behind it,
  // and the first of two of one name is found.
  KRN_BaseField& shared = *parent.CreateField("SHARED", VarChar);
  // The parent's new field is fourth in both lists, in front of the child's own, so a search by
  // name now finds it first.
  EXPECT_EQ(child.GetFieldIndex(*child.FindField("shared")), 4);
  // The child holds a copy of the field object, but both work on the same column.
  EXPECT_TRUE(child.FindField("shared")->SharesColumnWith(shared));
  KRN_BaseField& method = *parent.AddField(MakeTwiceMethod("fromParent", "b"));
  EXPECT_THAT(child.GetFields(ENG_FieldKind::Method),
              ElementsAre(child.FindField("fromParent"), &twice));
  for (const ENG_BaseObject* table : {&parent, &child}) ExpectIndexesAgree(*table);

  // Deleting one of them uncovers the other, and a name can be taken again. The new field takes
  // the schema item of the old one, and with it its place.
  parent.DeleteField(shared);
  // The list is now z, b, c, fromParent, own, shared, twice, so the child's own field is sixth.
  EXPECT_EQ(child.GetFieldIndex(*child.FindField("shared")), 6);
  // Throws because fromParent loses its operand, but b is gone afterwards, as the next lines
  // check.
  EXPECT_ERROR(KRN_Error::SqlFieldNotFound, parent.DeleteField(FieldOf(parent, "b")));
  EXPECT_EQ(parent.FindField("b"), nullptr);
  EXPECT_EQ(method.GetExpression(), nullptr);
  EXPECT_EQ(parent.CreateField("B", Byte)->GetType(), Byte);
  EXPECT_EQ(child.FindField("b")->GetType(), Byte);
  // Creating a field of the missing name lets the formula compile again without touching the
  // method.
  EXPECT_NE(method.GetExpression(), nullptr);
  for (const ENG_BaseObject* table : {&parent, &child}) ExpectIndexesAgree(*table);
  const Rows rows = ReadRows(child);
  EXPECT_THAT(FieldNames(child),
              ElementsAre("z", "B", "c", "fromParent", "own", "shared", "twice"));

  db.Reopen();
  for (const char* name : {"parent", "child"}) ExpectIndexesAgree(db[name]);
  EXPECT_EQ(db["child"].FindField("z"), db["child"].GetField(1));
  EXPECT_EQ(ReadRows(db["child"]), rows);
}

// A short list is searched field by field and a long one through an index of the names. Either
// way the first field of a name is found, in any case, through renames and deletions.
TEST(BaseObjectFields, AreFoundAlikeInShortListsAndInLongOnes) {
  // The two counts give one list of each kind.
  for (const uint16_t count : {3, 20}) {
    SCOPED_TRACE(count);
    TestEngine db;
    std::vector<Column> columns;
    for (uint16_t i = 1; i <= count; ++i) columns.push_back({"f" + std::to_string(i)});
    ENG_BaseObject& parent = db.AddTable("parent", columns);
    ENG_BaseObject& child = db.AddTable("child", {{"own"}, {"twin"}}, &parent);
    KRN_BaseField& twin = *parent.CreateField("TWIN", Long);
    // The parent's twin comes right after its numbered fields and hides the child's, which stands
    // two places further on, behind own.
    EXPECT_EQ(child.FindField("Twin"), child.GetField(count + 1));
    EXPECT_EQ(child.FindField("OWN"), child.GetField(count + 2));
    EXPECT_EQ(child.FindField("nosuch"), nullptr);

    FieldOf(parent, "f1").SetName("renamed", /*store=*/true);
    for (const ENG_BaseObject* table : {&parent, &child}) {
      EXPECT_EQ(table->FindField("f1"), nullptr);
      EXPECT_EQ(table->FindField("RENAMED"), table->GetField(1));
      ExpectIndexesAgree(*table);
    }
    parent.DeleteField(twin);
    EXPECT_EQ(parent.FindField("twin"), nullptr);
    // With the parent's twin gone, own moves to count + 1 and the child's twin to count + 2.
    EXPECT_EQ(child.FindField("twin"), child.GetField(count + 2));
    ExpectIndexesAgree(child);
  }
}

// ---- The chain

TEST(BaseObjectChain, ChildrenMustAgreeOnTheirType) {
  TestEngine db;
  ENG_BaseObject& parent = db.AddTable("parent");
  // A child without an inheritance type does not settle the parent's mode. The next one does, and
  // after that both another type and no type are refused.
  db.AddTable("loose", {}, &parent);
  db.AddTable("whole", {}, &parent, Inheritance::Whole);
  EXPECT_ERROR(KRN_Error::WrongChildType, db.AddTable("part", {}, &parent, Inheritance::Part));
  EXPECT_ERROR(KRN_Error::WrongChildType, db.AddTable("none", {}, &parent));
  // A table that still has children cannot be dropped, and neither can the engine's own schema
  // table.
  EXPECT_ERROR(KRN_Error::AssertionFail, parent.Drop());
  EXPECT_ERROR(KRN_Error::AssertionFail, db["sysItem"].Drop());

  db["loose"].Drop();
  // The mode stays while a child of that type exists. Once the last is dropped, the parent accepts
  // a child of another type.
  EXPECT_EQ(parent.GetChildrenMode(), Inheritance::Whole);
  db["whole"].Drop();
  db.AddTable("part", {}, &parent, Inheritance::Part).SetAbstract(true);
  db.Reopen();
  EXPECT_EQ(db["parent"].GetChildrenMode(), Inheritance::Part);
  EXPECT_TRUE(db["part"].IsAbstract());
}

// Three tables in a chain, of which only the lowest gives an inheritance type. The members are
// created in the order of declaration, each table before the one that names it as parent, and the
// rows are added after that.
class ThreeLevels : public testing::Test {
 protected:
  // The record of the lowest level is row 1 there, row 2 in the middle and row 3 at the top.
  ThreeLevels() {
    AddRow(top, {"t1"});
    AddRow(middle, {"t2", "m1"});
    AddRow(bottom, {"t3", "m2", "b1", "data"});
  }

  TestEngine db;
  ENG_BaseObject& top = db.AddTable("top", {{"t", VarChar}});
  ENG_BaseObject& middle = db.AddTable("middle", {{"m", String}}, &top);
  ENG_BaseObject& bottom = db.AddTable("bottom", {{"b", VarChar, Flags::Unique}, {"blob", BLOB}},
                                       &middle, Inheritance::Whole);
};

TEST_F(ThreeLevels, ARecordIsOneRowInEachTable) {
  EXPECT_EQ(ReadRows(top), (Rows{{"t1"}, {"t2"}, {"t3"}}));
  EXPECT_EQ(ReadRows(middle), (Rows{{"t2", "m1"}, {"t3", "m2"}}));
  ASSERT_TRUE(bottom.LastRecord());
  // The failed move leaves the current record as it was, so the list below still shows the rows 3,
  // 2 and 1.
  EXPECT_FALSE(bottom.GoToRecord(9));
  std::vector<std::pair<RecID, int>> tables;
  for (const auto& table : bottom.GetTables()) {
    // The implicit fields are the inherited ones: none at the top, one in the middle and two at
    // the bottom.
    tables.emplace_back(table->GetCurrentRecord(), table->GetImplicitFieldCount());
  }
  EXPECT_THAT(tables, ElementsAre(std::pair(3U, 0), std::pair(2U, 1), std::pair(1U, 2)));

  // A deletion through bottom takes the row at the top with it, while the one through middle
  // further down leaves top with its two rows.
  ASSERT_TRUE(bottom.DeleteRecord());
  EXPECT_EQ(ReadRows(top), (Rows{{"t1"}, {"t2"}}));
  ASSERT_TRUE(middle.FirstRecord() && middle.DeleteRecord());
  EXPECT_EQ(top.GetRecordCount(), 2U);
  EXPECT_EQ(db.Diagnose(), "");
}

TEST_F(ThreeLevels, BlankingARecordKeepsItsRowsTogether) {
  // Blanking clears the cells of the current record but must keep its links to the rows above it.
  // Otherwise the update would write to other rows.
  bottom.SetBlank();
  SetCell(FieldOf(bottom, "t"), "new");
  bottom.UpdateRecord();
  ASSERT_TRUE(bottom.FirstRecord());
  // Record 1 at the bottom still belongs to row 3 at the top, so the update changed the row and
  // did not move it.
  EXPECT_EQ(bottom.MapToAncestorRow(1, top.GetTable()), 3U);
  EXPECT_EQ(GetCell(FieldOf(bottom, "t")), "new");

  bottom.SetBlank();
  // Even a blanked record is deleted together with its row at the top.
  EXPECT_TRUE(bottom.DeleteRecord());
  EXPECT_EQ(ReadRows(top), (Rows{{"t1"}, {"t2"}}));
}

TEST_F(ThreeLevels, ARowThatAnOrphanStillNamesIsNotGivenToASecondRecord) {
  top.GoToRecord(2);
  // The row is deleted at the top alone, so record 1 of middle still names row 2 there.
  ASSERT_TRUE(top.DeleteRecord());
  // The new record would get the freed row 2 at the top, which the orphan in middle already names.
  // The addition fails and the row at the top is given back.
  EXPECT_ERROR(KRN_Error::FieldIsUnique, AddRow(middle, {"t4", "m3"}));
  EXPECT_EQ(top.GetRecordCount(), 2U);
  EXPECT_EQ(middle.GetRecordCount(), 2U);
  EXPECT_EQ(db.Diagnose(), "");
}

TEST_F(ThreeLevels, ADuplicateIsRefusedBeforeAnyRowIsWritten) {
  // Only b repeats a value, and it belongs to the lowest table, so the check must come before the
  // rows of top and middle are written.
  EXPECT_ERROR(KRN_Error::FieldIsUnique, AddRow(bottom, {"t4", "m3", "b1", "prepared"}));
  // The blob prepared for the refused record must not stay behind in the field.
  EXPECT_TRUE(FieldOf(bottom, "blob").IsNull());
  // The table's own AddRecord with its check refuses the duplicate too, without going through the
  // chain.
  EXPECT_ERROR(KRN_Error::FieldIsUnique, bottom.GetTable().AddRecord(/*check=*/true));
  EXPECT_EQ(top.GetRecordCount(), 3U);

  AddRow(bottom, {"t4", "m3", "b2"});
  // Changes an inherited cell together with the duplicate, to show that a refused update stores
  // neither.
  SetCell(FieldOf(bottom, "t"), "changed");
  SetCell(FieldOf(bottom, "b"), "b1");
  EXPECT_ERROR(KRN_Error::FieldIsUnique, bottom.UpdateRecord());
  EXPECT_EQ(ReadRows(bottom), (Rows{{"t3", "m2", "b1", "data"}, {"t4", "m3", "b2", kNull}}));
  EXPECT_EQ(db.Diagnose(), "");
}

TEST_F(ThreeLevels, EmptyingATableLeavesTheOthersAndShowsBlanksBelow) {
  middle.DeleteAllRecords();
  EXPECT_EQ(top.GetRecordCount(), 3U);
  // The record at the bottom keeps its own cells, but its link to the top ran through middle, so
  // both inherited cells are blank.
  EXPECT_EQ(ReadRows(bottom), (Rows{{"", "", "b1", "data"}}));
  bottom.DeleteAllRecords();
  // The value b1 can be used again, so emptying the table has cleared the unique index too.
  AddRow(bottom, {"t4", "m3", "b1"});
  db.Reopen();
  EXPECT_EQ(ReadRows(db["bottom"]), (Rows{{"t4", "m3", "b1", kNull}}));
}

TEST_F(ThreeLevels, AnInheritedFieldChangesOnlyThroughItsOwnTable) {
  KRN_BaseField& inherited = FieldOf(bottom, "t");
  // The bottom table cannot change a field that it only inherits: the retyping gives null and the
  // deletion does nothing, so the name is still taken in the line after them.
  EXPECT_EQ(bottom.ChangeFieldType(inherited, Long), nullptr);
  bottom.DeleteField(inherited);
  EXPECT_EQ(bottom.CreateField("t", Long), nullptr);

  // What a search through the copy makes belongs to the column, wherever the copy stands.
  inherited.SetFlags(Flags::Indexed | Flags::Nullable, /*store=*/true);
  AddRow(bottom, {kNull, "m3", "b2"});
  db.Reopen();
  // The null was written through bottom and is found through top, where the record is row 4.
  EXPECT_THAT(RecordsOf(*FieldOf(db["top"], "t").FindNulls()), ElementsAre(4));
  EXPECT_EQ(db.Diagnose(), "");
}

TEST_F(ThreeLevels, TheStructureStreamHoldsTheWholeFamily) {
  middle.SetAbstract(true);
  // The stream only serves as a place to write to. The closer closes it when the test ends.
  KRN_FileStream stream(*db->GetDescriptionVolume(), kStructureStreamID);
  stream.Create();
  const KRN_FileCloser open(stream);
  top.WriteStructure(stream);
  // Reading starts where writing did, so the position goes back to the beginning.
  stream.SetPosition(0);

  TestEngine other;
  EXPECT_EQ(ENG_BaseObject::Read(*other, stream).GetName(), "top");
  // The reader must use up exactly what was written, since a remainder would show that the two
  // disagree on the format.
  EXPECT_EQ(stream.GetPosition(), stream.GetLength());
  EXPECT_THAT(FieldNames(other["bottom"]), ElementsAre("t", "m", "b", "blob"));
  // Tables keep their IDs when they are read into another database.
  EXPECT_EQ(other["bottom"].GetID(), bottom.GetID());
  EXPECT_EQ(other["bottom"].GetInheritanceType(), Inheritance::Whole);
  EXPECT_TRUE(other["middle"].IsAbstract());
}

// ---- Records

TEST(BaseObjectRecords, DeletingASetPassesOverLockedAndMissingMembers) {
  TestEngine db;
  ENG_BaseObject& table = db.AddTable("t", {{"a"}});
  AddRows(table, {{"1"}, {"2"}, {"3"}, {"4"}});
  table.GetTable().LockRecord(2);
  // The set is unsorted and holds 4 twice, as well as 0 and 77, which name no record. Record 2 is
  // locked, so only 1 and 4 are deleted.
  table.DeleteRecords(KRN_ArraySet({4, 0, 2, 1, 4, 77}));
  EXPECT_EQ(ReadRows(table), (Rows{{"2"}, {"3"}}));
}

TEST(BaseObjectRecords, DeletionReportsItsProgressAndCanBeStopped) {
  // Keeps each report and cancels the task from inside the call when the chosen value comes. With
  // stopAt at 0 it does not cancel, since no report in these runs is 0.
  struct Receiver : KRN_ProgressReceiver {
    void OnProgress(uint16_t percentage) override {
      reports.push_back(percentage);
      if (percentage == stopAt) task->SetState(KRN_TaskState::Cancelled);
    }
    std::vector<uint16_t> reports;
    uint16_t stopAt = 0;
    KRN_Task* task = nullptr;
  };
  TestEngine db;
  ENG_BaseObject& table = db.AddTable("t", {{"a"}});
  AddRows(table, Rows(5));
  // Takes the records that exist at the moment, so each run goes on with what the one before it
  // left.
  const auto run = [&](uint16_t stopAt) {
    const auto records = table.GetAllRecords();
    ENG_DeleteRecords task(table, *records);
    Receiver receiver;
    receiver.stopAt = stopAt;
    receiver.task = &task;
    task.SetProgressReceiver(&receiver);
    task.Run();
    return receiver.reports;
  };
  // Cancelling at the second report ends the run without the closing reports 100 and 200 that a
  // complete run gives.
  EXPECT_THAT(run(2), ElementsAre(1, 2));
  EXPECT_THAT(run(0), ElementsAre(1, 2, 3, 100, 200));
  // The table is empty by now, and a run without records reports nothing at all.
  EXPECT_THAT(run(0), ElementsAre());
}

// An append that fails gives up what it wrote for each record before it, BLOB chains and texts
// among them, and then cuts the columns back.
TEST(BaseObjectRecords, AFailedAppendTakesBackTheValuesOfEveryRecordItWrote) {
  TestEngine db;
  ENG_BaseObject& table = db.AddTable("t", {{"n"}, {"data", BLOB}, {"word", VarChar}});
  AddRows(table, {{"1", "kept", "kept"}});
  const Rows before = ReadRows(table);
  const auto fill = [&](uint32_t failAt) {
    table.AppendRecords(5, [&](uint32_t i) {
      // Throws before any cell of record i is set, so failing at 4 comes after four complete
      // records and failing at 0 before the first.
      if (i == failAt) throw xKRN_Exception(KRN_Error::SystemDiskFull);
      // The number in front makes each value different, and the length gives the blob more to take
      // back than a few bytes.
      const std::string cell = std::to_string(i) + std::string(3000, 'x');
      SetCell(FieldOf(table, "n"), std::to_string(i));
      SetCell(FieldOf(table, "data"), cell);
      SetCell(FieldOf(table, "word"), cell.substr(0, 100));
    });
  };
  for (const uint32_t failAt : {0U, 1U, 4U}) {
    SCOPED_TRACE(failAt);
    EXPECT_ERROR(KRN_Error::SystemDiskFull, fill(failAt));
    EXPECT_EQ(ReadRows(table), before);
    // Space that was not given back would not show in the rows, so the diagnosis is checked as
    // well.
    EXPECT_EQ(db.Diagnose(), "");
  }
  // The callback gets 0 to 4, so 5 is not reached and the append succeeds, giving 1 + 5 = 6
  // records. It runs after the three failures, so it also shows that they left the table usable.
  fill(5);
  EXPECT_EQ(table.GetTable().GetRecordCount(), 6U);
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(BaseObjectRecords, ATolerantMoveBlanksWhatCannotBeRead) {
  TestEngine db;
  ENG_BaseObject& table = db.AddTable("t", {{"cut"}, {"whole"}});
  AddRows(table, {{"1", "10"}, {"2", "20"}});
  // Cuts the files of one column down to the first record, so record 2 has a value in whole but
  // none in cut.
  FieldOf(table, "cut").ResizeFilesNow(1);
  ASSERT_TRUE(table.FirstRecord());
  EXPECT_THROW(table.NextRecord(), xKRN_Exception);
  // Goes back to the first record, because the move that threw may have changed the position.
  ASSERT_TRUE(table.FirstRecord() && table.NextRecord(/*tolerant=*/true));
  // Only the unreadable cell becomes blank, which is 0 for this type, and the value 20 beside it
  // is kept.
  EXPECT_EQ(ReadRow(table), (Row{"0", "20"}));
}

}  // namespace
}  // namespace korrindel
