/*
 * Checks encryption at the level of the database, table, field and schema by changing keys,
 * reopening and reading everything back. A table's rows are derived from its name, so a fixture
 * can tell from the name alone what must be readable and which marker text to look for in the
 * files. Most cases follow one path: add rows under one key, change it, reopen with the keys that
 * should now hold, then compare. A reopen forgets keys given to single tables or fields, so those
 * are given again before their data is read.
 */
#include <gmock/gmock.h>
#include <unistd.h>

#include "engine/schema/sys_item.h"
#include "kernel/sets/bit_set.h"
#include "tests/engine/engine_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using Kind = KRN_SchemaKind;

constexpr KRN_Error kWrongKey = KRN_Error::WrongEncryptionKey;
constexpr KRN_Error kWrongStructureKey = KRN_Error::WrongStructureEncryptionKey;

// The rows of a table hold its name, and enough besides to outgrow a block.
Rows RowsFor(const std::string& table) {
  Rows rows;
  // Each fifth row has a null text, so 12 of the 60 are null, while the indexed string is never
  // null and a prefix search must find all 60.
  for (int i = 1; i <= 60; ++i) {
    const std::string text = "marker of " + table + " " + std::to_string(i);
    rows.push_back({std::to_string(i), text, text, i % 5 == 0 ? kNull : text});
  }
  return rows;
}

class Keys : public testing::Test {
 protected:
  explicit Keys(const EngineKeys& keys = {}) : db({.keys = keys}) {}

  // Gives the table its own key, if any, before the rows.
  ENG_BaseObject& AddTable(const std::string& name, std::string_view ownKey = "") {
    ENG_BaseObject& table = db.AddTable(name, {{"id", Long, KRN_FieldFlags::Unique},
                                               {"string", String, KRN_FieldFlags::Indexed},
                                               {"varchar", VarChar},
                                               {"text", Text}});
    // A table starts under the key of its database, so that is the old key to pass. It is written
    // here as "db", which an encrypted database must therefore use when a table with its own key
    // is added through this helper.
    if (!ownKey.empty())
      table.ChangeEncryption(MakeKey(db->IsEncrypted() ? "db" : ""), MakeKey(ownKey));
    AddRows(table, RowsFor(name));
    return table;
  }

  void ExpectReadable(const std::string& name) {
    SCOPED_TRACE(name);
    ENG_BaseObject& table = db[name];
    EXPECT_EQ(ReadRows(table), RowsFor(name));
    // The rows above come from the cells; this search goes through the index on the string column,
    // which has to be readable under the new key as well.
    EXPECT_EQ(FieldOf(table, "string").FindPrefix("marker")->GetCount(), table.GetRecordCount());
    std::string report;
    EXPECT_TRUE(table.Diagnose(report, /*verbose=*/true)) << report;
  }

  bool IsOnDisk(const std::string& name) {
    // Rows may still be in the cache, and a marker missing from the files would then prove
    // nothing.
    db->Flush();
    return db.FilesContain("marker of " + name);
  }

  std::string GetProperty(const std::string& table, Kind kind) {
    return db->GetSysItem()->GetPropertyValue(db[table].GetSchemaID(), kind);
  }

  TestEngine db;
};

// The key has to be "db", since AddTable passes that as the old key.
class DataKey : public Keys {
 protected:
  DataKey() : Keys({.data = "db"}) {}
};

TEST_F(Keys, TablesFollowTheDatabaseUnlessTheyHaveAKey) {
  AddTable("follower");
  AddTable("own", "own key");
  EXPECT_TRUE(IsOnDisk("follower"));

  std::string key;
  // The database goes from clear to "first", to "second" and back to clear. In the first round it
  // has no key yet, and the old key "ignored" is accepted without a match.
  for (const char* next : {"first", "second", ""}) {
    SCOPED_TRACE(next);
    db.Reopen({key});  // without the table's own key
    db->ChangeEncryption(MakeKey(key.empty() ? "ignored" : key), MakeKey(next));
    key = next;
    ExpectReadable("follower");
    EXPECT_EQ(IsOnDisk("follower"), key.empty());
    EXPECT_FALSE(IsOnDisk("own"));

    db.Reopen({key});
    EXPECT_EQ(db->IsEncrypted(), !key.empty());
    // A table that follows the database is marked as encrypted but stores no example of its own.
    // The example is what sets a table with its own key apart, even when that key equals the
    // database's.
    EXPECT_EQ(GetProperty("follower", Kind::BaseObjectEncrypted), key.empty() ? "0" : "1");
    EXPECT_EQ(GetProperty("follower", Kind::BaseObjectEncryptedExample), "");
    ExpectReadable("follower");
    db["own"].SetEncryption(MakeKey("own key"));
    ExpectReadable("own");
  }
}

