/*
 * Runs the engine's database object through whole life cycles against real files: create tables,
 * change the schema, close, reopen, then look at what survived. Nearly all tests work through a
 * TestEngine, whose Reopen closes and opens the same files, so what a test sees afterwards was
 * loaded from storage. Several tests write straight into the system item table, past the checks of
 * the normal calls, to build states that those calls refuse. References to tables go stale on a
 * close, so tests fetch tables again by name.
 */
#include "engine/data_base.h"

#include <gmock/gmock.h>

#include <functional>

#include "engine/registered_cursor.h"
#include "engine/schema/sys_item.h"
#include "kernel/database/database_file.h"
#include "kernel/volume/embeded_file.h"
#include "tests/engine/engine_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using Kind = KRN_SchemaKind;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Keeps the order of GetBaseObjects. The views borrow the names from the tables, so use the result
// before a table is renamed or the database closed.
std::vector<std::string_view> TableNames(const ENG_DataBase& database) {
  std::vector<std::string_view> names;
  for (const auto& object : database.GetBaseObjects()) names.push_back(object->GetName());
  return names;
}

// Table "b" had identifier 2 and is dropped before the reopen, yet the next table gets 3: the last
// identifier given out is stored, not worked out from the tables that remain.
TEST(EngineDataBase, NeverGivesAnIdentifierOutTwice) {
  TestEngine db;
  EXPECT_EQ(db.AddTable("a").GetID(), 1);
  EXPECT_EQ(db.AddTable("b").GetID(), 2);
  // Lookup by name ignores case, so "B" finds the table made as "b".
  db["B"].Drop();
  db.Reopen();
  EXPECT_EQ(db.AddTable("c").GetID(), 3);
  EXPECT_THAT(TableNames(*db), ElementsAre("sysItemDescription", "sysItem", "a", "c"));
  EXPECT_EQ(db->FindBaseObjectByID(3), &db["c"]);
  EXPECT_EQ(db->FindBaseObjectByID(2), nullptr);

  // With the stored counter forced back to 0, opening has to raise it to the highest identifier in
  // use, here 3 for "c". Otherwise the next table would collide with an existing one.
  db->GetSysItem()->SetIntProperty(db->GetDataBaseRecord(), Kind::BaseObjectLastID, 0);
  db.Reopen();
  EXPECT_EQ(db->GetSysItem()->GetIntProperty(db->GetDataBaseRecord(), Kind::BaseObjectLastID), 3);
  // Without a name, a table is named after its identifier: 3 + 1 gives "Object 4".
  EXPECT_EQ(ENG_BaseObject::Create(*db, std::nullopt, nullptr, {}).GetName(), "Object 4");
}

TEST(EngineDataBase, AnotherObjectLoadsItsSettings) {
  TestEngine db;
  db->SetDateFormat(KRN_DateOrder::DayMonthYear);
  db->SetDateSeparator('.');
  db->SetTimeOut(30);
  // Stores the settings before the close; the second object below can learn them from the files
  // alone.
  db->StoreSchema();
  db->Close();
  // A closed database remains a usable object: its lists are empty, and creating a table raises an
  // error instead of returning null.
  EXPECT_THAT(db->GetBaseObjects(), IsEmpty());
  EXPECT_THAT(db->GetLinks(), IsEmpty());
  EXPECT_ERROR(KRN_Error::DatabaseIsNotOpened, db->CreateBaseObject("late"));

  ENG_DataBase other;
  other.Open(db.GetLocation());
  EXPECT_EQ(other.GetDateTimeFormat().dateOrder, KRN_DateOrder::DayMonthYear);
  EXPECT_EQ(other.GetDateTimeFormat().dateSeparator, '.');
  EXPECT_EQ(other.GetTimeOut(), 30);
}

