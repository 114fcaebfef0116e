// One life of a small encrypted database, as a host program lives it: create, fill with a flush
// now and then, index, update, change the keys, defragment, compact, dump and close. It is run once
// as it is, to learn what it does, and then again and again with failures in it:
//
//   the n-th read, write, resize or sync of a file, for every n   (the plugin linked into this
//                                                                  program, whose files the test
//                                                                  can make fail)
//   the n-th allocation of memory, for a spread of n              (the real library, loaded)
//   a full disk: every write or resize that takes a file past a   (the linked plugin, in one file
//   limit fails, the others succeed, for a spread of limits        and in four, with small
//                                                                  segments)
//
// Each time, the call that meets the failure reports a code, or else nothing of the life is lost;
// the host is left with no object, String or picture lock; and afterwards the files open, or are
// refused with a code. Every row that the files hold is whole, and one that the life had at its
// last flush that reported no code or later. On a full disk, what such a flush stored stays, and
// the diagnosis finds nothing wrong; a call that met the full disk and reported no code is given
// room again at once, so that the files that the close then stores hold all that it did. With the
// keys set, no name, text or key is to be read in any of the files but the dump, nor in the trace.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "korrindel/host_abi.h"
#include "platform/file.h"
#include "tests/binding/plugin_fixture.h"
#include "tests/platform/allocation_faults.h"
#include "tests/platform/file_faults.h"

namespace korrindel::test {
namespace {

constexpr int32_t kOneFile = 1;
constexpr int32_t kFourFiles = 4;
constexpr int32_t kSmallSegments = 1024;
constexpr int32_t kRowCount = 80;
constexpr int32_t kFlushStride = 20;  // rows between the flushes of the fill
constexpr int32_t kXml = 2;
// The allocations are sampled ever more thinly: n grows by 1 + n / kAllocationStride.
constexpr uint64_t kAllocationStride = 16;
// Every n of the files, but only every third under the sanitizers, which are slow.
#ifdef __SANITIZE_ADDRESS__
constexpr uint64_t kFileStride = 3;
#else
constexpr uint64_t kFileStride = 1;
#endif

constexpr char kTable[] = "Almanac";
constexpr char kFields[][12] = {"surname", "birthyear", "chronicle"};
constexpr char kStyled[] = "styled";
constexpr char kFormula[] = "CONCAT(surname, ' of Wychwood')";
constexpr char kOldKeys[][24] = {"Quillwort data key", "Sorrel structure key"};
constexpr char kNewKeys[][24] = {"Hornbeam data key", "Yarrow structure key"};

std::string Surname(int32_t row) { return "Marlowe" + std::to_string(row * 7 % kRowCount); }
std::string Chronicle(int32_t row, std::string_view age) {
  std::string text = "Tamarisk " + std::string(age) + " chronicle of " + Surname(row) + ":";
  while (text.size() < 1500) text += " and so on, " + std::to_string(text.size());
  return text;
}

// How far a change of a key came.
enum class KeyChange { NotTried, Reported, Made };

// How a life stores its database.
struct Storage {
  int32_t mode = kFourFiles;
  int32_t segmentSize = kSegmentSize;
};

// The values of a row but its surname, or none for a row that is not there.
using RowState = std::optional<std::string>;

RowState StateOf(std::string_view birthyear, std::string_view chronicle) {
  return std::string(birthyear) + '|' + std::string(chronicle);
}

// What a row was in the course of a life.
struct RowHistory {
  std::vector<RowState> states{RowState()};
  size_t certain = 0;  // the latest state that a change without a code made
  size_t flushed = 0;  // the one that was certain at the latest flush without a code