TEST_F(Keys, ATableChangesAndDropsItsOwnKey) {
  ENG_BaseObject& table = AddTable("t");
  // The table holds clear rows, so a key cannot just be set; it takes a change of encryption,
  // which rewrites them.
  EXPECT_ERROR(kWrongKey, table.SetEncryption(MakeKey("none needed")));
  table.ChangeEncryption(nullptr, MakeKey("one"));
  EXPECT_FALSE(IsOnDisk("t"));
  EXPECT_ERROR(kWrongKey, table.ChangeEncryption(nullptr, MakeKey("two")));
  EXPECT_ERROR(kWrongKey, table.ChangeEncryption(MakeKey("two"), nullptr));
  table.ChangeEncryption(MakeKey("one"), MakeKey("two"));

  db.Reopen();
  db->StoreSchema();  // keeps what it cannot know without the key
  db.Reopen();
  EXPECT_TRUE(db["t"].IsEncrypted());
  EXPECT_ERROR(kWrongKey, db["t"].SetEncryption(MakeKey("one")));
  // Giving no key is refused as well, so a null cannot pass for the key of an encrypted table.
  EXPECT_ERROR(kWrongKey, db["t"].SetEncryption(nullptr));
  db["t"].SetEncryption(MakeKey("two"));
  // An empty new key means no encryption, as the reopen without any key confirms.
  db["t"].ChangeEncryption(MakeKey("two"), MakeKey(""));

  db.Reopen();
  EXPECT_FALSE(db["t"].IsEncrypted());
  ExpectReadable("t");
}

TEST_F(DataKey, AnOwnKeyThatIsTheDatabasesChangesWithIt) {
  AddTable("t", "db");
  // The old key is right, but the table may not become clear inside an encrypted database.
  EXPECT_ERROR(kWrongKey, db["t"].ChangeEncryption(MakeKey("db"), nullptr));
  EXPECT_NE(GetProperty("t", Kind::BaseObjectEncryptedExample), "");
  db.Reopen({"db"});
  db->ChangeEncryption(MakeKey("db"), MakeKey("new"));
  db.Reopen({"new"});
  // No key was set on the table after the reopen, so its own key must have moved from "db" to
  // "new" along with the database's.
  ExpectReadable("t");
}

TEST_F(DataKey, AFieldKeepsItsOwnKeyThroughTheChangesAboveIt) {
  FieldOf(AddTable("t"), "varchar").ChangeEncryption(MakeKey("db"), MakeKey("field"));
  db.Reopen({"db"});
  db->ChangeEncryption(MakeKey("db"), MakeKey("new"));
  // The table has followed the database by now, so its old key is "new" and no longer "db". The
  // field stays under "field" through both changes.
  db["t"].ChangeEncryption(MakeKey("new"), MakeKey("table"));

  db.Reopen({"new"});
  db["t"].SetEncryption(MakeKey("table"));
  // The keys of the database and the table are known at this point; the one of the field alone is
  // enough to fail the check.
  EXPECT_ERROR(kWrongKey, db->RequireKeys());
  FieldOf(db["t"], "varchar").SetEncryption(MakeKey("field"));
  ExpectReadable("t");
}

