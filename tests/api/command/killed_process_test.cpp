// A process killed in the middle of writing: a child runs a workload and ends itself just before
// its n-th write, resize or sync. Whatever it leaves must open or be refused with a code, and
// reading it all and DIAGNOSE then give answers or codes. Killed just after its flush, it must
// have lost nothing. KORRINDEL_KILL_POINTS sets how many n are tried in each storage mode, picked
// by KORRINDEL_RANDOM_SEED; 0 tries every one.
//
// A schema change killed at any point leaves more than that: a table that works, with the change
// made or not, on which every INSERT, search and REINDEX succeeds and DIAGNOSE finds nothing wrong.
// Every point of each change is tried.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base_object.h"
#include "engine/object_table.h"
#include "kernel/database/database_file.h"
#include "tests/api/command/command_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"
#include "tests/platform/temp_folder.h"

namespace korrindel {
namespace {

using namespace test;
using platform::FileOperation;

constexpr int kKilled = 40;
constexpr int kFinished = 41;

uint32_t NumberFromEnvironment(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

// Counts what changes files, and ends the process before the n-th such operation.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final; the base one is protected
class Killer final : public platform::FileHook {
 public:
  // Where `fail` is not 0, the `fail`-th fails before that, as on a full disk.
  explicit Killer(uint64_t n, uint64_t fail = 0)
      : mN(n), mFail(fail), mPrevious(platform::SetFileHook(this)) {}
  Killer(const Killer&) = delete;
  Killer& operator=(const Killer&) = delete;
  ~Killer() { platform::SetFileHook(mPrevious); }

  uint64_t GetCount() const { return mCount; }

  void BeforeOperation(FileOperation operation, platform::FileReach) override {
    if (operation == FileOperation::Read) return;
    if (++mCount == mN) _exit(kKilled);
    if (mCount == mFail) throw platform::FileError(platform::ErrorNumber::DiskFull);
  }

 private:
  uint64_t mN;
  uint64_t mFail;
  platform::FileHook* mPrevious;
  uint64_t mCount = 0;
};

// Runs `work` in a child process, which must end itself (through a Killer, or by hand) with
// kKilled, and waits for it.
void RunKilled(const std::function<void()>& work) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      work();
    } catch (...) {
    }
    _exit(kFinished);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kKilled) << status;
}

// Opens the database in a child, which is killed before the n-th write of `apply` and the close
// after it.
void KillBefore(TestCommands& db, uint64_t n, void (*apply)(TestCommands& db)) {
  RunKilled([&] {
    db.Open();
    const Killer killer(n);
    apply(db);
    db->Close();
  });
}

// How many writes `apply` and the close after it make.
uint64_t CountWrites(TestCommands& db, void (*apply)(TestCommands& db)) {
  db.Open();
  const Killer counter(0);
  apply(db);
  db->Close();
  return counter.GetCount();
}

struct Case {
  KRN_StorageMode mode;
  bool encrypted;
};

void GiveKeys(TestCommands& db, std::string_view dataKey) {
  db->SetEncryption(MakeKey(dataKey));
  db->SetStructureEncryption(MakeKey("schema"));
}

// What was there at the flush, and how many operations had been counted by then.
struct Flushed {
  uint64_t count = 0;
  Rows everything;
};

// Creates the database and changes it in most of the ways there are, with a flush halfway. An
// encrypted one changes its data key from "old" to "new" at the end.
void Work(TestCommands& db, const Case& given, const Killer& killer, Flushed& flushed) {
  if (given.encrypted) GiveKeys(db, "old");
  db.Create(given.mode);
  db.Execute(
      "CREATE TABLE people (id Long UNIQUE, name VarChar(300) INDEXED, born Date, "
      "notes Text(256), photo BLOB(128), rank Double)");
  db.Execute(
      "CREATE TABLE pets (owner ObjectPtr REFERENCES people ON DELETE CASCADE, "
      "name String(20) INDEXED)");
  std::mt19937 random(5);
  const auto text = [&](size_t length) {
    std::string bytes(length, ' ');
    for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
    return bytes;
  };
  for (int i = 1; i <= 60; ++i) {
    db.Execute("INSERT INTO people VALUES (:1, :2, :3, :4, :5, :6)",
               {std::to_string(i), text(random() % 300), "2020/1/" + std::to_string(i % 28 + 1),
                text(random() % 2000), text(random() % 900), std::to_string(i / 3.0)});
    db.Execute("INSERT INTO pets VALUES (:1, :2)", {std::to_string(i), text(1 + random() % 19)});
  }
  db->Flush();
  flushed = {killer.GetCount(), db.ReadEverything()};
  db.Execute("UPDATE people SET name = 'renamed', notes = :1 WHERE id < 20", {text(3000)});
  db.Execute("DELETE FROM people WHERE id > 45");
  db.Execute("ALTER TABLE people ADD code VarBinary(64) INDEXED");
  db.Execute("UPDATE people SET code = :1", {text(50)});
  db.Execute("ALTER TABLE pets DROP name");
  db.Execute("CREATE TABLE scratch (a Long INDEXED)");
  for (int i = 0; i < 40; ++i) db.Execute("INSERT INTO scratch VALUES (" + std::to_string(i) + ")");
  db.Execute("DROP TABLE scratch");
  db.Execute("REINDEX DATABASE");
  db.Execute("DEFRAGMENT");
  db.Execute("COMPACT");
  if (given.encrypted) db->ChangeEncryption(MakeKey("old"), MakeKey("new"));
  db->Close();
}

