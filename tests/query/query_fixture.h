// Running queries, and asking SQLite the same:
//
//   TestQueries db;
//   AddRows(db.AddTable("t", {{"a", Long}, {"b", VarChar, Nullable}}), {{"1", "x"}, {"2", kNull}});
//   SqliteOracle oracle;
//   oracle.Load(db["t"]);
//   const std::string sql = "SELECT b FROM t WHERE a > 1";
//   EXPECT_EQ(db.Select(sql), oracle.Select(sql));

#pragma once

#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "query/cursor/cursor.h"
#include "tests/engine/engine_fixture.h"

struct sqlite3;

namespace korrindel::test {

// A database whose method fields compile.
class TestQueries : public TestEngine {
 public:
  explicit TestQueries(const EngineOptions& options = {});

  // An executed cursor. Raises the query's error.
  std::unique_ptr<ENG_Cursor> Open(std::string_view sql);
  Rows Select(std::string_view sql);
  // The code that parsing and executing end with.
  KRN_Error ErrorOf(std::string_view sql);
};

std::vector<std::string> FieldNames(const ENG_I_Table& table);
// The cells of the current row, and of all rows; the last one is then current.
Row ReadRow(const ENG_I_Table& table);
Rows ReadRows(ENG_I_Table& table);

// For comparing results as multisets.
Rows Sorted(Rows rows);

// One of `range` values of the field's type, as a cell: a small number, which may be negative or
// have a fraction where the type allows, or a word of the letters a to c. Never null.
std::string RandomValue(const KRN_BaseField& field, std::mt19937& random, uint32_t range);
// Adds `count` records of such values, with a fifth of the Nullable ones null, and then deletes
// about a tenth of the records. A Unique field gets the record's number.
void AddRandomRows(ENG_BaseObject& table, std::mt19937& random, uint32_t count, uint32_t range);

// A database in memory.
class SqliteOracle {
 public:
  SqliteOracle();

  // Makes or replaces a table of that name with all fields and records, and a column RecID that is
  // the rowid. Booleans become 0 and 1; what is no number becomes the text of its cell.
  void Load(ENG_BaseObject& table);

  // Runs any one statement. Real numbers are written as a Double field writes them. Throws
  // std::runtime_error with SQLite's message.
  Rows Select(const std::string& sql, const Row& parameters = {});

 private:
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> mConnection;
};

}  // namespace korrindel::test