  // The files may hold any state from the flushed one on.
  bool Allows(const RowState& state) const {
    return std::find(states.begin() + static_cast<ptrdiff_t>(flushed), states.end(), state) !=
           states.end();
  }
};

// Of each surname.
using Rows = std::map<std::string, RowHistory>;

// What one life left behind.
struct Outcome {
  // The calls that met the failure and reported no code.
  std::vector<std::string> silent;
  bool reported = false;  // whether any call reported a code
  // Whether one did before the first silent call, which then cannot be judged by a life without
  // failures.
  bool reportedBeforeSilence = false;
  // Of the data key and of the structure key. Made when the change reported no code.
  std::array<KeyChange, 2> keyChanges{};
  std::optional<std::string> contents;  // of the files when opened again; none when refused
  std::string diagnosis;                // the first line of DIAGNOSE, when opened
  std::string dump;
  bool flushed = false;  // whether a flush or the close reported no code
  Rows rows;
  std::vector<std::string> wrongRows;  // of the files when opened again, against the rows
};

// A table whose rows are known by their first field; the second and third make a row's state, and
// one of the first two has an index, through which each row must be found.
struct TableOfRows {
  const char* name;
  std::array<const char*, 3> fields;
  size_t searched;
};

constexpr TableOfRows kAlmanac{kTable, {kFields[0], kFields[1], kFields[2]}, 0};

// Calls onRow with the three values of each row that a table or a cursor shows.
template <class OnRow>
void ForEachRow(const host::Host& host, const Object& source, const TableOfRows& of,
                std::vector<std::string>& wrongRows, OnRow onRow) {
  std::array<Object, 3> fields;
  for (size_t i = 0; source && i < fields.size(); ++i) {
    fields[i] = source.Call("Field", of.fields[i]);
  }
  for (Value more = source ? source.Call("FirstRecord") : Value(); more;
       more = source.Call("NextRecord")) {
    std::array<std::string, 3> values;
    for (size_t i = 0; i < fields.size(); ++i) {
      values[i] = fields[i] ? fields[i].Call("GetString").AsText() : "no field";
    }
    if (ErrorCode(host) != 0) wrongRows.push_back(values[0] + " reads with a code");
    onRow(values);
  }
}

// Lists the rows that the life never had, or not since its last flush without a code, those that
// a search does not find, and those that a query shows otherwise than a scan of the table: the
// one goes by the bitmap, the other by the table's count as well.
void FindWrongRows(const host::Host& host, const Object& db, const TableOfRows& of,
                   const Rows& rows, std::vector<std::string>& wrongRows) {
  struct Found {
    RowState state;
    std::string searched;
  };
  std::map<std::string, Found> found;
  for (const Rows::value_type& known : rows) found[known.first];
  const Object table = db.Call("BaseObject", of.name);
  ForEachRow(host, table, of, wrongRows, [&](const std::array<std::string, 3>& values) {
    Found& row = found[values[0]];
    if (row.state) wrongRows.push_back(values[0] + " twice");
    row = {StateOf(values[1], values[2]), values[of.searched]};
  });
  if (table) {
    const Object cursor =
        db.Call("SqlSelect", std::string("SELECT ") + of.fields[0] + ", " + of.fields[1] + ", " +
                                 of.fields[2] + " FROM " + of.name);
    size_t queried = 0;
    ForEachRow(host, cursor, of, wrongRows, [&](const std::array<std::string, 3>& values) {
      ++queried;
      const auto scanned = found.find(values[0]);
      if (scanned == found.end() || scanned->second.state != StateOf(values[1], values[2])) {
        wrongRows.push_back(values[0] + " is " + values[1].substr(0, 40) + "... in a query");
      }
    });
    const auto isThere = [](const auto& row) { return row.second.state.has_value(); };
    if (queried != static_cast<size_t>(std::count_if(found.begin(), found.end(), isThere))) {
      wrongRows.push_back("a query finds " + std::to_string(queried) + " rows");
    }
  }
  for (const auto& [key, row] : found) {
    // Through the index.
    if (row.state) {
      const std::string query = std::string("SELECT ") + of.fields[1 - of.searched] + " FROM " +
                                of.name + " WHERE " + of.fields[of.searched] + " = '" +
                                row.searched + "'";
      const Object cursor = db.Call("SqlSelect", query);
      if (ErrorCode(host) != 0 || !cursor || cursor.Get("RecordCount").AsInteger() != 1) {
        wrongRows.push_back(key + " is not found");
      }
    }
    const auto history = rows.find(key);
    if (history == rows.end() || !history->second.Allows(row.state)) {
      wrongRows.push_back(key + (row.state ? " is " + row.state->substr(0, 40) + "... of " +
                                                 std::to_string(row.state->size()) + " bytes"
                                           : " is gone"));
    }
  }
}

class Life {
 public:
  Life(const host::Host& host, const TempFolder& folder, std::function<uint64_t()> countFailures,
       Storage storage = {})
      : mHost(host), mFolder(folder), mCountFailures(std::move(countFailures)), mStorage(storage) {}

  int32_t traceLevel = 0;
  // Called after the first call that meets the failure and reports no code, once.
  std::function<void()> afterSilence;

  void Live() {
    try {
      LiveUntilFailure();
    } catch (const std::bad_alloc&) {
      // The host's own memory ran out, and it gave up the rest of the life.
      mOutcome.reported = true;
    }
    mDb = nullptr;
  }

  // After the life, without failures.
  Outcome Reopen() {
    traceLevel = 0;
    if (platform::FileExists(mFolder.PathOf("dump"))) {
      mOutcome.dump = ReadFileText(mFolder.PathOf("dump"));
    }
    mOutcome.contents = OpenWithTheirKeys();
    return std::move(mOutcome);
  }

 private:
  void LiveUntilFailure() {
    Step("KorrindelInit", [&] { return mHost.Call("KorrindelInit", 1); });
    mDb = Step("KDataBase", [&] { return Value(mHost.New("KDataBase")); });
    for (const char* key : {"SetEncryption", "SetStructureEncryption"}) {
      Step(key, [&] { return mDb.Call(key, kOldKeys[key[3] == 'E' ? 0 : 1]); });
    }
    const Value created = Step("Create", [&] {
      return mDb.Call("Create", Item("life"), mStorage.mode, mStorage.segmentSize);
    });
    mCreated = created && mCode == 0;
    Execute("CREATE TABLE " + std::string(kTable) + " (" + kFields[0] + " VarChar(40), " +
            kFields[1] + " Long, " + kFields[2] + " Text)");
    AddFormula();
    Fill();
    Index();
    ExecuteChanging(std::string("UPDATE ") + kTable + " SET " + kFields[2] + " = :1 WHERE " +
                        kFields[1] + " < 1950",
                    host::StringArray{{Chronicle(0, "later")}},
                    PickRows([](int32_t row) { return BirthYear(row) < 1950; },
                             [](int32_t row) {
                               return StateOf(std::to_string(BirthYear(row)),
                                              Chronicle(0, "later"));
                             }));
    ExecuteChanging(std::string("DELETE FROM ") + kTable + " WHERE " + kFields[1] + " > 1990", {},
                    PickRows([](int32_t row) { return BirthYear(row) > 1990; },
                             [](int32_t) { return RowState(); }));
    for (const size_t key : {0, 1}) {
      const char* const change = key == 0 ? "ChangeEncryption" : "ChangeStructureEncryption";
      // Should the host give up in the call, the change may have been made.
      mOutcome.keyChanges[key] = KeyChange::Reported;
      Step(change, [&] { return mDb.Call(change, kOldKeys[key], kNewKeys[key]); });
      if (mCode == 0) mOutcome.keyChanges[key] = KeyChange::Made;
    }
    Execute("DEFRAGMENT");
    Execute("COMPACT");
    Step("Dump", [&] { return mDb.Call("Dump", Item("dump"), kXml); });
    Step("Close", [&] { return mDb.Call("Close"); });
    if (mCode == 0) NoteStored();
  }