TEST_F(DataKey, InheritedColumnsStayUnderTheKeyOfTheirTable) {
  ENG_BaseObject& parent = db.AddTable("parent", {{"a", VarChar}});
  AddRow(parent, {"alone"});
  AddRow(db.AddTable("child", {{"b", VarChar}}, &parent), {"above", "below"});
  db["child"].ChangeEncryption(MakeKey("db"), MakeKey("child"));
  db->ChangeEncryption(MakeKey("db"), MakeKey("new"));

  db.Reopen({"new"});
  // Record 2 of the parent is the parent's part of the child's row. Its "above" is read before the
  // child's key is given, because the column lies in the parent's table and under the database's
  // key.
  EXPECT_EQ(ReadRows(db["parent"]), (Rows{{"alone"}, {"above"}}));
  db["child"].SetEncryption(MakeKey("child"));
  EXPECT_EQ(ReadRows(db["child"]), (Rows{{"above", "below"}}));
}

TEST_F(DataKey, WithoutTheKeyNothingIsReadOrWritten) {
  AddTable("t");
  // Closing first makes the files final, so the later comparison sees only what the refused calls
  // might have written.
  db->Close();
  const auto before = db.ReadFiles();
  EXPECT_ERROR(kWrongKey, db.Reopen({"wrong"}));

  // Opening without a key succeeds, unlike opening with a wrong one. The schema can be read, so
  // tables and fields are found, but each call below that needs the data must fail.
  db.Reopen();
  ENG_BaseObject& table = db["t"];
  KRN_BaseField& id = FieldOf(table, "id");
  EXPECT_TRUE(db->IsEncrypted() && table.IsEncrypted());
  EXPECT_ERROR(kWrongKey, ReadRows(table));
  EXPECT_ERROR(kWrongKey, table.UpdateRecord());
  EXPECT_ERROR(kWrongKey, table.DeleteRecord());
  EXPECT_ERROR(kWrongKey, AddRow(table, {"99"}));
  EXPECT_ERROR(kWrongKey, table.DeleteAllRecords());
  EXPECT_ERROR(kWrongKey, table.CreateField("new", Long));
  EXPECT_ERROR(kWrongKey, table.ChangeFieldType(id, Double));
  EXPECT_ERROR(kWrongKey, table.DeleteField(id));
  EXPECT_ERROR(kWrongKey, table.Reindex());
  EXPECT_ERROR(kWrongKey, table.Drop());
  EXPECT_ERROR(kWrongKey, table.SetEncryption(MakeKey("wrong")));
  EXPECT_ERROR(kWrongKey, table.ChangeEncryption(MakeKey("db"), MakeKey("new")));
  EXPECT_ERROR(kWrongKey, db->CreateBaseObject("new"));
  EXPECT_ERROR(kWrongKey, db->SetEncryption(MakeKey("wrong")));
  EXPECT_ERROR(kWrongKey, db->ChangeEncryption(MakeKey("db"), MakeKey("new")));
  // Storing the schema and closing are allowed without the key, and must still leave each byte of
  // the files as it was.
  db->StoreSchema();
  db->Close();
  EXPECT_TRUE(db.ReadFiles() == before);
  EXPECT_ERROR(KRN_Error::DatabaseIsNotOpened, db->ChangeEncryption(MakeKey("db"), nullptr));

  db.Reopen();
  // The key works at either level: given to the table here, and to the whole database after the
  // next reopen.
  db["t"].SetEncryption(MakeKey("db"));
  ExpectReadable("t");
  db.Reopen();
  db->SetEncryption(MakeKey("db"));
  ExpectReadable("t");
}

// A process that stopped after a flush left it open. A refused open keeps the open marks, and so
// the next open that passes still finds them.
TEST_F(DataKey, AWrongKeyLeavesADatabaseThatWasNotClosedUnchanged) {
  AddTable("t");
  // The death test below opens the same files in another process, so this one has to let go of
  // them first.
  db->Close();
  const auto leaveOpen = [&] {
    db.Reopen({"db"});
    db->Flush();
    // Leaving this way runs no destructors, so the database is never closed and its open marks
    // stay in the files.
    _exit(0);
  };
  EXPECT_EXIT(leaveOpen(), testing::ExitedWithCode(0), "");

  const auto before = db.ReadFiles();
  EXPECT_ERROR(kWrongKey, db.Reopen({"wrong"}));
  // The data key is right here; a structure key for a schema that has none is enough to be
  // refused.
  EXPECT_ERROR(kWrongStructureKey, db.Reopen({"db", "none needed"}));
  EXPECT_TRUE(db.ReadFiles() == before);
  db.Reopen({"db"});
  EXPECT_TRUE(db->GetDataVolume()->WasFoundOpen());
  ExpectReadable("t");
}

