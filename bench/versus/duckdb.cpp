/*
 * Runs the workloads on DuckDB through the table of C functions that FindLibrary gives. Rows go in
 * through an Appender, while statements go through Query or are prepared once for a key. Either
 * way a Result owns what the library filled in, walks it chunk by chunk, and adds each value to
 * the Answer by the type of its column. Failures become exceptions. Open has to come before
 * whatever needs the connection, and Create calls it first.
 */
#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/versus/contender.h"
#include "bench/versus/duckdb_library.h"

namespace korrindel::bench {
namespace {

using duckdb::Handle;
using duckdb::Index;
using duckdb::Library;
using duckdb::State;
using duckdb::Type;

const Library& GetLibrary() {
  const Library* library = duckdb::FindLibrary();
  if (!library) throw std::runtime_error(duckdb::GetMissingReason());
  return *library;
}

// The failure text may be null, as it is where the step offers no message of its own; then only
// the step is named.
void CheckState(State state, const char* failure, const char* step) {
  if (state == State::Success) return;
  throw std::runtime_error(std::string("DuckDB, ") + step + ": " + (failure ? failure : "failed"));
}

// A query's result, read a chunk at a time.
class Result {
 public:
  // The result is freed in the destructor, so a copy would free it twice.
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result(const Library& library, State state, duckdb::Result result)
      : mLibrary(library), mResult(result) {
    // A constructor that throws gets no destructor call, so the result is freed here. Its message
    // belongs to it and is copied first.
    if (state != State::Success) {
      const std::string failure = mLibrary.resultError(&mResult);
      mLibrary.destroyResult(&mResult);
      throw std::runtime_error("DuckDB: " + failure);
    }
  }
  ~Result() { mLibrary.destroyResult(&mResult); }

  void Read(Answer& answer, Rows rows) {
    std::vector<Type> types;
    for (Index column = 0; column < mLibrary.columnCount(&mResult); ++column)
      types.push_back(mLibrary.columnType(&mResult, column));
    while (Handle chunk = mLibrary.fetchChunk(mResult)) {
      const bool done = ReadChunk(chunk, types, answer, rows);
      // Freed before the next fetch, and before an early return too, since the loop's condition
      // overwrites the handle.
      mLibrary.destroyChunk(&chunk);
      if (done) return;
    }
  }

 private:
  struct Column {
    Type type;
    const void* values;
    const uint64_t* validity;
  };

  // Returns whether the rows that were asked for have all been read.
  bool ReadChunk(Handle chunk, const std::vector<Type>& types, Answer& answer, Rows rows) const {
    // The pointers are fetched once for the whole chunk instead of for each value. They point into
    // the chunk and are of no use after destroyChunk.
    std::vector<Column> columns;
    for (Index column = 0; column < types.size(); ++column) {
      const Handle vector = mLibrary.chunkVector(chunk, column);
      columns.push_back(
          {types[column], mLibrary.vectorData(vector), mLibrary.vectorValidity(vector)});
    }
    const Index size = mLibrary.chunkSize(chunk);
    for (Index row = 0; row < size; ++row) {
      for (const Column& column : columns) ReadValue(column, row, answer);
      answer.EndRow();
      // An empty chunk never gets here, so Rows::First goes on to the next chunk until it has
      // found a row.
      if (rows == Rows::First) return true;
    }
    return false;
  }

  static void ReadValue(const Column& column, Index row, Answer& answer) {
    // One bit for each row, 64 to a word, and a set bit means that there is a value. Row 70 is bit
    // 6 of word 1. The value slot of a NULL row is not read.
    if (column.validity && !(column.validity[row / 64] >> (row % 64) & 1)) return answer.AddNull();
    switch (column.type) {
      case Type::Integer:
        return answer.Add(static_cast<const int32_t*>(column.values)[row]);
      case Type::BigInt:
        return answer.Add(static_cast<const int64_t*>(column.values)[row]);
      case Type::Double:
        return answer.AddDouble(static_cast<const double*>(column.values)[row]);
      case Type::HugeInt: {
        const duckdb::HugeInt number = static_cast<const duckdb::HugeInt*>(column.values)[row];
        const auto lower = static_cast<int64_t>(number.lower);
        // The number fits 64 bits only if the upper half merely repeats the sign of the lower. For
        // -5 the lower half reads as -5 and the upper is -1, which passes. For 2 to the power of
        // 63 the lower half reads as negative but the upper is 0, so it throws and no wrong number
        // gets into the answer.
        if (number.upper != (lower < 0 ? -1 : 0))
          throw std::runtime_error("DuckDB gave a number beyond 64 bits");
        return answer.Add(lower);
      }
      case Type::VarChar:
      case Type::Blob: {
        const duckdb::Text& text = static_cast<const duckdb::Text*>(column.values)[row];
        const bool inlined = text.length <= sizeof text.inlined;
        // A view into the chunk, without a copy; the answer hashes it before the chunk is freed.
        return answer.Add(
            std::string_view(inlined ? text.inlined : text.pointer.bytes, text.length));
      }
    }
    throw std::runtime_error("DuckDB gave a column of type " +
                             std::to_string(static_cast<int32_t>(column.type)) +
                             ", which the bench does not read");
  }