  Object Item(std::string_view name) const { return host::FolderItem(mFolder.PathOf(name)); }
  // Leaves the trace at its level.
  int32_t ErrorCode() const { return mHost.Call("KorrindelDebugON", traceLevel).AsInteger(); }

  // One call, which is watched for the failure.
  Value Step(std::string_view name, const std::function<Value()>& call) {
    const uint64_t before = mCountFailures();
    Value result = call();
    mCode = ErrorCode();
    mOutcome.reported = mOutcome.reported || mCode != 0;
    if (mCode == 0 && mCountFailures() != before) {
      if (mOutcome.silent.empty()) {
        mOutcome.reportedBeforeSilence = mOutcome.reported;
        if (afterSilence) afterSilence();
      }
      mOutcome.silent.emplace_back(name);
    }
    return result;
  }

  void Execute(const std::string& statement, const host::StringArray& binds = {}) {
    Step(statement.substr(0, 40), [&] { return mDb.Call("SqlExecute", statement, binds); });
  }

  static int32_t BirthYear(int32_t row) { return 1900 + row * 37 % 100; }

  void Fill() {
    const std::string insert = std::string("INSERT INTO ") + kTable + " (" + kFields[0] + ", " +
                               kFields[1] + ", " + kFields[2] + ") VALUES (:1, :2, :3)";
    for (int32_t row = 0; row < kRowCount; ++row) {
      const std::string birthyear = std::to_string(BirthYear(row));
      ExecuteChanging(insert, {{Surname(row), birthyear, Chronicle(row, "")}},
                      {{row, StateOf(birthyear, Chronicle(row, ""))}});
      if ((row + 1) % kFlushStride == 0) Flush();
    }
  }

  using RowChanges = std::vector<std::pair<int32_t, RowState>>;

  // What the statement may do to each row is recorded before it runs, so that it is known also
  // when the host gives up in the call; it is certain once the statement reports no code.
  void ExecuteChanging(const std::string& statement, const host::StringArray& binds,
                       const RowChanges& changes) {
    for (const auto& [row, state] : changes) mOutcome.rows[Surname(row)].states.push_back(state);
    Execute(statement, binds);
    if (mCode != 0) return;
    for (const auto& change : changes) {
      RowHistory& history = mOutcome.rows[Surname(change.first)];
      history.certain = history.states.size() - 1;
    }
  }

  // Of the rows that the filter picks among those that the fill made and nothing deleted.
  RowChanges PickRows(const std::function<bool(int32_t)>& filter,
                      const std::function<RowState(int32_t)>& state) {
    RowChanges changes;
    for (int32_t row = 0; row < kRowCount; ++row) {
      const RowHistory& history = mOutcome.rows[Surname(row)];
      if (history.states.back() && filter(row)) changes.emplace_back(row, state(row));
    }
    return changes;
  }

  void Flush() {
    Step("Flush", [&] { return mDb.Call("Flush"); });
    if (mCode == 0) NoteStored();
  }

  // A flush or a close without a code stored every change that the life is certain of.
  void NoteStored() {
    if (!mCreated) return;
    mOutcome.flushed = true;
    for (auto& [surname, history] : mOutcome.rows) history.flushed = history.certain;
  }

  Object Table() {
    return Step("BaseObject", [&] { return mDb.Call("BaseObject", kTable); });
  }

  void AddFormula() {
    const Object table = Table();
    if (!table) return;
    Step("CreateVarCharField",
         [&] { return table.Call("CreateVarCharField", kStyled, 60, "", kFormula); });
  }

  void Index() {
    const Object table = Table();
    if (!table) return;
    const Object field = Step("Field", [&] { return table.Call("Field", kFields[0]); });
    if (!field) return;
    Step("Indexed", [&] {
      field.Set("Indexed", true);
      return Value();
    });
  }

  // With the keys that the changes left: the new one of a change that reported no code, the old
  // one of a change not tried, and either of a change that reported one. The files must not open
  // with any other.
  std::optional<std::string> OpenWithTheirKeys() {
    using Pair = std::array<bool, 2>;  // whether the data key and the structure key are new
    std::vector<Pair> pairs = {{true, true}, {true, false}, {false, true}, {false, false}};
    const auto theirs = [&](const Pair& pair) {
      for (const size_t key : {0, 1}) {
        const KeyChange change = mOutcome.keyChanges[key];
        if (change != KeyChange::Reported && pair[key] != (change == KeyChange::Made)) return false;
      }
      return true;
    };
    const auto others = std::stable_partition(pairs.begin(), pairs.end(), theirs);
    const Object db = mHost.New("KDataBase");
    for (auto pair = pairs.begin(); pair != pairs.end(); ++pair) {
      db.Call("SetEncryption", ((*pair)[0] ? kNewKeys : kOldKeys)[0]);
      db.Call("SetStructureEncryption", ((*pair)[1] ? kNewKeys : kOldKeys)[1]);
      if (db.Call("Open", Item("life"))) {
        EXPECT_TRUE(pair < others)
            << "the files open with the " << ((*pair)[0] ? "new" : "old") << " data key and the "
            << ((*pair)[1] ? "new" : "old") << " structure key";
        std::string contents = Describe(db);
        CheckRows(db);
        mOutcome.diagnosis = Diagnose(db);
        AddNewcomer(db);
        db.Call("Close");
        return contents;
      }
      const int32_t code = ErrorCode();
      EXPECT_NE(code, 0) << "a refused open leaves no code";
    }
    return std::nullopt;
  }

  void CheckRows(const Object& db) {
    FindWrongRows(mHost, db, kAlmanac, mOutcome.rows, mOutcome.wrongRows);
  }