TEST_F(Keys, AKeyForAClearDatabaseIsTakenOnlyWhileThatIsEmpty) {
  EXPECT_ERROR(kWrongKey, db.Reopen({"db"}));
  db.Reopen();
  // The same key that was refused at opening is accepted now, as the open database holds no tables
  // yet. Once it holds a table in clear, setting a key is refused again.
  db->SetEncryption(MakeKey("db"));
  AddTable("t");
  EXPECT_FALSE(IsOnDisk("t"));
  db.Reopen({"db"});
  db->ChangeEncryption(MakeKey("db"), nullptr);
  EXPECT_ERROR(kWrongKey, db->SetEncryption(MakeKey("db")));
  ExpectReadable("t");
}

TEST_F(DataKey, AKeyChangeThatFailsLeavesTheOldKeyInForce) {
  AddTable("one");
  AddTable("two");
  // Gets the pending rows out of the way, so that the writes counted below are those of the key
  // change.
  db->Flush();
  FileFaults faults;
  // Fails write 1, then 8, then 15 and so on, until the change has fewer writes than that and goes
  // through.
  for (uint64_t write = 1;; write += 7) {
    SCOPED_TRACE(write);
    faults.FailOnce(FileFaults::Operation::Write, write);
    try {
      db->ChangeEncryption(MakeKey("db"), MakeKey("new"));
    } catch (const xKRN_Exception&) {
    }
    faults.Heal();
    // An exception does not say which key holds, so the ciphers are asked. The database must then
    // open with that key and have both tables readable, never one under each key.
    const bool changed = db->GetDataCiphers().SameKeyAs(KRN_Ciphers::FromKey(MakeKey("new")));
    db.Reopen({changed ? "new" : "db"});
    ExpectReadable("one");
    ExpectReadable("two");
    if (changed || HasFailure()) break;
  }
  // Guards against a loop in which no fault, or just one, was ever hit.
  EXPECT_GT(faults.GetFailureCount(), 1U);
}

TEST_F(Keys, TheStructureKeyHidesTheSchemaAndAWrongOneHarmsNothing) {
  AddTable("t").SetName("a name to hide");
  EXPECT_ERROR(kWrongStructureKey, db.Reopen({.structure = "none needed"}));
  db.Reopen();
  db->ChangeStructureEncryption(nullptr, MakeKey("structure"));
  db->Close();
  EXPECT_FALSE(db.FilesContain("a name to hide"));

  const auto before = db.ReadFiles();
  for (const char* wrong : {"", "wrong", "also wrong"}) {
    EXPECT_ERROR(kWrongStructureKey, db.Reopen({.structure = wrong}));
  }
  EXPECT_TRUE(db.ReadFiles() == before);

  db.Reopen({.structure = "structure"});
  // The expected rows are built from the table's name, so ExpectReadable needs the old name back.
  db["a name to hide"].SetName("t");
  EXPECT_ERROR(kWrongStructureKey, db->ChangeStructureEncryption(MakeKey("wrong"), nullptr));
  db->ChangeStructureEncryption(MakeKey("structure"), nullptr);
  db.Reopen();
  EXPECT_FALSE(db->IsStructureEncrypted());
  ExpectReadable("t");
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(StructureKey, CanBeGivenToANewDatabase) {
  const EngineKeys keys{"data", "structure"};
  TestEngine db({.mode = KRN_StorageMode::SingleFile, .keys = keys});
  AddRow(db.AddTable("a name to hide", {{"a", VarChar}}), {"a value to hide"});
  db.Reopen(keys);
  // The phrase is in both the table's name and its value, so one search covers the structure key
  // and the data key.
  EXPECT_FALSE(db.FilesContain("to hide"));
  EXPECT_EQ(ReadRows(db["a name to hide"]), (Rows{{"a value to hide"}}));
}

}  // namespace
}  // namespace korrindel
