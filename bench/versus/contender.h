// What the workloads ask of a database engine. Each side does it in the fastest way that its own
// interface offers.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bench/versus/answer.h"
#include "bench/versus/data_set.h"

namespace korrindel::bench {

enum class Uniqueness { Repeats, Unique };
enum class Rows { All, First };
// How the table of items is declared: through the host, whose fields are not Nullable, or by
// CREATE TABLE, whose columns are.
enum class Declaring { ByHost, BySql };

// Failures throw.
class Contender {
 public:
  virtual ~Contender() = default;

  // Makes a database with the data set's tables, empty and without indexes.
  virtual void Create(const std::string& path, Declaring items) = 0;
  virtual void Open(const std::string& path) = 0;

  // Every change lies between these two. Commit returns when the disk has it.
  virtual void Begin() = 0;
  virtual void Commit() = 0;

  virtual void AddItems(const DataSet& data, Nulls nulls = Nulls::None) = 0;
  virtual void AddTeams(const DataSet& data) = 0;
  virtual void AddFiles(const DataSet& data) = 0;
  virtual void ImportItems(const std::string& textPath) = 0;
  virtual void CreateIndex(const std::string& table, const std::string& column,
                           Uniqueness uniqueness) = 0;
  // Lets the query planner study the data, if there is one that does.
  virtual void Analyze() = 0;

  virtual void Execute(const std::string& statement) = 0;
  // Reads every column of those rows.
  virtual void Select(const std::string& query, Answer& answer, Rows rows = Rows::All) = 0;
  // The same for a query with one `?`, which stands for the key.
  virtual void SelectByKey(const std::string& query, int32_t key, Answer& answer) = 0;
  // How a query names a table that it wants read from end to end, as the engine reads it fastest.
  virtual std::string ScanOf(const std::string& table) const = 0;
  // The pattern with which LIKE finds the letters anywhere in a value.
  virtual std::string MakePattern(const std::string& letters) const = 0;
};

// For the engines that make an index by SQL.
inline std::string MakeCreateIndex(const std::string& table, const std::string& column,
                                   Uniqueness uniqueness) {
  return (uniqueness == Uniqueness::Unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + table +
         "_" + column + " ON " + table + " (" + column + ")";
}

using ContenderMaker = std::unique_ptr<Contender> (*)(int32_t cacheSize);

// The real library, through the stand-in host.
std::unique_ptr<Contender> MakeKorrindel(int32_t cacheSize);
std::unique_ptr<Contender> MakeSqlite(int32_t cacheSize);

std::string GetSqliteVersion();

// DuckDB, where scripts/setup has installed it, with its threads set to one or to all the
// machine's.
std::unique_ptr<Contender> MakeDuckDbOnOneThread(int32_t cacheSize);
std::unique_ptr<Contender> MakeDuckDbOnAllThreads(int32_t cacheSize);
int32_t GetDuckDbThreadCount();
// Nothing where DuckDB is missing, and then the reason says why.
std::optional<std::string> GetDuckDbVersion();
std::string GetDuckDbMissingReason();

}  // namespace korrindel::bench