  // A row added to the files that the life left must take no storage that an old row still names.
  void AddNewcomer(const Object& db) {
    const std::string surname = "Newcomer";
    const std::string insert = std::string("INSERT INTO ") + kTable + " (" + kFields[0] + ", " +
                               kFields[1] + ", " + kFields[2] + ") VALUES (:1, :2, :3)";
    db.Call("SqlExecute", insert, host::StringArray{{surname, "2000", Chronicle(kRowCount, "")}});
    RowHistory& history = mOutcome.rows[surname];
    history.states.push_back(StateOf("2000", Chronicle(kRowCount, "")));
    if (ErrorCode() == 0) history.flushed = history.certain = 1;
    CheckRows(db);
  }

  std::string Diagnose(const Object& db) const { return DiagnoseFirstLine(mHost, mFolder, db); }

  const host::Host& mHost;
  const TempFolder& mFolder;
  std::function<uint64_t()> mCountFailures;
  Storage mStorage;
  Object mDb;
  bool mCreated = false;
  int32_t mCode = 0;  // of the last step
  Outcome mOutcome;
};

// The host must be left with nothing of the plugin's.
void ShutDown(const host::Host& host) {
  host.Call("KorrindelShutDown");
  EXPECT_EQ(host::Host::CountLive(), host::LiveCounts{});
}

// What a life leaves when nothing fails, and what it does meanwhile.
struct Reference {
  Outcome outcome;
  std::array<uint64_t, 4> fileOperations{};  // by FileOperation
  uint64_t allocations = 0;
};

const Reference& GetReference() {
  static const Reference reference = [] {
    Reference made;
    {
      const TempFolder folder;
      const host::Host host(KORRINDEL_LIBRARY);
      Life life(host, folder, [] { return 0; });
      gAllocations = {.counting = true};
      life.Live();
      gAllocations.counting = false;
      made.allocations = gAllocations.count;
      ShutDown(host);
    }
    const TempFolder folder;
    FileFaults faults;
    const host::Host host(REALPluginMain);
    Life life(host, folder, [] { return 0; });
    life.Live();
    for (size_t operation = 0; operation < made.fileOperations.size(); ++operation) {
      made.fileOperations[operation] =
          faults.GetCount(static_cast<FileFaults::Operation>(operation));
    }
    made.outcome = life.Reopen();
    ShutDown(host);
    return made;
  }();
  return reference;
}

// The first line in which the two differ, or nothing.
std::string FirstDifference(std::string_view a, std::string_view b) {
  size_t line = 0;
  while (line < a.size() && line < b.size()) {
    const size_t end = a.find('\n', line);
    if (a.substr(line, end - line) != b.substr(line, end - line)) break;
    if (end == std::string_view::npos) return {};
    line = end + 1;
  }
  if (line >= a.size() && line >= b.size()) return {};
  return std::string(a.substr(line, 80)) + " | " + std::string(b.substr(line, 80));
}

// A failure met without a code must have cost nothing. On a full disk, a flush without a code
// must have lost nothing that it stored either.
void ExpectSound(const Outcome& outcome, bool isDiskFull = false) {
  const Outcome& reference = GetReference().outcome;
  EXPECT_EQ(outcome.wrongRows, std::vector<std::string>());
  if (isDiskFull) {
    if (outcome.flushed) {
      EXPECT_TRUE(outcome.contents) << "flushed files are refused";
    }
    if (outcome.contents) {
      EXPECT_EQ(outcome.diagnosis, "All right!");
    }
  }
  const std::string lost = !outcome.contents
                               ? "the files are refused"
                               : FirstDifference(*outcome.contents, *reference.contents);
  if (lost.empty()) {
    EXPECT_EQ(outcome.diagnosis, reference.diagnosis) << "the same contents diagnosed otherwise";
  }
  if (!outcome.reported) {
    EXPECT_EQ(lost, "") << "a life without codes lost data";
    EXPECT_EQ(FirstDifference(outcome.dump, reference.dump), "")
        << "a dump without a code is wrong";
  }
  // Calls that reported a code before may have cost what differs; the rows' histories judge those.
  if (outcome.reportedBeforeSilence) return;
  for (const std::string& call : outcome.silent) {
    EXPECT_EQ(lost, "") << call << " met the failure, reported nothing, and lost data";
  }
}

TEST(Failures, OfFileOperationsAreReported) {
  constexpr const char* kNames[] = {"read", "write", "resize", "sync"};
  const Reference& reference = GetReference();
  ASSERT_TRUE(reference.outcome.contents.has_value());
  ASSERT_FALSE(reference.outcome.reported);
  ASSERT_EQ(reference.outcome.diagnosis, "All right!");
  for (size_t operation = 0; operation < reference.fileOperations.size(); ++operation) {
    for (uint64_t n = 1; n <= reference.fileOperations[operation] && !HasFailure();
         n += kFileStride) {
      SCOPED_TRACE(testing::Message() << kNames[operation] << ' ' << n);
      const TempFolder folder;
      FileFaults faults;
      const host::Host host(REALPluginMain);
      faults.FailOnce(static_cast<FileFaults::Operation>(operation), n);
      Life life(host, folder, [&] { return faults.GetFailureCount(); });
      life.Live();
      EXPECT_EQ(faults.GetFailureCount(), 1u);
      faults.Heal();
      ExpectSound(life.Reopen());
      ShutDown(host);
    }
  }
}

// The size of the largest file that a life without failures leaves.
uint64_t GetLargestFileSize(Storage storage) {
  const TempFolder folder;
  FileFaults faults;
  const host::Host host(REALPluginMain);
  Life life(
      host, folder, [] { return 0; }, storage);
  life.Live();
  uint64_t largest = 0;
  for (const std::string& name : folder.List()) {
    if (name != "dump") largest = std::max(largest, platform::GetFileSize(folder.PathOf(name)));
  }
  EXPECT_FALSE(life.Reopen().reported);
  ShutDown(host);
  return largest;
}

// Calls body(limit) with `count` limits of a file's size, spread evenly below `largest`.
template <class Body>
void ForEachSizeLimit(int32_t mode, uint64_t largest, uint64_t count, Body body) {
  for (uint64_t step = 1; step <= count && !testing::Test::HasFailure(); ++step) {
    const uint64_t limit = largest * step / (count + 1);
    SCOPED_TRACE(testing::Message()
                 << "mode " << mode << ", files up to " << limit << " of " << largest << " bytes");
    body(limit);
  }
}

TEST(Failures, OfAFullDiskDamageNothing) {
  constexpr uint64_t kLimitCount = 24;
  ASSERT_TRUE(GetReference().outcome.contents.has_value());
  for (const int32_t mode : {kOneFile, kFourFiles}) {
    const Storage storage{mode, kSmallSegments};
    const uint64_t largest = GetLargestFileSize(storage);
    ForEachSizeLimit(mode, largest, kLimitCount, [&](uint64_t limit) {
      const TempFolder folder;
      FileFaults faults;
      const host::Host host(REALPluginMain);
      faults.LimitFileSize(limit);
      Life life(
          host, folder, [&] { return faults.GetFailureCount(); }, storage);
      // Given room again, the rest of the life shows what the failure that a call kept to itself
      // cost: nothing, in the files that the close stores.
      life.afterSilence = [&] { faults.Heal(); };
      life.Live();
      EXPECT_GT(faults.GetFailureCount(), 0u);
      faults.Heal();
      ExpectSound(life.Reopen(), true);
      ShutDown(host);
    });
  }
}

// A writer on a full disk that goes on after its first failure, as a user retrying would: it fills
// a table of a unique key, an indexed VarChar and a Text of small blocks, with a flush now and
// then; before each flush it replaces some texts, deletes rows in the middle and cuts the table's
// tail; at last it changes the indexed values and compacts. On the files that it leaves, given room
// again, every row that a flush stored is there, every later one whole or not at all; new rows take
// nothing that an old one names and are found through the index, also in the next open; DIAGNOSE
// finds nothing wrong; and every row can be deleted.
class FullDiskWriter {
 public:
  static constexpr int32_t kRows = 400;
  static constexpr int32_t kStride = 100;  // rows between the flushes
  static constexpr TableOfRows kTable{"t", {"k", "v", "x"}, 1};
  static constexpr char kCreateTable[] =
      "CREATE TABLE t (k Long UNIQUE, v VarChar(300) INDEXED, x Text(128))";