  const Library& mLibrary;
  duckdb::Result mResult;
};

// Adds the rows of one table.
class Appender {
 public:
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  Appender(const Library& library, Handle connection, const char* table) : mLibrary(library) {
    const State state = mLibrary.appenderCreate(connection, nullptr, table, &mAppender);
    CheckState(state, mLibrary.appenderError(mAppender), "opening an appender");
  }
  ~Appender() { mLibrary.appenderDestroy(&mAppender); }

  void Add(int32_t number) { Check(mLibrary.appendInt32(mAppender, number)); }
  void Add(std::string_view text) {
    Check(mLibrary.appendVarCharLength(mAppender, text.data(), text.size()));
  }
  void AddBlob(std::string_view bytes) {
    Check(mLibrary.appendBlob(mAppender, bytes.data(), bytes.size()));
  }
  void AddNull() { Check(mLibrary.appendNull(mAppender)); }
  void EndRow() { Check(mLibrary.appenderEndRow(mAppender)); }
  // Throws where the destructor could not.
  void Close() {
    // Destroying also flushes the rows that are left, so an error in them may first show here. The
    // appender is gone by then and cannot be asked for its message. The null handle keeps the
    // destructor from destroying it again.
    const State state = mLibrary.appenderDestroy(&mAppender);
    mAppender = nullptr;
    CheckState(state, nullptr, "closing an appender");
  }

 private:
  void Check(State state) const {
    CheckState(state, mLibrary.appenderError(mAppender), "appending");
  }

  const Library& mLibrary;
  Handle mAppender = nullptr;
};

// DuckDB's memory is its own to manage: the bench leaves its limit as it comes, and sets only the
// number of its threads.
class DuckDb final : public Contender {
 public:
  DuckDb(const DuckDb&) = delete;
  DuckDb& operator=(const DuckDb&) = delete;
  explicit DuckDb(int32_t threads) : mLibrary(GetLibrary()), mThreads(threads) {}
  ~DuckDb() override {
    // From the inside out: statements belong to the connection, and the connection to the
    // database. The null checks cover an Open that failed or was never called.
    for (auto& [text, statement] : mPrepared) mLibrary.destroyPrepare(&statement);
    if (mConnection) mLibrary.disconnect(&mConnection);
    if (mDataBase) mLibrary.close(&mDataBase);
  }

  void Create(const std::string& path, Declaring items) override {
    Open(path);
    const char* notNull = items == Declaring::ByHost ? " NOT NULL" : "";
    Execute("CREATE TABLE items (id INTEGER" + std::string(notNull) + ", team INTEGER" + notNull +
            ", amount INTEGER" + notNull + ", name VARCHAR" + notNull +
            "); CREATE TABLE teams (id INTEGER NOT NULL, region INTEGER NOT NULL);"
            "CREATE TABLE files (data BLOB NOT NULL)");
  }

  void Open(const std::string& path) override {
    // A handle is stored as soon as it is made, so if connecting throws, the destructor still
    // closes the database.
    CheckState(mLibrary.open(path.c_str(), &mDataBase), nullptr, "opening");
    CheckState(mLibrary.connect(mDataBase, &mConnection), nullptr, "connecting");
    Execute("SET threads = " + std::to_string(mThreads));
  }

  void Begin() override { Execute("BEGIN TRANSACTION"); }
  // CHECKPOINT brings the log into the database file. It comes after COMMIT because DuckDB refuses
  // it within a transaction that has changes of its own.
  void Commit() override { Execute("COMMIT; CHECKPOINT"); }

