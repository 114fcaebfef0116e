/*
 * Puts SQLite's C API behind the Contender interface, so that the shared workloads can drive it. A
 * connection comes from Create or Open, and the filling methods then step one compiled INSERT for
 * each row, best between Begin and Commit, as each row would otherwise be a transaction of its
 * own. Results travel from ReadRows through ReadColumn into the caller's Answer, value by value.
 * Statuses that pass through Check turn into exceptions with the connection's last message.
 */
#include <sqlite3.h>

#include <charconv>
#include <fstream>
#include <map>
#include <stdexcept>

#include "bench/versus/contender.h"

namespace korrindel::bench {
namespace {

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

constexpr const char* kInsertItem = "INSERT INTO items VALUES (?, ?, ?, ?)";

// Takes a number and the tab behind it off the front of a line.
int32_t TakeNumber(std::string_view& line) {
  int32_t number = 0;
  // Parsing stops at the first character that is no digit, which has to be the tab: "7\t12\tx"
  // gives 7 and leaves "12\tx".
  const char* tab = std::from_chars(line.begin(), line.end(), number).ptr;
  line = {tab + 1, line.end()};
  return number;
}

void ReadColumn(sqlite3_value* value, Answer& answer) {
  if (sqlite3_value_type(value) == SQLITE_NULL) {
    answer.AddNull();
  } else if (sqlite3_value_type(value) == SQLITE_INTEGER) {
    answer.Add(static_cast<int64_t>(sqlite3_value_int64(value)));
  } else if (sqlite3_value_type(value) == SQLITE_FLOAT) {
    answer.AddDouble(sqlite3_value_double(value));
  } else {
    // Asking for a text as a BLOB saves the copy that would give it a terminator.
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
    // The length is asked after the pointer, the order in which SQLite keeps both valid. An empty
    // BLOB comes as a null pointer with length 0, which a string_view allows.
    answer.Add(std::string_view(bytes, sqlite3_value_bytes(value)));
  }
}

class Sqlite final : public Contender {
 public:
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;
  explicit Sqlite(int32_t cacheSize) : mCacheSize(cacheSize) {
    // Settings of the whole library, which it accepts only before it is initialized, as the first
    // sqlite3_open does; hence their place in the constructor. Without its mutexes, the library
    // must stay on one thread, and sqlite3_value functions may then read what sqlite3_column_value
    // returns.
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  }
  ~Sqlite() override {
    // Statements go first: sqlite3_close refuses a connection that still has some, and the map
    // itself would be destroyed only after this body.
    mPrepared.clear();
    sqlite3_close(mDataBase);
  }

  // The way of declaring is ignored, as SQLite has only CREATE TABLE.
  void Create(const std::string& path, Declaring) override {
    Open(path);
    Execute(
        "CREATE TABLE items (id INTEGER, team INTEGER, amount INTEGER, name TEXT);"
        "CREATE TABLE teams (id INTEGER, region INTEGER);"
        "CREATE TABLE files (data BLOB)");
  }

  void Open(const std::string& path) override {
    Check(sqlite3_open(path.c_str(), &mDataBase));
    // A negative cache_size counts KiB, not pages: 1,048,576 bytes become -1024. With the journal
    // off there is no rollback.
    Execute(
        "PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = OFF; PRAGMA synchronous = NORMAL;"
        "PRAGMA secure_delete = OFF; PRAGMA cache_size = -" +
        std::to_string(mCacheSize / 1024));
  }

  void Begin() override { Execute("BEGIN"); }
  void Commit() override { Execute("COMMIT"); }

  void AddItems(const DataSet& data, Nulls nulls) override {
    const Statement insert = Prepare(kInsertItem);
    for (const Item& item : data.GetItems()) {
      if (!item.HasNulls(nulls)) {
        InsertItem(insert, {item.id, item.team, item.amount}, item.GetName());
        continue;
      }
      sqlite3_bind_int(insert.get(), 1, item.id);
      // Bindings outlive sqlite3_reset, so without these NULLs the row would repeat the team,
      // amount and name of the item before it.
      for (int parameter = 2; parameter <= 4; ++parameter)
        sqlite3_bind_null(insert.get(), parameter);
      Run(insert);
    }
  }

  void AddTeams(const DataSet& data) override {
    const Statement insert = Prepare("INSERT INTO teams VALUES (?, ?)");
    for (int32_t team = 1; team <= data.GetTeamCount(); ++team) {
      sqlite3_bind_int(insert.get(), 1, team);
      sqlite3_bind_int(insert.get(), 2, DataSet::GetRegionOf(team));
      Run(insert);
    }
  }