  FullDiskWriter(const host::Host& host, const TempFolder& folder) : mHost(host), mFolder(folder) {}

  // Whether the database holds the table, which then has every one of its fields.
  static bool HoldsTable(const Object& db) {
    const Object table = db.Call("BaseObject", kTable.name);
    if (!table) return false;
    for (const char* field : kTable.fields) {
      EXPECT_TRUE(Object(table.Call("Field", field))) << "the field " << field;
    }
    return true;
  }

  void Live(int32_t mode) {
    mHost.Call("KorrindelInit", 1);  // the smallest cache
    const Object db = mHost.New("KDataBase");
    if (!db.Call("Create", Item(), mode, kSmallSegments) || ErrorCode(mHost) != 0) return;
    mCreated = true;
    CreateTable(db);
    if (mCode != 0) {
      db.Call("Close");
      return;
    }
    for (int32_t k = 0; k < kRows; ++k) {
      Change(db, "INSERT INTO t (k, v, x) VALUES (:1, :2, :3)",
             {{std::to_string(k), Short(k, ""), Long(k, 0)}},
             {{k, StateOf(Short(k, ""), Long(k, 0))}});
      if ((k + 1) % kStride != 0) continue;
      ReplaceAndDelete(db, k, (k + 1) / kStride);
      Flush(db);
    }
    for (int32_t k = 0; k < kRows; k += 10) {
      const RowState held = Held(k);
      if (!held) continue;
      Change(db, "UPDATE t SET v = :1 WHERE k = " + std::to_string(k), {{Short(k, "u")}},
             {{k, StateOf(Short(k, "u"), TextOf(*held))}});
    }
    Execute(db, "COMPACT");
    db.Call("Close");
  }

  // With room again: twice opened, given new rows and checked, and at last emptied.
  void Reopen() {
    for (int32_t open = 0; open < 2; ++open) {
      SCOPED_TRACE(testing::Message() << "open " << open + 1);
      const Object db = mHost.New("KDataBase");
      ASSERT_TRUE(db.Call("Open", Item())) << "code " << ErrorCode(mHost);
      // A table that could not be made is not there at all, and can be made now.
      if (!HoldsTable(db)) {
        EXPECT_TRUE(mRows.empty()) << "the table with its rows is gone";
        CreateTable(db);
        EXPECT_EQ(mCode, 0) << "CREATE TABLE";
      }
      std::vector<std::string> wrongRows;
      FindWrongRows(mHost, db, kTable, mRows, wrongRows);
      EXPECT_EQ(wrongRows, std::vector<std::string>());
      EXPECT_EQ(DiagnoseFirstLine(mHost, mFolder, db), "All right!");
      for (int32_t k = kRows + open * 10; k < kRows + open * 10 + 10; ++k) {
        const std::string v = Short(k, "new");
        db.Call("SqlExecute", std::string("INSERT INTO t (k, v, x) VALUES (:1, :2, :3)"),
                host::StringArray{{std::to_string(k), v, Long(k, 0)}});
        EXPECT_EQ(ErrorCode(mHost), 0) << "INSERT of " << k;
        RowHistory& history = mRows[Key(k)];
        history.states.push_back(StateOf(v, Long(k, 0)));
        history.flushed = history.certain = 1;
      }
      wrongRows.clear();
      FindWrongRows(mHost, db, kTable, mRows, wrongRows);
      EXPECT_EQ(wrongRows, std::vector<std::string>()) << "after the new rows";
      EXPECT_EQ(DiagnoseFirstLine(mHost, mFolder, db), "All right!") << "after the new rows";
      if (open == 1) {
        db.Call("SqlExecute", std::string("DELETE FROM t"), host::StringArray{});
        EXPECT_EQ(ErrorCode(mHost), 0) << "DELETE";
        const Object cursor = db.Call("SqlSelect", std::string("SELECT k FROM t"));
        EXPECT_EQ(cursor ? cursor.Get("RecordCount").AsInteger() : -1, 0) << "rows left";
        EXPECT_EQ(DiagnoseFirstLine(mHost, mFolder, db), "All right!") << "after the deletion";
      }
      db.Call("Close");
      EXPECT_EQ(ErrorCode(mHost), 0) << "Close";
    }
  }