// Opens what the child left, reads it all and runs DIAGNOSE. A code is a fair answer to each,
// unless the child was killed before its first change after the flush.
void OpenWhatIsLeft(TestCommands& db, const Case& given, std::string_view dataKey,
                    const Rows* flushed) {
  const auto expectCode = [](const xKRN_Exception& error) {
    EXPECT_NE(error.GetCode(), KRN_Error::None);
  };
  try {
    if (given.encrypted) GiveKeys(db, dataKey);
    db.Open();
    const Rows everything = db.ReadEverything();
    const std::string report = db.Report();
    if (flushed) {
      EXPECT_EQ(everything, *flushed);
      EXPECT_EQ(report.substr(0, report.find('\n')), "All right!");
    }
  } catch (const xKRN_Exception& error) {
    EXPECT_FALSE(flushed) << error.what();
    expectCode(error);
  }
  try {
    db.Forget();
  } catch (const xKRN_Exception& error) {
    expectCode(error);
  }
}

// The points to try of `count`: all of them, or `wanted` at random. KORRINDEL_KILL_SHARDS and
// KORRINDEL_KILL_SHARD share all of them out among that many processes run side by side: each
// tries those whose number, less one, leaves its shard as remainder.
std::vector<uint64_t> PickPoints(uint64_t count, uint32_t wanted, std::mt19937& random) {
  std::vector<uint64_t> points(count);
  for (uint64_t n = 1; n <= count; ++n) points[n - 1] = n;
  if (const uint32_t shards = NumberFromEnvironment("KORRINDEL_KILL_SHARDS", 1); shards > 1) {
    const uint32_t shard = NumberFromEnvironment("KORRINDEL_KILL_SHARD", 0);
    std::erase_if(points, [&](uint64_t n) { return (n - 1) % shards != shard; });
  }
  if (wanted == 0 || wanted >= points.size()) return points;
  std::shuffle(points.begin(), points.end(), random);
  points.resize(wanted);
  std::sort(points.begin(), points.end());
  return points;
}

TEST(KilledProcess, WhatItLeavesOpensOrIsRefusedWithACode) {
  const uint32_t wanted = NumberFromEnvironment("KORRINDEL_KILL_POINTS", 25);
  std::mt19937 random(NumberFromEnvironment("KORRINDEL_RANDOM_SEED", 11));
  TestCommands db;
  for (const Case& given :
       {Case{KRN_StorageMode::SingleFile, false}, Case{KRN_StorageMode::DataBLOBIndex, false},
        Case{KRN_StorageMode::BLOBIndex, true}}) {
    db.Forget();
    uint64_t count = 0;
    Flushed flushed;
    {
      const Killer counter(0);
      Work(db, given, counter, flushed);
      count = counter.GetCount();
    }
    db.Forget();
    std::vector<uint64_t> points = PickPoints(count, wanted, random);
    if (!std::binary_search(points.begin(), points.end(), flushed.count + 1)) {
      points.insert(std::upper_bound(points.begin(), points.end(), flushed.count),
                    flushed.count + 1);
    }
    for (const uint64_t n : points) {
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(given.mode)) + ", killed before " +
                   std::to_string(n) + " of " + std::to_string(count));
      ASSERT_NO_FATAL_FAILURE(RunKilled([&] {
        const Killer killer(n);
        Flushed ignored;
        Work(db, given, killer, ignored);
      }));
      // Halfway through the change of keys, either key may be the one that works.
      const bool isFlushed = n == flushed.count + 1;
      ASSERT_NO_FATAL_FAILURE(OpenWhatIsLeft(db, given, n % 2 == 0 || isFlushed ? "old" : "new",
                                             isFlushed ? &flushed.everything : nullptr));
    }
  }
}

// ---- A killed schema change

using Files = std::map<std::string, std::vector<uint8_t>>;