// Names are unique without regard to case, system tables included, but that rule is enforced on
// creating and renaming, not on loading.
TEST(EngineDataBase, RefusesANameInUseButLoadsOneThatIsStoredTwice) {
  TestEngine db;
  db.AddTable("one");
  ENG_BaseObject& two = db.AddTable("two");
  EXPECT_ERROR(KRN_Error::BaseObjectError, db->CreateBaseObject("ONE"));
  EXPECT_ERROR(KRN_Error::BaseObjectError, db->CreateBaseObject("sysitem"));
  EXPECT_ERROR(KRN_Error::BaseObjectError, two.SetName("One"));
  // Changing just the case of a table's own name is allowed, as the one holder of that name is the
  // table itself.
  two.SetName("TWO");
  db.Reopen();
  EXPECT_EQ(db["two"].GetName(), "TWO");

  // Writing the property directly skips the check in SetName, so two items now carry the name
  // "one". Both tables must load, and the lookup yields the one with identifier 1.
  db->GetSysItem()->SetProperty(db["two"].GetSchemaID(), Kind::BaseObjectName, "one");
  db.Reopen();
  EXPECT_EQ(db->GetUserBaseObjects().size(), 2U);
  EXPECT_EQ(db["one"].GetID(), 1);
}

TEST(EngineDataBase, ClosingOneLeavesTheLinksOfAnotherAlone) {
  TestEngine first;
  ENG_BaseObject& target = first.AddTable("target");
  {
    // Opened after the first and destroyed at the end of this block, while the first is still in
    // use.
    TestEngine second;
    first.AddTable("holder", {{"to", ObjectPtr, {}, {.target = &target}}});
    // The link from "holder" to "target" belongs to the database of its table, even though the
    // other one was opened later.
    EXPECT_EQ(first->GetLinks().size(), second->GetLinks().size() + 1);
    first.Reopen();
  }
  // The first database was reopened last, so it is the current one, and destroying the second must
  // not reset that.
  EXPECT_EQ(ENG_CurrentDataBase, &*first);
  EXPECT_EQ(AddRow(first["holder"], {"0"}), 1U);
  EXPECT_EQ(first["target"].GetLinks().size(), 1U);
}

// A child needs its parent when it is built, so the load order must follow inheritance and not the
// position of the items in the schema.
TEST(EngineDataBase, LoadsParentsBeforeChildrenWhateverTheirItems) {
  using enum ENG_InheritanceType;
  TestEngine db;
  db.AddTable("early");
  ENG_BaseObject& parent = db.AddTable("parent", {{"a"}});
  db.AddTable("loose", {}, &parent, None);
  // Frees schema items in front of those of "parent", so that "child" can take one of them.
  db["early"].Drop();
  ENG_BaseObject& child = db.AddTable("child", {{"b"}}, &parent, Whole);
  // Without this order the reopen would meet the parent first anyway and the test would prove
  // nothing.
  ASSERT_LT(child.GetSchemaID(), parent.GetSchemaID());
  AddRow(child, {"1", "2"});
  parent.SetName("renamed");

  db.Reopen();
  EXPECT_EQ(db["child"].GetParent(), &db["renamed"]);
  EXPECT_EQ(db["loose"].GetParent(), &db["renamed"]);
  // The row has a cell for the inherited "a" and one for the child's own "b".
  EXPECT_EQ(ReadRows(db["child"]), (Rows{{"1", "2"}}));
}

// Each round applies one kind of damage to a fresh database. The open must fail with the same
// error for each, leave the database closed and write nothing to the files.
TEST(EngineDataBase, ADamagedSchemaFailsTheOpenAndChangesNothing) {
  using Damage = std::function<void(ENG_SysItem&, ENG_BaseObject&)>;
  const Damage damages[] = {
      [](auto& schema, auto& table) {
        schema.SetIntProperty(table.GetField(1)->GetSchemaID(), Kind::FieldType, 18);
      },
      [](auto& schema, auto& table) {
        // Makes the table its own parent, a cycle that no load order can satisfy.
        schema.SetProperty(table.GetSchemaID(), Kind::BaseObjectParent, "t");
      },
      [](auto& schema, auto& table) {
        // Negative identifiers are those of temporary tables, so a stored one is invalid.
        schema.SetIntProperty(table.GetSchemaID(), Kind::BaseObjectID, -4);
      },
      [](auto& schema, auto&) { schema.DeleteRows(schema.GetDataBase().GetDataBaseRecord()); },
      [](auto& schema, auto&) { schema.GetTable().DeleteFiles(); },
      [](auto& schema, auto&) { FieldOf(schema, "Value").DeleteFiles(); },
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(&damage - damages);
    TestEngine db;
    ENG_BaseObject& table = db.AddTable("t", {{"a"}, {"b", VarChar, KRN_FieldFlags::Indexed}});
    AddRow(table, {"1", "one"});
    damage(*db->GetSysItem(), table);
    db->Close();
    // Taken after the close, so that the damage itself is already in the files and any difference
    // comes from the failed open.
    const auto before = db.ReadFiles();
    EXPECT_ERROR(KRN_Error::CantReadDomain, db.Reopen());
    EXPECT_FALSE(db->IsOpen());
    EXPECT_TRUE(db.ReadFiles() == before);
  }
}