  bool HasCreated() const { return mCreated; }

 private:
  using RowChanges = std::vector<std::pair<int32_t, RowState>>;

  static std::string Key(int32_t k) { return std::to_string(k); }
  // Of lengths from 150 to 270 bytes, each its own.
  static std::string Short(int32_t k, std::string_view suffix) {
    std::string value = "Wren " + std::to_string(k) + " ";
    value.resize(150 + k % 5 * 30, static_cast<char>('a' + k % 26));
    return value + std::string(suffix);
  }
  // Of several blocks; of more in an odd version, and of two in an even one after the first.
  static std::string Long(int32_t k, int32_t version) {
    std::string text = "Larch " + std::to_string(k) + "/" + std::to_string(version) + ":";
    const size_t length = version % 2 == 1 ? 700 + 150 * version : version == 0 ? 700 : 200;
    while (text.size() < length) {
      text += " and " + std::to_string(text.size() * (k + 1));
    }
    return text;
  }
  // The two values of a row's state.
  static std::string VarCharOf(const std::string& state) {
    return state.substr(0, state.find('|'));
  }
  static std::string TextOf(const std::string& state) { return state.substr(state.find('|') + 1); }

  Object Item() const { return host::FolderItem(mFolder.PathOf("writer")); }

  void CreateTable(const Object& db) { Execute(db, kCreateTable); }

  void Execute(const Object& db, const std::string& statement,
               const host::StringArray& binds = {}) {
    db.Call("SqlExecute", statement, binds);
    mCode = ErrorCode(mHost);
  }

  // What the statement may do is recorded before it runs; it is certain once it reports no code.
  void Change(const Object& db, const std::string& statement, const host::StringArray& binds,
              const RowChanges& changes) {
    for (const auto& [k, state] : changes) mRows[Key(k)].states.push_back(state);
    Execute(db, statement, binds);
    if (mCode != 0) return;
    for (const auto& change : changes) {
      RowHistory& history = mRows[Key(change.first)];
      history.certain = history.states.size() - 1;
    }
  }

  // The state of the row when the files hold it for certain, or none. Only such a row is updated,
  // so that what an update makes is known.
  RowState Held(int32_t k) {
    const RowHistory& history = mRows[Key(k)];
    return history.certain + 1 == history.states.size() ? history.states.back() : RowState();
  }

  // Before the flush after row `last`, the `batch`-th: gives new texts to rows of this batch and of
  // the one before, which a flush stored, and deletes a row of each and the batch's highest rows.
  void ReplaceAndDelete(const Object& db, int32_t last, int32_t batch) {
    for (const int32_t k : {last - 150, last - 130, last - 70, last - 40, last - 10}) {
      const RowState held = k >= 0 ? Held(k) : RowState();
      if (!held) continue;
      Change(db, "UPDATE t SET x = :1 WHERE k = " + std::to_string(k), {{Long(k, batch)}},
             {{k, StateOf(VarCharOf(*held), Long(k, batch))}});
    }
    for (const int32_t k : {last - 120, last - 55}) {
      if (k < 0 || !mRows[Key(k)].states.back()) continue;
      Change(db, "DELETE FROM t WHERE k = " + std::to_string(k), {}, {{k, RowState()}});
    }
    RowChanges highest;
    for (int32_t k = last - 2; k <= last; ++k) highest.emplace_back(k, RowState());
    Change(db, "DELETE FROM t WHERE k >= " + std::to_string(last - 2), {}, highest);
  }

  void Flush(const Object& db) {
    db.Call("Flush");
    if (ErrorCode(mHost) != 0) return;
    for (auto& [key, history] : mRows) history.flushed = history.certain;
  }