// A change of table t, made after `prepare` when there is one. When it leaves `column`, a new row
// puts `value` into it and finds it so. Every value of the columns that it does not drop reads as
// it was.
struct SchemaChange {
  std::string_view name;
  void (*apply)(TestCommands& db);
  std::string_view column = {};
  std::string_view value = {};
  void (*prepare)(TestCommands& db) = nullptr;
};

void SetFlags(TestCommands& db, std::string_view column, KRN_FieldFlags flags) {
  Get(db["t"], column).SetFlags(flags);
  db->Flush();
}

const SchemaChange kSchemaChanges[] = {
    {"ADD w Long INDEXED", [](auto& db) { db.Execute("ALTER TABLE t ADD w Long INDEXED"); }, "w",
     "77"},
    {"ADD w Double NOT NULL", [](auto& db) { db.Execute("ALTER TABLE t ADD w Double NOT NULL"); },
     "w", "2.5"},
    {"ADD w Date INDEXED", [](auto& db) { db.Execute("ALTER TABLE t ADD w Date INDEXED"); }, "w",
     "2021/3/4"},
    {"ADD w Boolean INDEXED", [](auto& db) { db.Execute("ALTER TABLE t ADD w Boolean INDEXED"); },
     "w", "1"},
    {"ADD w String(12) INDEXED",
     [](auto& db) { db.Execute("ALTER TABLE t ADD w String(12) INDEXED"); }, "w", "abc"},
    {"ADD w VarChar(40) INDEXED",
     [](auto& db) { db.Execute("ALTER TABLE t ADD w VarChar(40) INDEXED"); }, "w", "abcd"},
    {"ADD w VarChar(40) NOT NULL",
     [](auto& db) { db.Execute("ALTER TABLE t ADD w VarChar(40) NOT NULL"); }, "w", "abcd"},
    {"ADD w FixedBinary(6)", [](auto& db) { db.Execute("ALTER TABLE t ADD w FixedBinary(6)"); }},
    {"ADD w VarBinary(30) INDEXED",
     [](auto& db) { db.Execute("ALTER TABLE t ADD w VarBinary(30) INDEXED"); }},
    {"ADD w Text(128) INDEXED",
     [](auto& db) { db.Execute("ALTER TABLE t ADD w Text(128) INDEXED"); }, "w", "words"},
    {"ADD w BLOB(128)", [](auto& db) { db.Execute("ALTER TABLE t ADD w BLOB(128)"); }},
    {"ADD w ObjectPtr REFERENCES t",
     [](auto& db) { db.Execute("ALTER TABLE t ADD w ObjectPtr REFERENCES t"); }, "w", "3"},
    {"index p", [](auto& db) { SetFlags(db, "p", KRN_FieldFlags::Indexed); }, "p", "9.5"},
    {"unique index k", [](auto& db) { SetFlags(db, "k", KRN_FieldFlags::Unique); }},
};

// The files of the fields behind a dropped one, or behind one that takes the item that another
// freed, move up or down.
const SchemaChange kFieldMoves[] = {
    {"DROP v", [](auto& db) { db.Execute("ALTER TABLE t DROP v"); }},
    {"DROP x", [](auto& db) { db.Execute("ALTER TABLE t DROP x"); }},
    // The new field takes the schema item that v freed, and so comes before x and p.
    {"DROP v, ADD w Long INDEXED", [](auto& db) { db.Execute("ALTER TABLE t ADD w Long INDEXED"); },
     "w", "77", [](auto& db) { db.Execute("ALTER TABLE t DROP v"); }},
    {"DROP v, ADD w Text(128) NOT NULL",
     [](auto& db) { db.Execute("ALTER TABLE t ADD w Text(128) NOT NULL"); }, "w", "words",
     [](auto& db) { db.Execute("ALTER TABLE t DROP v"); }},
};

// The columns of t that a change may leave, and what they hold.
constexpr std::string_view kSchemaColumns[] = {"k", "v", "x", "p"};
using Columns = std::map<std::string_view, Rows>;

constexpr int kSchemaRows = 1200;

std::string DescribeCode(const xKRN_Exception& error) {
  return "code " + std::to_string(static_cast<int>(error.GetCode()));
}