// A DROP TABLE that a kill cuts short after the schema stopped naming the table leaves its files,
// which no table reads. The open after a failure deletes them; after a clean close the diagnosis
// names them, and they stay.
TEST(EngineDataBase, FilesOfATableThatTheSchemaNoLongerNamesGoAfterAFailure) {
  for (const bool failed : {false, true}) {
    SCOPED_TRACE(failed);
    TestEngine db;
    AddRow(db.AddTable("t", {{"a"}, {"b", VarChar}}), {"1", "one"});
    ENG_BaseObject& dropped = db.AddTable("u", {{"c"}, {"d", Text}});
    AddRow(dropped, {"2", "two"});
    // Read now, because the number is needed after the reopen, when the reference to the table is
    // no longer valid.
    const uint32_t number = dropped.GetTable().GetFileID().number;
    // Removes the item but not the files, which is the state an interrupted drop leaves.
    db->GetSysItem()->DeleteItem(dropped.GetSchemaID());
    db->Flush();
    // Marks the volume so that the next open behaves as it does after a failure; without the mark
    // the close counts as clean.
    if (failed) db->GetDataVolume()->NoteFailure();
    db.Reopen();

    size_t left = 0;
    db->ForEachVolume([&](const KRN_DataFile& volume) {
      for (const KRN_FileID id : volume.ListFiles()) left += id.number == number ? 1 : 0;
    });
    EXPECT_EQ(ReadRows(db["t"]), (Rows{{"1", "one"}}));
    if (failed) {
      EXPECT_EQ(left, 0U);
      EXPECT_EQ(db.Diagnose(), "");
    } else {
      EXPECT_GE(left, 3U);
      // For a file number of 7 the first expected line reads "Data file (number 7, kind 3, ordinal
      // 0) belongs to no table."
      const std::string id = "(number " + std::to_string(number) + ", kind 3, ordinal ";
      EXPECT_THAT(
          db.Diagnose(),
          testing::AllOf(
              HasSubstr("(!) Minor problem: Data file " + id + "0) belongs to no table.\n"),
              HasSubstr("(!) Minor problem: Value file " + id + "2) belongs to no table.\n")));
    }
  }
}

// A drop of a field that a kill cuts short after its item went leaves the field's files set aside,
// which no field reads. The open after a failure deletes them; after a clean close the diagnosis of
// the table names them, and they stay.
TEST(EngineDataBase, FilesThatADropOfAFieldSetAsideGoAfterAFailure) {
  for (const bool failed : {false, true}) {
    SCOPED_TRACE(failed);
    TestEngine db;
    AddRow(db.AddTable("t", {{"a"}, {"b", VarChar}}), {"1", "one"});
    const uint32_t number = db["t"].GetTable().GetFileID().number;
    // Shares the table's file number, and differs from the files of its fields by the reserved
    // ordinal, which the report prints as 65535.
    const KRN_FileID setAside{number, KRN_FileKind::Data, KRN_BaseField::kSetAsideNumber};
    {
      KRN_EmbededFile file(*db->GetDataVolume(), setAside);
      file.Create();
      // Closes the file at the end of this block, before the flush and the reopen.
      const KRN_FileCloser open(file);
      file.WriteNumber<uint32_t>(0, 7);
    }
    db->Flush();
    if (failed) db->GetDataVolume()->NoteFailure();
    db.Reopen();

    std::string report;
    const bool sound = db["t"].Diagnose(report, /*verbose=*/true);
    EXPECT_EQ(ReadRows(db["t"]), (Rows{{"1", "one"}}));
    EXPECT_EQ(KRN_EmbededFile(*db->GetDataVolume(), setAside).Exists(), !failed);
    // After a failure the file is gone and the table is sound; after a clean close it is still
    // there and counts as a problem. So the result equals the flag.
    EXPECT_EQ(sound, failed);
    if (!failed) {
      EXPECT_THAT(report,
                  HasSubstr("(!) Minor problem: Value file (number " + std::to_string(number) +
                            ", kind 3, ordinal 65535) belongs to no field.\n"));
    }
  }
}