  void AddItems(const DataSet& data, Nulls nulls) override {
    Appender items(mLibrary, mConnection, "items");
    for (const Item& item : data.GetItems()) {
      items.Add(item.id);
      if (item.HasNulls(nulls)) {
        // An appender takes values in the order of the table's columns, so a NULL is appended for
        // team, amount and name in turn; the id stays.
        for (int32_t column = 0; column < 3; ++column) items.AddNull();
      } else {
        items.Add(item.team);
        items.Add(item.amount);
        items.Add(item.GetName());
      }
      items.EndRow();
    }
    // Without this, a failure in the last flush would be lost in the destructor, and the load
    // would seem to have worked.
    items.Close();
  }

  void AddTeams(const DataSet& data) override {
    Appender teams(mLibrary, mConnection, "teams");
    for (int32_t team = 1; team <= data.GetTeamCount(); ++team) {
      teams.Add(team);
      teams.Add(DataSet::GetRegionOf(team));
      teams.EndRow();
    }
    teams.Close();
  }

  void AddFiles(const DataSet& data) override {
    Appender files(mLibrary, mConnection, "files");
    for (int32_t file = 0; file < data.GetFileCount(); ++file) {
      files.AddBlob(data.GetFile(file));
      files.EndRow();
    }
    files.Close();
  }

  void ImportItems(const std::string& textPath) override {
    // C++ turns the escape into a real tab before DuckDB sees the statement. The columns come in
    // the order in which WriteItemsAsText writes them.
    Execute("COPY items FROM '" + textPath + "' (DELIMITER '\t', HEADER false)");
  }

  void CreateIndex(const std::string& table, const std::string& column,
                   Uniqueness uniqueness) override {
    Execute(MakeCreateIndex(table, column, uniqueness));
  }

  void Analyze() override { Execute("ANALYZE"); }

  void Execute(const std::string& statement) override { Query(statement); }

  void Select(const std::string& query, Answer& answer, Rows rows) override {
    Query(query).Read(answer, rows);
  }

  // Prepared once, and then bound to each key.
  void SelectByKey(const std::string& query, int32_t key, Answer& answer) override {
    auto prepared = mPrepared.find(query);
    // The text of the query is the key, so only the first call for a text pays for preparing it.
    // The map owns the handle until the destructor.
    if (prepared == mPrepared.end()) prepared = mPrepared.emplace(query, Prepare(query)).first;
    Handle statement = prepared->second;
    CheckState(mLibrary.bindInt32(statement, 1, key), mLibrary.prepareError(statement), "binding");
    duckdb::Result result{};
    const State state = mLibrary.executePrepared(statement, &result);
    // From here the temporary owns the result and frees it, also when reading throws; the local
    // struct is only a shallow copy.
    Result(mLibrary, state, result).Read(answer, Rows::All);
  }

  std::string ScanOf(const std::string& table) const override { return table; }

  std::string MakePattern(const std::string& letters) const override { return "%" + letters + "%"; }

 private:
  Result Query(const std::string& text) {
    duckdb::Result result{};
    const State state = mLibrary.query(mConnection, text.c_str(), &result);
    // Built directly in the caller's place, which is what lets a type without copy or move be
    // returned.
    return {mLibrary, state, result};
  }

  Handle Prepare(const std::string& text) {
    Handle statement = nullptr;
    const State state = mLibrary.prepare(mConnection, text.c_str(), &statement);
    if (state != State::Success) {
      // DuckDB wants a statement destroyed even when preparing it failed. The message lives in the
      // statement, so it is copied first.
      const std::string failure = mLibrary.prepareError(statement);
      mLibrary.destroyPrepare(&statement);
      throw std::runtime_error("DuckDB: " + failure);
    }
    return statement;
  }

  const Library& mLibrary;
  const int32_t mThreads;
  Handle mDataBase = nullptr;
  Handle mConnection = nullptr;
  std::map<std::string, Handle> mPrepared;
};

}  // namespace

std::unique_ptr<Contender> MakeDuckDbOnOneThread(int32_t) { return std::make_unique<DuckDb>(1); }

std::unique_ptr<Contender> MakeDuckDbOnAllThreads(int32_t) {
  return std::make_unique<DuckDb>(GetDuckDbThreadCount());
}

int32_t GetDuckDbThreadCount() {
  // The standard lets hardware_concurrency return 0 when the number is unknown.
  return static_cast<int32_t>(std::max(1U, std::thread::hardware_concurrency()));
}

std::optional<std::string> GetDuckDbVersion() {
  const Library* library = duckdb::FindLibrary();
  if (!library) return std::nullopt;
  return library->libraryVersion();
}

std::string GetDuckDbMissingReason() { return duckdb::GetMissingReason(); }

}  // namespace korrindel::bench