// Opens what the change left and puts the table to work: empty when all of that works, else what
// did not.
std::string FindFault(TestCommands& db, const SchemaChange& change, const Columns& kept) {
  db.Open();
  APX_BaseObject& t = db["t"];
  for (const auto& [column, rows] : kept) {
    const std::string name(column);
    if (!t.FindField(column) && change.name.starts_with("DROP " + name)) continue;
    if (db.Select("SELECT k, " + name + " FROM t ORDER BY k") != rows)
      return "column " + name + " changed";
  }
  db.ReadEverything();
  // The new row names itself in v, or where v was dropped in p.
  const bool hasV = t.FindField("v");
  const std::string added = std::to_string(kSchemaRows + 1);
  std::string columns = hasV ? "k, v" : "k, p";
  std::string values = hasV ? ":1, 'new'" : ":1, 0.125";
  Row parameters = {added};
  const bool made = !change.value.empty() && t.FindField(change.column);
  if (made) {
    columns += ", " + std::string(change.column);
    values += ", :2";
    parameters.emplace_back(change.value);
  }
  db.Execute("INSERT INTO t (" + columns + ") VALUES (" + values + ")", parameters);
  if (made && db.Select("SELECT k FROM t WHERE " + std::string(change.column) + " = '" +
                        std::string(change.value) + "' ORDER BY k DESC")
                      .front() != Row{added}) {
    return "the new value is not found";
  }
  const std::string found = hasV ? "v = 'new'" : "p = 0.125";
  if (db.Select("SELECT k FROM t WHERE " + found) != Rows{{added}}) return "no new row found";
  db.Execute("REINDEX TABLE t");
  const std::string report = db.Report("TABLE t");
  return report.starts_with("All right!\n") ? "" : report;
}

// The same, and closes the database.
std::string FindFaultAndClose(TestCommands& db, const SchemaChange& change, const Columns& kept) {
  std::string fault;
  try {
    fault = FindFault(db, change, kept);
  } catch (const xKRN_Exception& error) {
    fault = DescribeCode(error);
  }
  try {
    db.Forget();
  } catch (const xKRN_Exception& error) {
    if (fault.empty()) fault = "closing: " + DescribeCode(error);
  }
  return fault;
}

// A process under the sanitizers runs several times slower: there every eighth point of a schema
// change is tried, and every one in the release build.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kSchemaKillStep = 8;
#else
constexpr uint64_t kSchemaKillStep = 1;
#endif

// Makes table t of the schema changes, closes the database, and returns what its columns hold.
Columns MakeSchemaTable(TestCommands& db, KRN_StorageMode mode) {
  db.Forget();
  db.Create(mode);
  db.Execute("CREATE TABLE t (k Long INDEXED, v VarChar(40) INDEXED, x Text(128), p Double)");
  for (int i = 1; i <= kSchemaRows; ++i) {
    db.Execute("INSERT INTO t VALUES (:1, :2, :3, :4)",
               {std::to_string(i), "v" + std::to_string(i % 97), std::string(i % 300, 'x'),
                std::to_string(i / 4.0)});
  }
  Columns kept;
  for (const std::string_view column : kSchemaColumns)
    kept[column] = db.Select("SELECT k, " + std::string(column) + " FROM t ORDER BY k");
  db.Forget();
  return kept;
}

// The files with the change's preparation made, and how many writes the change makes from them.
std::pair<Files, uint64_t> PrepareChange(TestCommands& db, const SchemaChange& change) {
  if (change.prepare) {
    db.Open();
    change.prepare(db);
    db.Forget();
  }
  Files prepared = db.ReadFiles();
  const uint64_t count = CountWrites(db, change.apply);
  db.Forget();
  return {std::move(prepared), count};
}

void KillEachChange(std::span<const SchemaChange> changes) {
  for (const KRN_StorageMode mode : {KRN_StorageMode::SingleFile, KRN_StorageMode::DataBLOBIndex}) {
    TestCommands db;
    const Columns kept = MakeSchemaTable(db, mode);
    const Files files = db.ReadFiles();

    for (const SchemaChange& change : changes) {
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + ", " +
                   std::string(change.name));
      db.RestoreFiles(files);
      const auto [prepared, count] = PrepareChange(db, change);
      ASSERT_EQ(FindFaultAndClose(db, change, kept), "");

      std::map<uint64_t, std::string> faults;
      for (uint64_t n = 1; n <= count; n += kSchemaKillStep) {
        db.RestoreFiles(prepared);
        ASSERT_NO_FATAL_FAILURE(KillBefore(db, n, change.apply));
        std::string fault = FindFaultAndClose(db, change, kept);
        if (!fault.empty()) faults[n] = std::move(fault);
      }
      std::string listed;
      for (const auto& [n, fault] : faults)
        listed += "\nkilled before " + std::to_string(n) + ": " + fault;
      EXPECT_TRUE(faults.empty()) << faults.size() << " of " << count << " kill points" << listed;
    }
  }
}

TEST(KilledProcess, KilledSchemaChangeLeavesAWorkingTable) { KillEachChange(kSchemaChanges); }

