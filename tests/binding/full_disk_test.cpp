// A writer on a disk that really fills: a small tmpfs, mounted for the test in a mount namespace of
// its own. Each trial, from its seed, picks a storage mode, a segment size, a cache size and the
// size of the disk; makes a table of a unique key, an indexed VarChar, a Text and a BLOB; and
// inserts (now and then with NULLs), lengthens values, deletes and flushes until some call reports
// a code, and goes on for a while after it. Then the disk is given room, and the database opened
// again must hold every row as it was at the last flush that reported no code or later, never with
// a value that the row did not have; a search by key finds that row and no other; DIAGNOSE says
// "All right!"; and the database closes without a code.
//
// Where no file system can be mounted, the writer runs on the fault layer's holes instead: writes
// that fail inside a file, whole or after storing part of their bytes. There a page rewritten in
// place can be torn, and what it held is lost; the bar for that is said at `Bar`.
//
//   KORRINDEL_FULL_DISK_TRIALS=N   trials of a run (CI runs a few hundred)
//   KORRINDEL_FULL_DISK_SEED=S     the seed of the first trial

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/binding/plugin_fixture.h"
#include "tests/binding/table_model.h"
#include "tests/platform/file_faults.h"
#include "tests/platform/small_disk.h"

namespace korrindel::test {
namespace {

constexpr int32_t kModeCount = 8;
constexpr int32_t kSegmentSizes[] = {1024, 4096, 32768};
constexpr int32_t kCacheSizes[] = {102400, 1 << 20, 8 << 20};
constexpr uint64_t kRoom = 64 << 20;
#ifdef __SANITIZE_ADDRESS__
constexpr uint32_t kTrials = 24;
#else
constexpr uint32_t kTrials = 300;
#endif

// What the files must hold when the disk has room again.
enum class Bar : uint8_t {
  // A disk that fails only the writes that grow a file: every row of the last flush without a
  // code, each found by its key and by its VarChar, and DIAGNOSE "All right!".
  Whole,
  // A disk that fails writes inside a file. A page rewritten in place can reach the disk torn (its
  // new items under its old count and offsets) or stay as it was while the pages around it
  // changed, and no order of writing keeps those: the rows of such a page may be gone, read with a
  // code, or be missing from a search by their VarChar, flushed or not. That is allowed only where
  // DIAGNOSE reports problems; what holds all the same is that no row shows a value that it never
  // had, and that no search finds another row.
  TornInPlace,
};

struct Row {
  std::string v, x, b;
};

// What a row was in the course of a trial: its values, or none while it is not there.
struct RowHistory {
  std::vector<std::optional<Row>> states{std::nullopt};
  size_t certain = 0;  // the latest state that a change without a code made
  size_t flushed = 0;  // the one that was certain at the latest flush without a code

  bool IsCertain() const { return certain + 1 == states.size(); }

  // What the files may hold: the row as it was at the last flush or later. Changes after that
  // flush can reach the disk for some columns and not others, since no transaction binds them,
  // but each column must show a value that the row had then.
  std::string Judge(const std::optional<Row>& found) const {
    const auto since = states.begin() + static_cast<ptrdiff_t>(flushed);
    if (!found) {
      return std::find(since, states.end(), std::nullopt) != states.end() ? "" : "is gone";
    }
    for (auto column : {&Row::v, &Row::x, &Row::b}) {
      const bool had = std::any_of(since, states.end(), [&](const std::optional<Row>& state) {
        return state && (*state).*column == (*found).*column;
      });
      if (!had) return "shows a value it never had: " + ((*found).*column).substr(0, 40);
    }
    return "";
  }
};

struct Settings {
  int32_t mode;
  int32_t segmentSize;
  int32_t cacheSize;
  uint64_t diskSize;
};

std::ostream& operator<<(std::ostream& out, const Settings& settings) {
  return out << "mode " << settings.mode << ", segment " << settings.segmentSize << ", cache "
             << settings.cacheSize << ", disk " << settings.diskSize;
}

Settings PickSettings(uint64_t seed) {
  std::mt19937_64 random(seed);
  const auto pick = [&](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };
  return {pick(1, kModeCount), kSegmentSizes[pick(0, 2)], kCacheSizes[pick(0, 2)],
          static_cast<uint64_t>(pick(160, 2400)) << 10};
}

class Writer {
 public:
  static constexpr char kCreateTable[] =
      "CREATE TABLE t (k Long UNIQUE, v VarChar(300) INDEXED, x Text(512), b BLOB(256))";

