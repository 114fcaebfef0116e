/*
 * Runs statements that create, alter, drop and link tables through TestCommands, then asks the
 * field objects, the rows and the open cursors what became of them. Several tests call Restart in
 * between, so that their checks meet the schema as it was stored. The last part drops a field or a
 * table while the disk is full: DropOnAFullDisk takes one way to fill the disk and one drop, and
 * the test after it runs the combinations.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "engine/base_object.h"
#include "kernel/text/language.h"
#include "tests/api/command/command_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"
#include "tests/platform/small_disk.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldFlags;

TEST(SchemaStatements, EveryTypeNameMakesItsField) {
  // Each type name serves as the name of its field too, so one table drives both the ALTER
  // statements and the lookups. The numbers are what GetType must give after the restart.
  const std::pair<std::string, int> kTypes[] = {
      {"boolean", 2},    {"BYTE", 3},    {"Short", 4},    {"UShort", 5},       {"Medium", 22},
      {"UMedium", 23},   {"Long", 6},    {"ULong", 7},    {"LLong", 27},       {"ULLong", 28},
      {"Float", 8},      {"Double", 9},  {"Date", 12},    {"Time", 13},        {"DateTime", 14},
      {"ObjectPtr", 15}, {"String", 10}, {"VarChar", 26}, {"FixedBinary", 24}, {"VarBinary", 25},
      {"BLOB", 21},      {"Text", 17},   {"Picture", 19}};
  TestCommands db({"CREATE TABLE t (first Long)"});
  for (const auto& [name, code] : kTypes) {
    EXPECT_EQ(db.Execute("ALTER TABLE t ADD " + name + " " + name), TestCommands::kNoCount);
  }
  // Type words can still be used as field names, and the bare words a and b are taken as text
  // values.
  db.Execute("INSERT INTO t (Text, BLOB, Date, Time) VALUES (a, b, NULL, '10:30:00')");
  db.Restart();

  for (const auto& [name, code] : kTypes) {
    EXPECT_EQ(static_cast<int>(Get(db["t"], name).GetType()), code) << name;
  }
  const auto lengthOf = [&](const char* name) {
    return Get<APX_SizedField>(db["t"], name).GetMaxLength();
  };
  // The ALTER statements gave no lengths, so these are the defaults.
  EXPECT_EQ(lengthOf("String"), 20);
  EXPECT_EQ(lengthOf("FixedBinary"), 20);
  EXPECT_EQ(lengthOf("VarChar"), 504);
  EXPECT_EQ(lengthOf("VarBinary"), 504);
  EXPECT_EQ(db.Select("SELECT Text, BLOB, Date FROM t WHERE Time = '10:30:00'"),
            (Rows{{"a", "b", kNull}}));
}

TEST(SchemaStatements, OptionsReachTheStoredSchema) {
  // The table is made as T and p refers to t, so a table may link to itself while it is being
  // made, and names match without regard to case. Field b says NOT NULL and then NULL; the flags
  // expected below show that NOT NULL holds.
  TestCommands db({R"(create table T (
      a Long unique,
      b String( 65535 , English ) NOT NULL NULL INDEXED,
      c VarChar(32764) WORDS INDEXED,
      d Text(2048) COMPRESSED,
      m Long INDEXED METHOD(a * (a + 1)) NULL,
      broken Long METHOD(nosuch +),
      p ObjectPtr REFERENCES t ON DELETE CASCADE NOT NULL,
      q ObjectPtr(t) ,
      r ObjectPtr REFERENCES nosuch ON DELETE RESTRICT) and what follows is ignored)"});
  db.Restart();
  APX_BaseObject& t = db["t"];

  // Field a asks for unique alone and gets Indexed with it. A field is Nullable unless it says NOT
  // NULL.
  const std::pair<const char*, KRN_FieldFlags> kFlags[] = {{"a", Nullable | Unique | Indexed},
                                                           {"b", Indexed},
                                                           {"c", Nullable | IndexByWords | Indexed},
                                                           {"d", Nullable | Compressed},
                                                           {"m", Nullable | Indexed}};
  for (const auto& [name, flags] : kFlags) {
    // The mask leaves out flags that the statement has no say in, so that they cannot upset the
    // comparison.
    constexpr KRN_FieldFlags kOptions = Nullable | Unique | Indexed | IndexByWords | Compressed;
    EXPECT_EQ(Get(t, name).GetKernelField()->GetFlags() & kOptions, flags) << name;
  }
  EXPECT_EQ(Get<APX_String>(t, "b").GetMaxLength(), 65535);
  EXPECT_EQ(Get(t, "b").GetKernelField()->GetLanguage(), &KRN_GetLanguage("English"));
  EXPECT_EQ(Get<APX_Text>(t, "d").GetSegmentSize(), 2048);
  EXPECT_EQ(Get(t, "m").GetMethod(), "a * (a + 1)");

  const auto linkOf = [&](const char* name) {
    const auto& pointer = Get<APX_ObjectPtr>(t, name);
    return std::pair(pointer.GetTarget(), pointer.GetDeletionControl());
  };
  EXPECT_EQ(linkOf("p"), std::pair(&t, ENG_DeletionControl::Cascade));
  // q names its target in parentheses and has no ON DELETE clause, which gives SetNull.
  EXPECT_EQ(linkOf("q"), std::pair(&t, ENG_DeletionControl::SetNull));
  // An unknown target does not stop the CREATE; the field is made and points at no table.
  EXPECT_EQ(linkOf("r").first, nullptr);

  // The single value goes to a, the first field. m then gives 3 * (3 + 1) = 12, while the method
  // of broken cannot be worked out and reads as null.
  db.Execute("INSERT INTO t VALUES (3)");
  EXPECT_EQ(db.Select("SELECT m, broken FROM t"), (Rows{{"12", kNull}}));
}

TEST(SchemaStatements, DroppingReleasesTheCursorsOverTheTable) {
  for (const char* statement : {"alter table T drop B", "drop table T"}) {
    TestCommands db({"CREATE TABLE t (a Long, b VarChar)", "INSERT INTO t VALUES (1, x)",
                     "CREATE TABLE u (p ObjectPtr REFERENCES t ON DELETE CASCADE)",
                     "INSERT INTO u VALUES (1)"});
    // The cursor is returned by reference because each HostObject below attaches to the very
    // object that the drop has to release.
    const auto open = [&](const char* query) -> APX_Cursor& {
      APX_Cursor& cursor = db->NewCursor();
      EXPECT_EQ(cursor.Open(query), KRN_Error::None);
      return cursor;
    };
    const HostObject plain(open("SELECT * FROM t"));
    const HostObject aggregate(open("SELECT max(b) FROM t"));
    const HostObject other(open("SELECT * FROM u"));
    const HostObject field(Get(db["t"], "b"));

    // No table tmp was made, yet the statement passes without an error and must leave the open
    // cursors as they are.
    db.Execute("DROP TABLE tmp");
    EXPECT_TRUE(aggregate.IsAlive());
    db.Execute(statement);
    EXPECT_TRUE(plain.IsReleased() && aggregate.IsReleased() && field.IsReleased()) << statement;
    // The cursor over u outlives a drop in t, although u has a pointer to t. The check is fatal
    // because the next line reads through the cursor.
    ASSERT_TRUE(other.IsAlive());
    EXPECT_EQ(ReadRows(*other).size(), 1);

    db.Restart();
    const APX_BaseObject* t = db->FindBaseObject("t");
    // The first letter tells the two statements apart: after "alter" the table is left with field
    // a alone, after "drop" there is no table and the row of names is empty.
    EXPECT_EQ(t ? FieldNames(*t) : Row(), statement[0] == 'a' ? Row{"a"} : Row());
    EXPECT_EQ(db.Diagnose(), "");
  }
}

TEST(SchemaStatements, AnInheritedFieldCanBeWrittenButNotDropped) {
  TestCommands db({"CREATE TABLE parent (a Long)", "INSERT INTO parent VALUES (1)"});
  // The child is made through the engine with parent as its base, so field a belongs to parent and
  // child merely inherits it.
  db->GetEngine().CreateBaseObject("child", db["parent"].GetEngineTable(),
                                   ENG_InheritanceType::Whole);
  db.Restart();
  // ALTER finds only a table's own fields, so the inherited one counts as not found. The parent
  // cannot go while child is derived from it.
  EXPECT_ERROR(KRN_Error::SqlFieldNotFound, db.Execute("ALTER TABLE child DROP a"));
  EXPECT_ERROR(KRN_Error::AssertionFail, db.Execute("DROP TABLE parent"));

  db.Execute("INSERT INTO child VALUES (2)");
  db.Execute("INSERT INTO child VALUES (3)");
  EXPECT_EQ(db.Execute("UPDATE child SET a = 4 WHERE a = 3"), 1);
  EXPECT_EQ(db.Execute("DELETE FROM child WHERE a = 2"), 1);
  // Records of child show up in parent as well: 1 is parent's own, 2 was deleted through child,
  // and 3 became 4.
  EXPECT_EQ(ReadRows(db["parent"]), (Rows{{"1"}, {"4"}}));
}

TEST(SchemaStatements, ConvertPointsAtTheRecordWithTheKey) {
  TestCommands db({"CREATE TABLE c (no Long)",
                   "CREATE TABLE o (no Long, p ObjectPtr REFERENCES c, q ObjectPtr REFERENCES c)"});
  // In c, record 1 holds 20 and record 2 holds 10. The keys 10, 20, 30, 10 in o therefore turn
  // into the links 2, 1, none, 2, and record 3 drops out of the SELECT because its p is not above
  // 0.
  AddRows(db["c"], {{"20"}, {"10"}});
  AddRows(db["o"], {{"10"}, {"20"}, {"30"}, {"10"}});
  EXPECT_EQ(db.Execute("CONVERT RDBLINK o.no = c.no INTO o.p"), TestCommands::kNoCount);
  // The same conversion in a looser spelling: brackets, a space before the dot, other letter case,
  // a target field without its table, and a closing semicolon.
  db.Execute("convert rdblink [O] .no=c.NO into q;");
  EXPECT_EQ(db.Select("SELECT RecID, p, q FROM o WHERE p > 0"),
            (Rows{{"1", "2", "2"}, {"2", "1", "1"}, {"4", "2", "2"}}));
}

// ---- A drop on a full disk

// A drop that meets a full disk leaves what it drops whole in the open database and in the files,
// or gone from both.
struct Drop {
  std::string_view statement;
  // Asks the database that is open at the moment, so the same function serves before the close and
  // after the reopening.
  bool (*isThere)(TestCommands& db);
};

const Drop kDrops[] = {
    {"ALTER TABLE t DROP w", [](TestCommands& db) { return db["t"].FindField("w") != nullptr; }},
    {"DROP TABLE u", [](TestCommands& db) { return db->FindBaseObject("u") != nullptr; }},
};

// A disk that fills: the fault layer's limit on each file, or a small tmpfs.
struct Filling {
  std::string name;
  std::function<void()> fill;
  std::function<void()> makeRoom;
  // Not owned. Null means that the base goes into an ordinary temporary folder.
  const SmallDisk* tmpfs = nullptr;
};

// Makes the tables at `location`, fills the disk with rows until a flush fails, then drops.
void DropOnAFullDisk(const std::string& location, KRN_StorageMode mode, uint32_t segmentSize,
                     const Filling& disk, const Drop& drop) {
  TestCommands db;
  // The fixture's own database is let go first, as this test needs one at `location` with its own
  // segment size and mode.
  db.Forget();
  db->Create(location, segmentSize, mode);
  db.Execute("CREATE TABLE t (k Long UNIQUE, v VarChar(300) INDEXED, x Text(512))");
  db.Execute("CREATE TABLE u (k Long UNIQUE, v VarChar(300))");
  const auto insert = [&](int i) {
    const std::string n = std::to_string(i);
    // The lengths vary with i so that records and texts differ in size. For i = 5, v is "v5aaaaa"
    // and x has 5 % 3 * 700 = 1400 characters, more than one segment of 512.
    db.Execute("INSERT INTO t (k, v, x) VALUES (:1, :2, :3)",
               {n, "v" + n + std::string(i % 250, 'a'), std::string(i % 3 * 700, 'x')});
    db.Execute("INSERT INTO u VALUES (:1, :2)", {n, "u" + n});
  };
  for (int i = 1; i <= 20; ++i) insert(i);
  // Field w comes after the first 20 rows and is flushed before the disk fills, so the files hold
  // it for certain when the drop begins.
  db.Execute("ALTER TABLE t ADD w Long INDEXED");
  db->Flush();

  disk.fill();
  bool full = false;
  // A flush after each row makes the full disk show up close to the row that caused it. The bound
  // of 5000 ends the loop if the disk never fills, and the assertion below then fails.
  for (int i = 21; i <= 5000 && !full; ++i) {
    try {
      insert(i);
      db->Flush();
    } catch (const xKRN_Exception& error) {
      full = error.GetCode() == KRN_Error::SystemDiskFull;
    }
  }
  ASSERT_TRUE(full);
  // The drop may succeed or throw; both are accepted. What counts is the answer of isThere, taken
  // before the database is let go.
  try {
    db.Execute(std::string(drop.statement));
  } catch (const xKRN_Exception&) {
  }
  const bool isThere = drop.isThere(db);
  try {
    db.Forget();
  } catch (const xKRN_Exception&) {
  }
  // Room is made only once the database is gone, so the reopening starts from the files just as
  // the full disk left them.
  disk.makeRoom();

  try {
    db->Open(location);
    EXPECT_EQ(drop.isThere(db), isThere);
    // Key 9001 lies above every k the loop can insert, so it cannot clash with the unique field.
    db.Execute("INSERT INTO t (k, v) VALUES (9001, 'new')");
    if (db->FindBaseObject("u")) db.Execute("INSERT INTO u (k, v) VALUES (9001, 'new')");
    db.Execute("REINDEX DATABASE");
    EXPECT_EQ(db.Select("SELECT k FROM t WHERE v = 'new'"), Rows{{"9001"}});
    EXPECT_EQ(db.Diagnose(), "");
    db.Forget();
  } catch (const xKRN_Exception& error) {
    ADD_FAILURE() << "opened again with room: " << error.what();
  }
}

TEST(SchemaStatements, ADropOnAFullDiskLeavesItsObjectInBothSchemasOrInNeither) {
  // Lives outside the lambdas because one call sets the fault layer up and a later one takes it
  // down, both through a reference.
  std::optional<FileFaults> faults;
  const auto limit = [&](uint64_t bytes) {
    return Filling{"files limited to " + std::to_string(bytes) + " bytes",
                   [&faults, bytes] { faults.emplace().LimitFileSize(bytes); },
                   [&faults] { faults.reset(); }};
  };
  const SmallDisk tmpfs(8 << 20);
  const Filling small{"a tmpfs of 1400 KB", [&] { tmpfs.SetSize(1400 << 10); },
                      [&] { tmpfs.SetSize(8 << 20); }, &tmpfs};
  const struct {
    KRN_StorageMode mode;
    uint32_t segmentSize;
    Filling disk;
  } cases[] = {
      {KRN_StorageMode::DataBLOBIndex, 32768, limit(300000)},
      {KRN_StorageMode::SingleFile, 1024, limit(300000)},
      {KRN_StorageMode::DataBLOBIndex, 32768, small},
  };
  for (const auto& [mode, segmentSize, disk] : cases) {
    // Without the small file system the case is skipped with a message and does not fail.
    if (disk.tmpfs && !disk.tmpfs->IsMounted()) {
      std::printf("No small file system can be mounted here (%s)\n", tmpfs.GetFailure().c_str());
      continue;
    }
    for (const Drop& drop : kDrops) {
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + ", " + disk.name + ", " +
                   std::string(drop.statement));
      const TempFolder folder;
      // The small disk is shared by both drops, so the base of the previous one has to go before
      // the next is made.
      if (disk.tmpfs) disk.tmpfs->Empty();
      const std::string location = (disk.tmpfs ? disk.tmpfs->GetFolder() : folder).PathOf("base");
      // A fatal assertion in the helper returns from the helper alone; this macro ends the test as
      // well.
      ASSERT_NO_FATAL_FAILURE(DropOnAFullDisk(location, mode, segmentSize, disk, drop));
    }
  }
}

}  // namespace
}  // namespace korrindel