TEST(KilledProcess, KilledMoveOfFieldsLeavesAWorkingTable) { KillEachChange(kFieldMoves); }

// An addition before other fields that fails half way, here on a full disk, takes itself back and
// moves their files down again. Killed at any point of that, it leaves the table as it was before
// the addition, or with the field whole.
TEST(KilledProcess, KilledTakingBackOfAFailedAdditionLeavesAWorkingTable) {
  const SchemaChange& change = kFieldMoves[2];
  ASSERT_EQ(change.name, "DROP v, ADD w Long INDEXED");
  for (const KRN_StorageMode mode : {KRN_StorageMode::SingleFile, KRN_StorageMode::DataBLOBIndex}) {
    TestCommands db;
    const Columns kept = MakeSchemaTable(db, mode);
    const auto [prepared, count] = PrepareChange(db, change);

    std::map<std::string, std::string> faults;
    size_t tried = 0;
    for (const uint64_t fail : {count / 4, count / 2, 3 * count / 4}) {
      db.RestoreFiles(prepared);
      uint64_t failedCount = 0;
      db.Open();
      {
        const Killer counter(0, fail);
        ErrorOf([&] { change.apply(db); });
        ErrorOf([&] { db->Close(); });
        failedCount = counter.GetCount();
      }
      db.Forget();
      for (uint64_t n = fail + 1; n <= failedCount; n += kSchemaKillStep) {
        db.RestoreFiles(prepared);
        ASSERT_NO_FATAL_FAILURE(RunKilled([&] {
          db.Open();
          const Killer killer(n, fail);
          ErrorOf([&] { change.apply(db); });
          db->Close();
        }));
        ++tried;
        std::string fault = FindFaultAndClose(db, change, kept);
        const std::string point = std::to_string(fail) + ", killed before " + std::to_string(n);
        if (!fault.empty()) faults[point] = std::move(fault);
      }
    }
    std::string listed;
    for (const auto& [point, fault] : faults) listed += "\nfailed at " + point + ": " + fault;
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << tried << " kill points" << listed;
  }
}

// ---- A key changed after an unstored deletion

// A field's key set or removed right after the table's last record was deleted: the rewrite leaves
// the deleted record's value where it was until the bitmap without the record is stored, so a
// process that ends just after it leaves the table with its three rows, or with the first two.
struct KeyedColumn {
  std::string_view type;
  std::array<std::string_view, 3> values;
};

constexpr KeyedColumn kKeyedColumns[] = {
    {"Long", {"11", "12", "13"}},        {"Double", {"1.5", "2.5", "3.5"}},
    {"Boolean", {"1", "0", "1"}},        {"FixedBinary(6)", {"abc", "def", "ghi"}},
    {"VarChar(20)", {"v1", "v2", "v3"}}, {"Text(128)", {"t1", "t2", "t3"}},
    {"BLOB(128)", {"b1", "b2", "b3"}},
};

std::string FindFaultAfterKeyChange(TestCommands& db,
                                    const KRN_SharedPtr<const KRN_EncryptionKey>& key,
                                    const Rows& whole) {
  db.Open();
  if (key) Get(db["t"], "n").SetEncryption(key);
  const Rows rows = db.Select("SELECT k, n FROM t ORDER BY k");
  if (rows != whole && rows != Rows(whole.begin(), whole.end() - 1)) return "the rows changed";
  const std::string report = db.Report();
  return report.starts_with("All right!\n") ? "" : report;
}

TEST(KilledProcess, AfterAKeyChangeKeepsTheValuesOfAnUnstoredDeletion) {
  for (const KeyedColumn& column : kKeyedColumns) {
    for (const bool removed : {true, false}) {
      SCOPED_TRACE(std::string(column.type) + (removed ? ", key removed" : ", key set"));
      const KRN_SharedPtr<const KRN_EncryptionKey> before = removed ? MakeKey("n key") : nullptr;
      const KRN_SharedPtr<const KRN_EncryptionKey> after = removed ? nullptr : MakeKey("n key");
      TestCommands db;
      db.Forget();
      db.Create(KRN_StorageMode::SingleFile);
      db.Execute("CREATE TABLE t (k Long, n " + std::string(column.type) + ")");
      if (removed) Get(db["t"], "n").ChangeEncryption(nullptr, before);
      for (size_t i = 0; i < column.values.size(); ++i) {
        db.Execute("INSERT INTO t VALUES (:1, :2)",
                   {std::to_string(i + 1), std::string(column.values[i])});
      }
      const Rows whole = db.Select("SELECT k, n FROM t ORDER BY k");
      ASSERT_EQ(whole.size(), 3u);
      db.Forget();

      ASSERT_NO_FATAL_FAILURE(RunKilled([&] {
        db.Open();
        APX_Field& n = Get(db["t"], "n");
        if (before) n.SetEncryption(before);
        db["t"].LastRecord();
        db["t"].DeleteRecord();
        n.ChangeEncryption(before, after);
        _exit(kKilled);
      }));
      std::string fault;
      try {
        fault = FindFaultAfterKeyChange(db, after, whole);
      } catch (const xKRN_Exception& error) {
        fault = DescribeCode(error);
      }
      EXPECT_EQ(fault, "");
      db.Forget();
    }
  }
}