  Writer(const host::Host& host, const std::string& folder) : mHost(host), mFolder(folder) {}

  bool HasFailed() const { return mFailed; }

  // Until some call reports a code, and for as many steps again after it, up to a bound.
  void Live(const Settings& settings, uint64_t seed) {
    mRandom.seed(seed);
    const int32_t after = Pick(10, 80);
    Live(settings, after, [&](const Object& db, int32_t) { Step(db); });
  }

  // Inserts rows of a short VarChar and a Text of 100, 1500 or 4000 bytes; lengthens the VarChar
  // of an earlier row after every third from the tenth on; and flushes after every tenth; until
  // 60 rows after the first code.
  void InsertAndLengthen(const Settings& settings, uint64_t seed) {
    mRandom.seed(seed);
    Live(settings, 60, [&](const Object& db, int32_t step) {
      ++mSerial;
      const int32_t k = mNextKey++;
      static constexpr int32_t kTextSizes[] = {100, 1500, 4000};
      const Row row{Text(k, 'v', Pick(3, 250)), Text(k, 'x', kTextSizes[Pick(0, 2)]), ""};
      Change(db, k, row, "INSERT INTO t (k, v, x) VALUES (:1, :2, :3)",
             {{std::to_string(k), row.v, row.x}});
      if (step > 10 && step % 3 == 0 && mRows[step / 2].IsCertain()) {
        Lengthen(db, step / 2, 0);
      }
      if (step % 10 == 9) Flush(db);
    });
  }