  const host::Host& mHost;
  const TempFolder& mFolder;
  Rows mRows;
  int32_t mCode = 0;
  bool mCreated = false;
};

TEST(Failures, OfAFullDiskLeaveNoRowHalfThere) {
#ifdef __SANITIZE_ADDRESS__
  constexpr uint64_t kLimitCount = 4;
#else
  constexpr uint64_t kLimitCount = 120;
#endif
  for (const int32_t mode : {kOneFile, kFourFiles}) {
    uint64_t largest = 0;
    {
      const TempFolder folder;
      const host::Host host(REALPluginMain);
      FullDiskWriter writer(host, folder);
      writer.Live(mode);
      for (const std::string& name : folder.List()) {
        largest = std::max(largest, platform::GetFileSize(folder.PathOf(name)));
      }
      ShutDown(host);
    }
    ForEachSizeLimit(mode, largest, kLimitCount, [&](uint64_t limit) {
      const TempFolder folder;
      FileFaults faults;
      const host::Host host(REALPluginMain);
      FullDiskWriter writer(host, folder);
      faults.LimitFileSize(limit);
      writer.Live(mode);
      EXPECT_GT(faults.GetFailureCount(), 0u);
      faults.Heal();
      if (writer.HasCreated()) writer.Reopen();
      ShutDown(host);
    });
  }
}

// A record that a deletion freed, taken again by a row that meets the full disk: the files that
// the failure leaves hold the old row, the new one or neither, never the old key with the new
// texts, and a query finds what a scan finds. At the first limit the bitmap without the deleted
// records is stored, the cut of the table's tail waits behind files that could not be written, and
// the new row's VarChar reaches the disk but not its record.
TEST(Failures, OfAFullDiskGiveATakenRecordNoValueOfTheOldRow) {
  struct Case {
    int32_t mode;
    int32_t segmentSize;
    uint64_t limit;
  };
  constexpr Case kCases[] = {{kOneFile, 1024, 92000},
                             {5, 4096, 144000},
                             {5, 4096, 148000},
                             {kOneFile, 4096, 168000},
                             {kOneFile, 4096, 172000}};
  constexpr TableOfRows kTaken{"t", {"k", "v", "x"}, 0};
  const auto bytes = [](size_t count, char c) { return std::string(count, c); };
  for (const Case& one : kCases) {
    SCOPED_TRACE(testing::Message() << "mode " << one.mode << ", segments of " << one.segmentSize
                                    << ", files up to " << one.limit << " bytes");
    const TempFolder folder;
    const auto item = [&] { return host::FolderItem(folder.PathOf("taken")); };
    FileFaults faults;
    const host::Host host(REALPluginMain);
    host.Call("KorrindelInit", 1024 * 1024);
    Rows rows;
    {
      const Object db = host.New("KDataBase");
      ASSERT_TRUE(db.Call("Create", item(), one.mode, one.segmentSize));
      const auto execute = [&](const std::string& statement, const host::StringArray& binds) {
        db.Call("SqlExecute", statement, binds);
        return ErrorCode(host);
      };
      ASSERT_EQ(execute("CREATE TABLE t (k Long UNIQUE, v VarChar(300) INDEXED, x Text(512), "
                        "b BLOB(256), p Picture(1024), d Double)",
                        {}),
                0);
      db.Call("Flush");
      faults.LimitFileSize(one.limit);
      const auto insert = [&](int32_t k, const std::string& v, size_t blob) {
        const std::string x = bytes(503, static_cast<char>('p' + k));
        RowHistory& history = rows[std::to_string(k)];
        history.states.push_back(StateOf(v, x));
        if (execute("INSERT INTO t (k, v, x, b, p, d) VALUES (:1, :2, :3, :4, :5, 0.5)",
                    {{std::to_string(k), v, x, bytes(blob, 'b'), bytes(3005, 'q')}}) == 0) {
          history.certain = history.states.size() - 1;
        }
      };
      insert(0, "v0-" + bytes(91, 'a'), 1203);
      execute("UPDATE t SET b = :1 WHERE k = 0", {{bytes(103, 'b')}});
      insert(1, "v1-" + bytes(91, 'a'), 1203);
      insert(2, "v2-" + bytes(91, 'a'), 1203);
      for (const int32_t k : {0, 1, 2}) rows[std::to_string(k)].states.emplace_back();
      execute("DELETE FROM t WHERE k >= 0", {});
      insert(3, "v3-" + bytes(57, 'c'), 5003);
      insert(12, "v12-" + bytes(57, 'c'), 5003);
      db.Call("Close");
    }
    EXPECT_GT(faults.GetFailureCount(), 0u);
    faults.Heal();
    {
      const Object db = host.New("KDataBase");
      ASSERT_TRUE(db.Call("Open", item())) << "code " << ErrorCode(host);
      std::vector<std::string> wrongRows;
      FindWrongRows(host, db, kTaken, rows, wrongRows);
      EXPECT_EQ(wrongRows, std::vector<std::string>());
      EXPECT_EQ(DiagnoseFirstLine(host, folder, db), "All right!");
      db.Call("Close");
    }
    ShutDown(host);
  }
}

// A table that CREATE TABLE could not make is not there at all: given room again, the files hold
// no table, or one with all of its columns, which takes a row. The disk fills at every segment of
// what the statement stores, and each of its writes fails in turn.
class TableMaker {
 public:
  TableMaker(int32_t mode, FileFaults& faults) : mMode(mode), mFaults(faults) {}

  // The size of the largest file after the database and after the table is made, and how many
  // writes the statement makes.
  struct Measures {
    uint64_t before = 0;
    uint64_t after = 0;
    uint64_t writes = 0;
  };
  Measures Measure() {
    Measures measures;
    Make(
        [&] {
          measures = {GetLargestSize(), 0, mFaults.GetCount(FileFaults::Operation::Write)};
        },
        [&] {
          measures.after = GetLargestSize();
          measures.writes = mFaults.GetCount(FileFaults::Operation::Write) - measures.writes;
        });
    ShutDown(mHost);
    return measures;
  }

  // Makes the table after `prepare`, then opens the files again with room.
  void MakeAndCheck(const std::function<void()>& prepare) {
    Make(prepare, [] {});
    mFaults.Heal();
    Check();
    ShutDown(mHost);
  }

 private:
  void Check() const {
    const Object db = mHost.New("KDataBase");
    ASSERT_TRUE(db.Call("Open", Item())) << "code " << ErrorCode(mHost);
    if (!FullDiskWriter::HoldsTable(db)) {
      db.Call("SqlExecute", std::string(FullDiskWriter::kCreateTable), host::StringArray{});
      EXPECT_EQ(ErrorCode(mHost), 0) << "CREATE TABLE with room";
    }
    db.Call("SqlExecute", std::string("INSERT INTO t (k, v, x) VALUES (1, 'a', 'b')"),
            host::StringArray{});
    EXPECT_EQ(ErrorCode(mHost), 0) << "INSERT";
    EXPECT_EQ(DiagnoseFirstLine(mHost, mFolder, db), "All right!");
    db.Call("Close");
  }