// On a read-only database, changes to tables and settings do nothing and report it by null,
// kNoRecord or false where they return something. Changing the encryption raises an error instead.
TEST(EngineDataBase, AReadOnlyOneIgnoresChangesButHasTemporaryTables) {
  TestEngine db;
  AddRows(db.AddTable("t", {{"a"}, {"b", VarChar}}), {{"1", "one"}, {"2", "two"}});
  db.ReopenReadOnly();
  ENG_BaseObject& table = db["t"];
  const Rows rows = ReadRows(table);

  EXPECT_EQ(db->CreateBaseObject("new"), nullptr);
  EXPECT_EQ(table.CreateField("c", Long), nullptr);
  EXPECT_EQ(table.ChangeFieldType(*table.GetField(1), Double), nullptr);
  EXPECT_EQ(AddRow(table, {"3"}), kNoRecord);
  table.UpdateRecord();
  EXPECT_FALSE(table.DeleteRecord());
  table.DeleteRecords(*table.GetAllRecords());
  table.DeleteAllRecords();
  table.DeleteField(*table.GetField(1));
  table.SetName("other");
  table.Drop();
  db->SetDateSeparator('.');
  db->StoreSchema();
  EXPECT_ERROR(KRN_Error::SystemAccessDenied, table.ChangeEncryption(nullptr, MakeKey("k")));
  EXPECT_ERROR(KRN_Error::SystemAccessDenied, db->ChangeEncryption(nullptr, MakeKey("k")));
  // Finding the table under "t" shows that neither the rename nor the drop took effect.
  EXPECT_EQ(ReadRows(db["t"]), rows);

  // A temporary table takes columns and rows even here.
  const auto work = ENG_BaseObject::CreateTemporary(*db);
  AddColumn(*work, {"a", Text});
  AddRow(*work, {"scratch"});
  EXPECT_EQ(ReadRows(*work), (Rows{{"scratch"}}));
}

TEST(EngineDataBase, TemporaryTablesTakeFreeIdentifiersAndLeaveNothingBehind) {
  TestEngine db;
  const uint32_t items = db->GetSysItem()->GetRecordCount();
  const auto first = ENG_BaseObject::CreateTemporary(*db);
  // Temporary tables may share a name, since lookup by name does not find them. Their identifiers
  // count down: -1, -2, -3.
  auto second = ENG_BaseObject::CreateTemporary(*db, "tmp");
  const auto third = ENG_BaseObject::CreateTemporary(*db, "tmp");
  EXPECT_EQ(first->GetName(), "Object -1");
  EXPECT_EQ(db->FindTemporaryBaseObject(-3), third.get());
  EXPECT_EQ(db->FindBaseObject("tmp"), nullptr);
  AddColumn(*second, {"a", VarChar, KRN_FieldFlags::Unique | KRN_FieldFlags::Nullable});
  AddRow(*second, {"x"});
  EXPECT_EQ(second->StoreSchema(), kNoRecord);
  EXPECT_EQ(db->GetSysItem()->GetRecordCount(), items);

  // The reset must come first. The assignment alone would create the new table while the old one
  // still held -2.
  second.reset();
  second = ENG_BaseObject::CreateTemporary(*db);
  EXPECT_EQ(second->GetID(), -2);
  EXPECT_EQ(second->GetRecordCount(), 0U);
  AddColumn(*second, {"a", VarChar, KRN_FieldFlags::Unique});
  // The old table held "x" in a unique field too; record 1 shows that neither its rows nor its
  // index entries were inherited.
  EXPECT_EQ(AddRow(*second, {"x"}), 1U);

  db->Close();  // before their makers destroy them
  EXPECT_THAT(db->GetTemporaryBaseObjects(), IsEmpty());
  EXPECT_EQ(second->GetRecordCount(), 0U);
}