  // Inserts rows and gives each a BLOB of 100,000 bytes, which streams into the store past what
  // is stored; flushes after every tenth; until 5 rows after the first code.
  void InsertLargeValues(const Settings& settings) {
    Live(settings, 5, [&](const Object& db, int32_t step) {
      ++mSerial;
      const int32_t k = mNextKey++;
      const Row row{Text(k, 'v', 20), "", ""};
      Change(db, k, row, "INSERT INTO t (k, v) VALUES (:1, :2)", {{std::to_string(k), row.v}});
      if (mRows[k].IsCertain()) WriteBlob(db, k, row, 100'000);
      if (step % 10 == 9) Flush(db);
    });
  }

  template <class Steps>
  void Live(const Settings& settings, int32_t after, Steps steps) {
    mHost.Call("KorrindelInit", settings.cacheSize);
    const Object db = mHost.New("KDataBase");
    if (!db.Call("Create", Item(), settings.mode, settings.segmentSize) || Code() != 0) return;
    mCreated = true;
    db.Call("SqlExecute", std::string(kCreateTable), host::StringArray{});
    if (Code() != 0) {
      db.Call("Close");
      return;
    }
    mTableMade = true;
    for (int32_t step = 0, left = after; step < 3000 && left > 0; ++step) {
      steps(db, step);
      if (mFailed) --left;
    }
    db.Call("Close");
    Code();
  }

  // With room again.
  void Check(Bar bar) {
    if (!mCreated) return;
    const Object db = mHost.New("KDataBase");
    ASSERT_TRUE(db.Call("Open", Item())) << "Open: " << ErrorCode(mHost);
    ASSERT_EQ(ErrorCode(mHost), 0) << "Open";
    const Object table = db.Call("BaseObject", "t");
    if (!table) {
      EXPECT_FALSE(mTableMade && HasFlushedRows()) << "the table with its flushed rows is gone";
      db.Call("Close");
      return;
    }
    std::vector<std::string> losses;
    std::map<int32_t, Row> found = Scan(table, losses);
    for (const auto& [k, history] : mRows) {
      const auto row = found.find(k);
      const std::optional<Row> state =
          row == found.end() ? std::nullopt : std::optional<Row>(row->second);
      const std::string wrong = history.Judge(state);
      if (wrong == "is gone") {
        losses.push_back("row " + std::to_string(k) + " is gone");
      } else {
        EXPECT_EQ(wrong, "") << "row " << k;
      }
      if (state) ExpectFound(db, k, row->second, losses);
    }
    for (const auto& [k, row] : found) {
      EXPECT_TRUE(mRows.contains(k)) << "row " << k << " was never made";
    }
    db.Call("SqlExecute", std::string("DIAGNOSE DATABASE"), host::StringArray{});
    EXPECT_EQ(ErrorCode(mHost), 0) << "DIAGNOSE";
    const std::string report = ReadFileText(mFolder + "/Diagnose report.txt");
    const bool allRight = report.substr(0, report.find('\n')) == "All right!";
    if (bar == Bar::Whole || allRight) {
      EXPECT_TRUE(losses.empty()) << losses.size() << " losses, the first: " << losses[0];
    }
    if (bar == Bar::Whole) {
      EXPECT_TRUE(allRight) << report;
    }
    mLostRows = bar == Bar::TornInPlace && !allRight && !losses.empty();
    db.Call("Close");
    EXPECT_EQ(ErrorCode(mHost), 0) << "Close";
  }

  // Whether the check found rows lost, as the bar for a torn page allows.
  bool HasLostRows() const { return mLostRows; }

 private:
  int32_t Pick(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(mRandom);
  }
  Object Item() const { return host::FolderItem(mFolder + "/writer"); }
  int32_t Code() {
    const int32_t code = ErrorCode(mHost);
    mFailed = mFailed || code != 0;
    return code;
  }

  std::string Text(int32_t k, char fill, int32_t length) const {
    std::string text = std::to_string(k) + ":" + std::to_string(mSerial) + ":";
    text.resize(std::max<size_t>(text.size(), static_cast<size_t>(length)), fill);
    return text;
  }

  void Step(const Object& db) {
    ++mSerial;
    const int32_t action = Pick(0, 99);
    if (action < 8) return Flush(db);
    // Only a row whose state is certain is changed, so that what a change makes is known.
    std::vector<int32_t> live;
    for (const auto& [k, row] : mLatest) {
      if (mRows[k].IsCertain()) live.push_back(k);
    }
    if (action < 60 || live.empty()) return Insert(db);
    const int32_t k = live[static_cast<size_t>(Pick(0, static_cast<int32_t>(live.size()) - 1))];
    if (action < 90) return Lengthen(db, k, Pick(0, 2));
    Change(db, k, std::nullopt, "DELETE FROM t WHERE k = " + std::to_string(k), {});
  }

  void Insert(const Object& db) {
    const int32_t k = mNextKey++;
    Row row{Text(k, 'v', Pick(3, 120)), Pick(0, 4) == 0 ? "" : Text(k, 'x', Pick(1, 3) * 600), ""};
    const std::string x = row.x.empty() ? "NULL" : ":3";
    Change(db, k, row, "INSERT INTO t (k, v, x) VALUES (:1, :2, " + x + ")",
           {{std::to_string(k), row.v, row.x}});
  }

  // Makes one of a row's values longer: the VarChar or the Text through a statement, the BLOB
  // through the table.
  void Lengthen(const Object& db, int32_t k, int32_t which) {
    Row row = *mLatest[k];
    if (which == 2) return WriteBlob(db, k, row, Pick(100, 6000));
    std::string& value = which == 0 ? row.v : row.x;
    value = Text(k, which == 0 ? 'w' : 'y',
                 static_cast<int32_t>(value.size()) + Pick(1, which == 0 ? 150 : 3000));
    if (which == 0 && value.size() > 300) value.resize(300);
    Change(db, k, row,
           std::string("UPDATE t SET ") + (which == 0 ? "v" : "x") +
               " = :1 WHERE k = " + std::to_string(k),
           {{value}});
  }

  void WriteBlob(const Object& db, int32_t k, Row row, int32_t added) {
    ++mSerial;
    row.b = Text(k, 'b', static_cast<int32_t>(row.b.size()) + added);
    Record(k, row);
    const Object cursor =
        db.Call("SqlSelect", "SELECT RecID FROM t WHERE k = " + std::to_string(k));
    if (Code() != 0 || !cursor || cursor.Get("RecordCount").AsInteger() != 1) return;
    const Value record = cursor.Call("Field", 1)->Get("Value");
    const Object table = db.Call("BaseObject", "t");
    if (!table.Call("GoToRecID", record) || Code() != 0) return;
    // Releasing an object clears the code, so the field is kept.
    const Object field = table.Call("Field", "b");
    field.Call("WriteRawData", row.b);
    if (Code() != 0) return;
    table.Call("UpdateRecord");
    if (Code() == 0) Certain(k);
  }

  // What a change may do is recorded before it runs; it is certain once it reports no code.
  void Change(const Object& db, int32_t k, const std::optional<Row>& row,
              const std::string& statement, const host::StringArray& binds) {
    Record(k, row);
    db.Call("SqlExecute", statement, binds);
    if (Code() == 0) Certain(k);
  }
  void Record(int32_t k, const std::optional<Row>& row) {
    mRows[k].states.push_back(row);
    if (row) {
      mLatest[k] = row;
    } else {
      mLatest.erase(k);
    }
  }
  void Certain(int32_t k) { mRows[k].certain = mRows[k].states.size() - 1; }

  void Flush(const Object& db) {
    db.Call("Flush");
    if (Code() != 0) return;
    for (auto& [k, history] : mRows) history.flushed = history.certain;
  }

  bool HasFlushedRows() const {
    return std::any_of(mRows.begin(), mRows.end(),
                       [](const auto& row) { return row.second.states[row.second.flushed]; });
  }

  // A row that reads with a code is a loss; a scan that stops with one loses the rows after it.
  std::map<int32_t, Row> Scan(const Object& table, std::vector<std::string>& losses) {
    std::map<int32_t, Row> found;
    const Object k = table.Call("Field", "k");
    const Object v = table.Call("Field", "v");
    const Object x = table.Call("Field", "x");
    const Object b = table.Call("Field", "b");
    for (Value more = table.Call("FirstRecord"); more; more = table.Call("NextRecord")) {
      const int32_t key = k.Get("Value").AsInteger();
      const Row row{v.Call("GetString").AsText(), x.Call("GetString").AsText(),
                    b.Call("ReadRawData").AsText()};
      EXPECT_FALSE(found.contains(key)) << "row " << key << " twice";
      if (ErrorCode(mHost) != 0) {
        losses.push_back("row " + std::to_string(key) + " reads with a code");
      } else {
        found[key] = row;
      }
    }
    if (ErrorCode(mHost) != 0) losses.push_back("the scan stops with a code");
    return found;
  }

  // Through the unique key and through the VarChar's index: a search that finds nothing, or gives
  // a code, is a loss; one that finds another row is wrong.
  void ExpectFound(const Object& db, int32_t k, const Row& row, std::vector<std::string>& losses) {
    const std::string which = "row " + std::to_string(k);
    const Object byKey = db.Call("SqlSelect", "SELECT v FROM t WHERE k = " + std::to_string(k));
    const int32_t keyed = ErrorCode(mHost) == 0 && byKey ? byKey.Get("RecordCount").AsInteger() : 0;
    EXPECT_LE(keyed, 1) << which << " by its key";
    if (keyed == 1) {
      EXPECT_EQ(byKey.Call("Field", 1)->Call("GetString").AsText(), row.v) << which;
    } else {
      losses.push_back(which + " is not found by its key");
    }
    const Object byValue = db.Call("SqlSelect", "SELECT k FROM t WHERE v = '" + row.v + "'");
    const int32_t valued =
        ErrorCode(mHost) == 0 && byValue ? byValue.Get("RecordCount").AsInteger() : 0;
    EXPECT_LE(valued, 1) << which << " by its VarChar";
    if (valued == 1) {
      EXPECT_EQ(byValue.Call("Field", 1)->Get("Value").AsInteger(), k) << which;
    } else {
      losses.push_back(which + " is not found by its VarChar");
    }
  }

  const host::Host& mHost;
  const std::string mFolder;
  std::mt19937_64 mRandom;
  std::map<int32_t, RowHistory> mRows;
  std::map<int32_t, std::optional<Row>> mLatest;  // of the rows that are there
  int32_t mNextKey = 0;
  int32_t mSerial = 0;
  bool mCreated = false;
  bool mTableMade = false;
  bool mFailed = false;
  bool mLostRows = false;
};

struct Outcome {
  bool metCode = false;   // some call reported a code
  bool lostRows = false;  // as the bar allows
};

// One trial in an empty folder: the writer lives while `fill` holds and meets a full disk, and is
// checked against the bar once `heal` has given room again.
template <class Live, class Fill, class Heal>
Outcome RunTrial(const TempFolder& folder, Bar bar, Live live, Fill fill, Heal heal) {
  for (const std::string& name : folder.List()) platform::RemoveFile(folder.PathOf(name));
  const host::Host host(REALPluginMain);
  Outcome outcome;
  {
    Writer writer(host, folder.GetPath());
    fill();
    live(writer);
    heal();
    writer.Check(bar);
    outcome = {writer.HasFailed(), writer.HasLostRows()};
  }
  host.Call("KorrindelShutDown");
  return outcome;
}

// A trial of the random writer from its seed.
Outcome RunOnDisk(const SmallDisk& disk, uint64_t seed) {
  const Settings settings = PickSettings(seed);
  SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << settings);
  return RunTrial(
      disk.GetFolder(), Bar::Whole, [&](Writer& writer) { writer.Live(settings, seed); },
      [&] { disk.SetSize(settings.diskSize); }, [&] { disk.SetSize(kRoom); });
}

// The same on the fault layer: each file holds its bytes up to a quarter of the disk's size, and
// writes past that fail; whole for an even seed, after storing what fits for an odd one.
Outcome RunOnHoles(const TempFolder& folder, uint64_t seed) {
  const Settings settings = PickSettings(seed);
  SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << settings << ", holes");
  std::optional<FileFaults> faults;
  return RunTrial(
      folder, Bar::TornInPlace, [&](Writer& writer) { writer.Live(settings, seed); },
      [&] {
        faults.emplace();
        faults->MakeHoles(settings.diskSize / 4, seed % 2 == 0 ? FileFaults::Holes::StoreNothing
                                                               : FileFaults::Holes::StoreUpToLimit);
      },
      [&] { faults.reset(); });
}

int Failures() {
  return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// The first way in which a real full disk was seen to break a database: flushed rows read the
// VarChar of a row some records later, or were gone. A volume grew by a resize that took no room
// on the disk, which was then found full by writes inside the file.
TEST(FullDisk, LeavesNoFlushedRowWithAnotherRowsVarChar) {
  const SmallDisk disk(kRoom);
  if (!disk.IsMounted()) GTEST_SKIP() << "no small file system can be mounted here";
  for (const uint64_t size : {900 << 10, 950 << 10, 1000 << 10}) {
    const Settings settings{4, 32768, 8 << 20, size};
    SCOPED_TRACE(testing::Message() << settings);
    EXPECT_TRUE(RunTrial(
                    disk.GetFolder(), Bar::Whole,
                    [&](Writer& writer) { writer.InsertAndLengthen(settings, 1); },
                    [&] { disk.SetSize(size); }, [&] { disk.SetSize(kRoom); })
                    .metCode);
  }
}

// Large values are written back while they stream in, before the flush: a full disk fails such
// a write, and leaves every flushed row whole all the same.
TEST(FullDisk, LeavesEveryFlushedRowWhenAStreamOfLargeValuesFillsIt) {
  const SmallDisk disk(kRoom);
  if (!disk.IsMounted()) GTEST_SKIP() << "no small file system can be mounted here";
  for (const int32_t mode : {1, 4}) {
    for (const uint64_t size : {1500 << 10, 2600 << 10, 4000 << 10}) {
      const Settings settings{mode, 32768, 8 << 20, size};
      SCOPED_TRACE(testing::Message() << settings);
      EXPECT_TRUE(RunTrial(
                      disk.GetFolder(), Bar::Whole,
                      [&](Writer& writer) { writer.InsertLargeValues(settings); },
                      [&] { disk.SetSize(size); }, [&] { disk.SetSize(kRoom); })
                      .metCode);
    }
  }
}

// Runs the trials of the environment's count and seed, and tells how many failed.
template <class Trial>
void RunTrials(uint32_t count, Trial trial) {
  const uint32_t trials = NumberFromEnvironment("KORRINDEL_FULL_DISK_TRIALS", count);
  const uint64_t first = NumberFromEnvironment("KORRINDEL_FULL_DISK_SEED", 1);
  uint32_t full = 0;
  uint32_t lost = 0;
  uint32_t failed = 0;
  for (uint64_t seed = first; seed < first + trials; ++seed) {
    const int before = Failures();
    const Outcome outcome = trial(seed);
    full += outcome.metCode ? 1 : 0;
    lost += outcome.lostRows ? 1 : 0;
    failed += Failures() != before ? 1 : 0;
  }
  std::cout << trials << " trials from seed " << first << ", " << full
            << " of them met a full disk, " << lost << " lost rows that DIAGNOSE reported, "
            << failed << " failed\n";
}

TEST(FullDisk, LeavesEveryFlushedRowAndNoValueARowNeverHad) {
  const SmallDisk disk(kRoom);
  if (!disk.IsMounted()) {
    std::cout << "No small file system can be mounted here (" << disk.GetFailure()
              << "); the writer meets the fault layer's holes instead.\n";
  }
  RunTrials(kTrials, [&](uint64_t seed) {
    return disk.IsMounted() ? RunOnDisk(disk, seed) : RunOnHoles(disk.GetFolder(), seed);
  });
}

// A disk that fails writes inside a file, also one that a resize reserved, as a copy-on-write
// file system or a failing device does; the bar is `Bar::TornInPlace`.
TEST(FullDisk, WithHolesLeavesNoValueARowNeverHadAndReportsWhatItLoses) {
  const TempFolder folder;
  RunTrials(kTrials / 3, [&](uint64_t seed) { return RunOnHoles(folder, seed); });
}

}  // namespace
}  // namespace korrindel::test