  template <class Before, class After>
  void Make(Before before, After after) {
    mHost.Call("KorrindelInit", 1);
    const Object db = mHost.New("KDataBase");
    ASSERT_TRUE(db.Call("Create", Item(), mMode, kSmallSegments));
    db.Call("Flush");
    before();
    db.Call("SqlExecute", std::string(FullDiskWriter::kCreateTable), host::StringArray{});
    db.Call("Flush");
    after();
    db.Call("Close");
  }

  uint64_t GetLargestSize() const {
    uint64_t largest = 0;
    for (const std::string& name : mFolder.List()) {
      largest = std::max(largest, platform::GetFileSize(mFolder.PathOf(name)));
    }
    return largest;
  }

  Object Item() const { return host::FolderItem(mFolder.PathOf("maker")); }

  const int32_t mMode;
  FileFaults& mFaults;
  const TempFolder mFolder;
  const host::Host mHost{REALPluginMain};
};

TEST(Failures, OfCreateTableLeaveNoTableOrAWholeOne) {
  for (const int32_t mode : {kOneFile, kFourFiles}) {
    FileFaults faults;
    const TableMaker::Measures measures = TableMaker(mode, faults).Measure();
    ASSERT_GT(measures.after, measures.before);
    for (uint64_t limit = measures.before; limit < measures.after && !HasFailure();
         limit += kSmallSegments) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", files up to " << limit << " bytes");
      TableMaker(mode, faults).MakeAndCheck([&] { faults.LimitFileSize(limit); });
    }
    for (uint64_t n = 1; n <= measures.writes && !HasFailure(); n += kFileStride) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", write " << n);
      TableMaker(mode, faults).MakeAndCheck([&] {
        faults.FailOnce(FileFaults::Operation::Write, n);
      });
    }
  }
}

TEST(Failures, OfAllocationsAreReported) {
  const Reference& reference = GetReference();
  for (uint64_t n = 1; n <= reference.allocations && !HasFailure();
       n += 1 + n / kAllocationStride) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    const TempFolder folder;
    const host::Host host(KORRINDEL_LIBRARY);
    Life life(host, folder, [] { return gAllocations.failures; });
    gAllocations = {.counting = true, .failAt = n};
    life.Live();
    gAllocations.counting = false;
    EXPECT_EQ(gAllocations.failures, 1u);
    ExpectSound(life.Reopen());
    ShutDown(host);
  }
}

// All bytes of the files in the folder, but one.
std::string ReadFiles(const TempFolder& folder, std::string_view except = {}) {
  std::string bytes;
  for (const std::string& name : folder.List()) {
    if (name != except) bytes += ReadFileText(folder.PathOf(name));
  }
  return bytes;
}

// The first secret that is in the bytes, or nothing.
std::string FindSecret(std::string_view bytes) {
  std::vector<std::string_view> secrets = {kTable,  "Marlowe", "Tamarisk",
                                           kStyled, kFormula,  "Wychwood"};
  for (const auto& pair : {kOldKeys, kNewKeys}) secrets.insert(secrets.end(), pair, pair + 2);
  secrets.insert(secrets.end(), std::begin(kFields), std::end(kFields));
  for (const std::string_view secret : secrets) {
    if (bytes.find(secret) != std::string_view::npos) return std::string(secret);
  }
  return {};
}

TEST(Secrets, AreNotInTheFilesOrInTheTrace) {
  const TempFolder folder;
  const host::Host host(KORRINDEL_LIBRARY);
  Life life(host, folder, [] { return 0; });
  life.traceLevel = 2;
  testing::internal::CaptureStderr();
  life.Live();
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("DataBase_ChangeEncryption"), std::string::npos);
  EXPECT_EQ(FindSecret(trace), "");
  ASSERT_FALSE(life.Reopen().reported);
  // Dumps are clear text.
  EXPECT_EQ(FindSecret(ReadFiles(folder, "dump")), "");
  EXPECT_EQ(FindSecret(ReadFileText(folder.PathOf("dump"))), kTable);

  {
    const Object db = host.New("KDataBase");
    db.Call("SetEncryption", kNewKeys[0]);
    db.Call("SetStructureEncryption", kNewKeys[1]);
    ASSERT_TRUE(db.Call("Open", host::FolderItem(folder.PathOf("life"))));
    // Grouping copies the values into a temporary table.
    const Object cursor =
        db.Call("SqlSelect", std::string("SELECT ") + kFields[0] + ", COUNT(*) FROM " + kTable +
                                 " GROUP BY " + kFields[0]);
    EXPECT_GT(cursor.Get("RecordCount").AsInteger(), 0);
    db.Call("Flush");
    EXPECT_EQ(FindSecret(ReadFiles(folder, "dump")), "");
  }
  {
    // A read-only database keeps a new index in a temporary file.
    const TempFolder temporaries;
    const char* const setting = getenv("TMPDIR");
    const std::optional<std::string> previous =
        setting ? std::optional<std::string>(setting) : std::nullopt;
    setenv("TMPDIR", temporaries.GetPath().c_str(), 1);
    for (const std::string& name : folder.List()) MakeReadOnly(folder.PathOf(name));
    const Object db = host.New("KDataBase");
    db.Call("SetEncryption", kNewKeys[0]);
    db.Call("SetStructureEncryption", kNewKeys[1]);
    ASSERT_TRUE(db.Call("Open", host::FolderItem(folder.PathOf("life"))));
    db.Call("BaseObject", kTable)->Call("Field", kFields[2])->Set("Indexed", true);
    EXPECT_EQ(db.Get("ErrNumber"), 0);
    EXPECT_EQ(temporaries.List().size(), 1u);
    EXPECT_EQ(FindSecret(ReadFiles(temporaries)), "");
    previous ? setenv("TMPDIR", previous->c_str(), 1) : unsetenv("TMPDIR");
  }
  ShutDown(host);
}

}  // namespace
}  // namespace korrindel::test