// Its owner destroys it on being told.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final; the base one is protected
class OwnedCursor final : public ENG_RegisteredCursor {
 public:
  // Keeps a reference to the pointer that will own this cursor, so that pointer must stay in place
  // for as long as the cursor lives.
  OwnedCursor(ENG_DataBase& database, std::unique_ptr<OwnedCursor>& owner)
      : ENG_RegisteredCursor(database),
        mWork(ENG_BaseObject::CreateTemporary(database)),
        mOwner(owner) {}

 private:
  // Destroys this very object, so nothing may touch a member after the reset.
  void Discard() noexcept override { mOwner.reset(); }

  std::unique_ptr<ENG_BaseObject> mWork;
  std::unique_ptr<OwnedCursor>& mOwner;
};

TEST(EngineDataBase, ClosingTellsTheOwnersOfItsCursors) {
  TestEngine db;
  std::unique_ptr<OwnedCursor> cursors[3];
  // The slot is passed while still empty; the constructor just binds to it, and the assignment
  // fills it afterwards.
  for (auto& cursor : cursors) cursor = std::make_unique<OwnedCursor>(*db, cursor);
  cursors[1].reset();
  EXPECT_THAT(db->GetCursors(), ElementsAre(cursors[0].get(), cursors[2].get()));
  // Each cursor destroys itself and its temporary table during this call, so the lists shrink
  // while the database is closing.
  db->Close();
  for (const auto& cursor : cursors) EXPECT_EQ(cursor, nullptr);
}

TEST(EngineDataBase, DumpsOnlyWhatItCanReadInATypeItKnows) {
  // Static because a member function of a local class cannot use an automatic variable of the
  // enclosing function.
  static int dumps;
  struct Writer : ENG_DumpWriter {
    void DumpDataBase(ENG_DataBase& /*database*/) override { ++dumps; }
  };
  ENG_RegisterDumpFactories({[](std::string_view, ENG_DumpType) -> std::unique_ptr<ENG_DumpWriter> {
    return std::make_unique<Writer>();
  }});
  dumps = 0;
  TestEngine db({.keys = {"key"}});
  db.AddTable("t");
  db->Dump("path", ENG_DumpType::XML);
  // The factory accepts any type, so it is Dump that has to turn away a type it does not know.
  db->Dump("path", ENG_DumpType{3});
  // Reopens without the key. The open succeeds, and the missing key shows when data is to be
  // dumped.
  db.Reopen();
  EXPECT_ERROR(KRN_Error::WrongEncryptionKey, db->Dump("path", ENG_DumpType::SQL));
  db->Close();
  EXPECT_ERROR(KRN_Error::DatabaseIsNotOpened, db->Dump("path", ENG_DumpType::SQL));
  EXPECT_EQ(dumps, 1);
  // The registration is global and would otherwise reach later tests.
  ENG_RegisterDumpFactories({});
}

TEST(EngineDataBase, DiagnoseGoesOnAfterAProblem) {
  TestEngine db;
  AddRow(db.AddTable("bad", {{"short"}, {"sound"}}), {"1", "2"});
  db.AddTable("empty");
  db->Reindex();
  db->Defragment();
  ASSERT_EQ(db.Diagnose(), "");
  // Empties the file of one field while the table still counts a row, so the two disagree.
  FieldOf(db["bad"], "short").ResizeFilesNow(0);

  std::string report;
  // Without verbose the result alone tells of the problem.
  EXPECT_FALSE(db->Diagnose(report, /*verbose=*/false));
  EXPECT_EQ(report, "");
  report = db.Diagnose();
  const std::string rule = std::string(72, '*') + "\n";
  EXPECT_THAT(report, HasSubstr(rule + "* BaseObject: \"bad\"\n" + rule + "Problems found.\n\n"));
  // The field after the bad one, the table after the bad one and the volumes must all still be
  // reported.
  EXPECT_THAT(report, HasSubstr("sound"));
  EXPECT_THAT(report, HasSubstr("* BaseObject: \"empty\"\n" + rule + "All right.\n\n\n\n" + rule +
                                "* Volume: "));
}

}  // namespace
}  // namespace korrindel