// ---- A record that the table does not count

// The bitmap and its header are written back apart. A kill that stores the bit of a new record and
// not the header leaves a record past the count, with its values and its keys: the open gives up
// all three, and a new row neither takes the old keys nor finds them taken.
TEST(KilledProcess, RecordPastTheCountGivesUpItsValuesAndKeys) {
  TestCommands db;
  db.Execute("CREATE TABLE t (k Long UNIQUE, v VarChar(40) INDEXED, x Text(64))");
  for (int i = 1; i <= 5; ++i) {
    db.Execute("INSERT INTO t VALUES (:1, :2, :3)",
               {std::to_string(i), "v" + std::to_string(i), "x" + std::to_string(i)});
  }
  db.Forget();
  ASSERT_NO_FATAL_FAILURE(RunKilled([&] {
    db.Open();
    db.Execute("INSERT INTO t VALUES (835, 'v835', 'x835')");
    db->Flush();
    KRN_DataBaseFile& data = db["t"].GetEngineTable()->GetTable().GetDataFile();
    data.GetHeader() = {5, 5};
    data.WriteHeader();
    db->Flush();
    _exit(kKilled);
  }));

  db.Open();
  EXPECT_EQ(db["t"].GetRecordCount(), 5U);
  EXPECT_EQ(db.Select("SELECT RecID, k FROM t WHERE k > 4"), (Rows{{"5", "5"}}));
  EXPECT_EQ(db.Select("SELECT k FROM t WHERE k = 835 OR v = 'v835'"), Rows{});
  db.Execute("INSERT INTO t VALUES (9002, 'v9002', 'x9002')");
  EXPECT_EQ(db.Select("SELECT k, v, x FROM t WHERE k = 835 OR v = 'v835'"), Rows{});
  EXPECT_EQ(db.Execute("INSERT INTO t VALUES (835, 'v835', 'x835')"), 1U);
  EXPECT_EQ(db.Select("SELECT RecID, k, v, x FROM t WHERE k >= 835 ORDER BY k"),
            (Rows{{"7", "835", "v835", "x835"}, {"6", "9002", "v9002", "x9002"}}));
  EXPECT_EQ(db.Report().substr(0, 11), "All right!\n");
}

// ---- A killed statement over tables larger than the cache
//
// A child opens two tables of a few thousand rows, whose values name their rows, in a cache that
// holds a small part of them, runs one statement and is killed before its n-th write. What it
// leaves must open; every value reads as it was or as the statement leaves it (a column that the
// statement changes may give a code instead), and a search on each index finds the row that holds
// the key and no other. KORRINDEL_KILL_POINTS sets how many points of each statement are tried in
// each mode (6 by default); 0 tries every one. KORRINDEL_KILLED_STATEMENT, when set, runs only the
// statements whose names contain it. KORRINDEL_KILL_ROWS sets the rows of each table (3,000).

const int kKillRows = static_cast<int>(NumberFromEnvironment("KORRINDEL_KILL_ROWS", 3000));

// t's values name their row, and u stands beside it.
void MakeKillTables(TestCommands& db, KRN_StorageMode mode, uint32_t segmentSize) {
  db->Create(db.GetLocation(), segmentSize, mode);
  db.Execute(
      "CREATE TABLE t (k Long UNIQUE, v VarChar(200) INDEXED, x Text(256), s String(16) INDEXED, "
      "d Double INDEXED, b BLOB(512))");
  db.Execute("CREATE TABLE u (k Long UNIQUE, v VarChar(40))");
  for (int i = 1; i <= kKillRows; ++i) {
    const std::string n = std::to_string(i);
    db.Execute("INSERT INTO t VALUES (:1, :2, :3, :4, :5, :6)",
               {n, "v" + n + "-" + std::string(i % 150, 'a'), "x" + n + std::string(i % 700, 'x'),
                "s" + n, n + ".25", "b" + n + std::string(i % 900, 'b')});
    db.Execute("INSERT INTO u VALUES (:1, :2)", {n, "u" + n});
  }
}