  void AddFiles(const DataSet& data) override {
    const Statement insert = Prepare("INSERT INTO files VALUES (?)");
    for (int32_t file = 0; file < data.GetFileCount(); ++file) {
      const std::string_view contents = data.GetFile(file);
      // SQLITE_STATIC saves a copy of the contents, which must therefore stay in place until Run
      // has stepped the statement.
      sqlite3_bind_blob64(insert.get(), 1, contents.data(), contents.size(), SQLITE_STATIC);
      Run(insert);
    }
  }

  // The library has no import. This one knows the columns and trusts the file.
  void ImportItems(const std::string& textPath) override {
    const Statement insert = Prepare(kInsertItem);
    std::ifstream file(textPath);
    for (std::string line; std::getline(file, line);) {
      std::string_view rest = line;
      // A braced list is evaluated from left to right, so the calls take id, team and amount in
      // the order of the line, and `rest` is left with the name.
      const std::array numbers = {TakeNumber(rest), TakeNumber(rest), TakeNumber(rest)};
      InsertItem(insert, numbers, rest);
    }
  }

  void CreateIndex(const std::string& table, const std::string& column,
                   Uniqueness uniqueness) override {
    Execute(MakeCreateIndex(table, column, uniqueness));
  }

  void Analyze() override { Execute("ANALYZE"); }

  void Execute(const std::string& statement) override {
    Check(sqlite3_exec(mDataBase, statement.c_str(), nullptr, nullptr, nullptr));
  }

  void Select(const std::string& query, Answer& answer, Rows rows) override {
    const Statement select = Prepare(query);
    ReadRows(select.get(), answer, rows);
  }

  // Prepared once, and then bound to each key: the fastest way that the library offers.
  void SelectByKey(const std::string& query, int32_t key, Answer& answer) override {
    auto prepared = mPrepared.find(query);
    // The text of the query is the key, so a query is compiled at its first use only.
    if (prepared == mPrepared.end()) prepared = mPrepared.emplace(query, Prepare(query)).first;
    sqlite3_stmt* const select = prepared->second.get();
    sqlite3_bind_int(select, 1, key);
    ReadRows(select, answer, Rows::All);
    // A statement that has been stepped takes no new binding until it is reset.
    sqlite3_reset(select);
  }

  // Where an index covers the grouped or the summed column, the planner walks it, and reads every
  // row through the index: slower than reading the table in its own order.
  std::string ScanOf(const std::string& table) const override { return table + " NOT INDEXED"; }

  std::string MakePattern(const std::string& letters) const override { return "%" + letters + "%"; }

 private:
  // ROW and DONE are how a step succeeds, so they pass, and the status is handed back for ReadRows
  // to tell them apart.
  int Check(int status) const {
    if (status == SQLITE_OK || status == SQLITE_ROW || status == SQLITE_DONE) return status;
    throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(mDataBase));
  }

  void ReadRows(sqlite3_stmt* select, Answer& answer, Rows rows) const {
    const int columnCount = sqlite3_column_count(select);
    while (Check(sqlite3_step(select)) == SQLITE_ROW) {
      for (int column = 0; column < columnCount; ++column)
        ReadColumn(sqlite3_column_value(select, column), answer);
      answer.EndRow();
      // Leaves the statement in the middle of its run; its owner then finalizes or resets it.
      if (rows == Rows::First) break;
    }
  }

  Statement Prepare(const std::string& text) const {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(mDataBase, text.c_str(), -1, &statement, nullptr));
    return {statement, sqlite3_finalize};
  }

  void Run(const Statement& statement) const {
    Check(sqlite3_step(statement.get()));
    sqlite3_reset(statement.get());
  }

  void InsertItem(const Statement& insert, const std::array<int32_t, 3>& numbers,
                  std::string_view name) const {
    int parameter = 0;
    for (const int32_t number : numbers) sqlite3_bind_int(insert.get(), ++parameter, number);
    // The length is passed because a view has no terminator. The name is not copied, and has to
    // last only until Run returns.
    sqlite3_bind_text(insert.get(), ++parameter, name.data(), static_cast<int>(name.size()),
                      SQLITE_STATIC);
    Run(insert);
  }

  const int32_t mCacheSize;
  sqlite3* mDataBase = nullptr;
  std::map<std::string, Statement> mPrepared;
};

}  // namespace

std::unique_ptr<Contender> MakeSqlite(int32_t cacheSize) {
  return std::make_unique<Sqlite>(cacheSize);
}

std::string GetSqliteVersion() { return sqlite3_libversion(); }

}  // namespace korrindel::bench