// A statement to kill, and the columns of t whose values it changes: each of their values reads as
// it was or as the statement leaves it, never as another row's, or the column gives a code. Every
// other value reads as it was.
struct KilledStatement {
  std::string_view name;
  void (*apply)(TestCommands& db);
  std::vector<std::string_view> changes = {};
};

const KilledStatement kKilledStatements[] = {
    {"UPDATE t SET v",
     [](auto& db) {
       db.Execute("UPDATE t SET v = :1 WHERE k >= 1000", {"updated-" + std::string(180, 'u')});
     },
     {"v"}},
    {"switch of x to Compressed", [](auto& db) { SetFlags(db, "x", KRN_FieldFlags::Compressed); }},
    {"change of s to VarChar",
     [](auto& db) { db["t"].ChangeType(&Get(db["t"], "s"), KRN_FieldType::VarChar, 40); },
     {"s"}},
    {"ALTER TABLE t DROP s", [](auto& db) { db.Execute("ALTER TABLE t DROP s"); }},
    {"DROP TABLE u", [](auto& db) { db.Execute("DROP TABLE u"); }},
    {"INSERT 1000 rows and Flush",
     [](auto& db) {
       for (int i = kKillRows + 1; i <= kKillRows + 1000; ++i) {
         const std::string n = std::to_string(i);
         db.Execute("INSERT INTO t (k, v, x, s, d, b) VALUES (:1, :2, :3, :4, :5, :6)",
                    {n, "v" + n, "x" + n + std::string(i % 500, 'x'), "s" + n, n + ".25",
                     "b" + n + std::string(i % 900, 'b')});
       }
       db->Flush();
     }},
    // Values of many transfers, which the cache writes back while they stream in.
    {"INSERT 30 rows of large values and Flush",
     [](auto& db) {
       for (int i = kKillRows + 1; i <= kKillRows + 30; ++i) {
         const std::string n = std::to_string(i);
         db.Execute("INSERT INTO t (k, v, x, s, d, b) VALUES (:1, :2, :3, :4, :5, :6)",
                    {n, "v" + n, "x" + n, "s" + n, n + ".25", "b" + n + std::string(100'000, 'b')});
       }
       db->Flush();
     }},
};

const std::vector<std::string_view> kKillColumns[] = {{"k", "v", "x", "s", "d", "b"}, {"k", "v"}};
const std::string_view kKillTables[] = {"t", "u"};

// For each table, column and record number, its value.
using Contents = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

Contents ReadContents(TestCommands& db) {
  Contents contents;
  for (size_t table = 0; table < std::size(kKillTables); ++table) {
    const std::string name(kKillTables[table]);
    if (!db->FindBaseObject(name)) continue;
    auto& columns = contents[name];
    for (const std::string_view column : kKillColumns[table]) {
      if (!db[name].FindField(column)) continue;
      auto& values = columns[std::string(column)];
      for (Row& row : db.Select("SELECT k, " + std::string(column) + " FROM " + name)) {
        values[row[0]] = std::move(row[1]);
      }
    }
  }
  return contents;
}

std::string Quote(std::string_view value) { return "'" + std::string(value) + "'"; }

constexpr std::string_view kRefused = "open refused with ";

// Opens what the statement left: empty when every table and column is as it was or as the
// statement leaves it, and each index finds the rows that hold the key; else what is not.
std::string FindWrongValue(TestCommands& db, const KilledStatement& statement,
                           const Contents& before, const Contents& after) {
  try {
    db.Open();
  } catch (const xKRN_Exception& error) {
    return std::string(kRefused) + DescribeCode(error);
  }
  std::string wrong;
  const auto note = [&](const std::string& where, const std::string& what) {
    if (wrong.size() < 2000) wrong += "\n  " + where + ": " + what;
  };
  for (size_t table = 0; table < std::size(kKillTables); ++table) {
    const std::string name(kKillTables[table]);
    if (!db->FindBaseObject(name)) {
      if (after.contains(name)) note(name, "gone");
      continue;
    }
    for (const std::string_view field : kKillColumns[table]) {
      const std::string column(field);
      const std::string where = name + "." + column;
      const auto names = [&](const std::vector<std::string_view>& columns) {
        return name == "t" && std::ranges::find(columns, field) != columns.end();
      };
      const bool changes = names(statement.changes);
      if (!db[name].FindField(column)) {
        if (after.contains(name) && after.at(name).contains(column)) note(where, "gone");
        continue;
      }
      // The statement either left the column or made it.
      const auto* old = &before.at(name).at(column);
      const auto* made = after.contains(name) && after.at(name).contains(column)
                             ? &after.at(name).at(column)
                             : old;
      std::map<std::string, std::string> values;
      try {
        for (Row& row : db.Select("SELECT k, " + column + " FROM " + name)) {
          values[row[0]] = std::move(row[1]);
        }
      } catch (const xKRN_Exception& error) {
        if (!changes) note(where, "reads with " + DescribeCode(error));
        continue;
      }
      for (const auto& [k, value] : *old) {
        if (!values.contains(k)) note(where, "record k = " + k + " is missing");
      }
      for (const auto& [k, value] : values) {
        const auto was = old->find(k);
        const auto is = made->find(k);
        if ((was == old->end() || was->second != value) &&
            (is == made->end() || is->second != value)) {
          note(where, "k = " + k + " reads " + value.substr(0, 40));
        }
      }
      const bool indexed = column != "x" && column != "b" && (name == "t" || column == "k");
      if (!indexed) continue;
      for (auto it = values.begin(); it != values.end(); std::advance(it, 1)) {
        if (std::stoi(it->first) % 97 != 0) continue;
        const std::string& key = it->second;
        try {
          const Rows found = db.Select("SELECT k FROM " + name + " WHERE " + column + " = " +
                                       (column == "k" || column == "d" ? key : Quote(key)));
          bool hasOwn = false;
          for (const Row& row : found) {
            hasOwn |= row[0] == it->first;
            if (!values.contains(row[0]) || values.at(row[0]) != key) {
              note(where, "a search for " + key.substr(0, 40) + " returns k = " + row[0]);
            }
          }
          if (!hasOwn)
            note(where, "a search for " + key.substr(0, 40) + " misses k = " + it->first);
        } catch (const xKRN_Exception& error) {
          if (!changes) note(where, "a search gives " + DescribeCode(error));
        }
      }
    }
  }
  // The open after the kill has reclaimed what the statement had taken and not yet named.
  const std::string report = db.Report();
  for (const std::string_view leftover :
       {"that no file holds.", "belongs to no table.", "belongs to no field."}) {
    const size_t at = report.find(leftover);
    if (at == std::string::npos) continue;
    const size_t line = report.rfind('\n', at) + 1;
    note("DIAGNOSE", report.substr(line, report.find('\n', at) - line));
  }
  return wrong;
}

TEST(KilledProcess, KilledStatementLeavesWhatItDoesNotChangeWhole) {
  const uint32_t wanted = NumberFromEnvironment("KORRINDEL_KILL_POINTS", 6);
  std::mt19937 random(NumberFromEnvironment("KORRINDEL_RANDOM_SEED", 11));
  const char* chosenText = std::getenv("KORRINDEL_KILLED_STATEMENT");
  const std::string_view chosen = chosenText ? chosenText : "";
  for (const auto& [mode, segmentSize] : {std::pair{KRN_StorageMode::SingleFile, 1024U},
                                          std::pair{KRN_StorageMode::DataBLOBIndex, 4096U}}) {
    TestCommands db;
    db.Forget();
    MakeKillTables(db, mode, segmentSize);
    db.Forget();
    const Files files = db.ReadFiles();
    db.Open();
    const Contents before = ReadContents(db);
    db.Forget();

    for (const KilledStatement& statement : kKilledStatements) {
      if (statement.name.find(chosen) == std::string_view::npos) continue;
      const std::string trace =
          "mode " + std::to_string(static_cast<int>(mode)) + ", " + std::string(statement.name);
      SCOPED_TRACE(trace);
      db.RestoreFiles(files);
      const uint64_t count = CountWrites(db, statement.apply);
      db.Forget();
      db.Open();
      const Contents after = ReadContents(db);
      db.Forget();

      std::map<uint64_t, std::string> faults;
      const std::vector<uint64_t> points = PickPoints(count, wanted, random);
      for (const uint64_t n : points) {
        db.RestoreFiles(files);
        ASSERT_NO_FATAL_FAILURE(KillBefore(db, n, statement.apply));
        std::string fault = FindWrongValue(db, statement, before, after);
        try {
          db.Forget();
        } catch (const xKRN_Exception& error) {
          if (fault.empty()) fault = "closing: " + DescribeCode(error);
        }
        if (!fault.empty()) faults[n] = std::move(fault);
      }
      std::string listed;
      for (const auto& [n, fault] : faults)
        listed += "\nkilled before " + std::to_string(n) + ":" + fault;
      std::printf("%s: %zu of %zu kill points tried (of %llu) failed\n", trace.c_str(),
                  faults.size(), points.size(), static_cast<unsigned long long>(count));
      EXPECT_TRUE(faults.empty()) << faults.size() << " of " << points.size() << " kill points"
                                  << listed;
    }
  }
}

}  // namespace
}  // namespace korrindel
