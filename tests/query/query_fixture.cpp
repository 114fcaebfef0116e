/*
 * Runs SQL on the engine and on an in-memory SQLite, and brings both results to rows of text
 * cells, with kNull for null, so that a test can compare them directly. A typical test fills a
 * table through AddRandomRows, copies it with SqliteOracle::Load and then sends the same query to
 * both sides. Load goes through the table's own records, so it moves the table's current record.
 */
#include "tests/query/query_fixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "kernel/text/number_text.h"
#include "sql/formula/method_compiler.h"

namespace korrindel::test {
namespace {

using enum KRN_FieldType;

bool IsOneOf(KRN_FieldType type, std::initializer_list<KRN_FieldType> types) {
  return std::ranges::find(types, type) != types.end();
}

// Select binds parameters as text, so the column's affinity decides what SQLite stores: under
// INTEGER the cell "12" becomes the number 12 and sorts after 9, while under TEXT it would sort
// before it.
std::string GetAffinity(KRN_FieldType type) {
  if (type == Float || type == Double) return "REAL";
  const bool isText = KRN_IsStringKind(type) || KRN_IsBinaryKind(type) || KRN_IsBlobKind(type) ||
                      KRN_IsDateTimeKind(type);
  return isText ? "TEXT" : "INTEGER";
}

std::string ReadCell(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
      return kNull;
    case SQLITE_FLOAT:
      return std::string(KRN_FormatDouble(sqlite3_column_double(statement, column)));
    default:
      // The text has to be fetched before its size, because sqlite3_column_bytes then counts the
      // converted text. Taking the size explicitly keeps zero bytes inside a cell.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return {text, text + sqlite3_column_bytes(statement, column)};
  }
}

}  // namespace

TestQueries::TestQueries(const EngineOptions& options) : TestEngine(options) {
  ENG_RegisterFormulaCompiler();
}

std::unique_ptr<ENG_Cursor> TestQueries::Open(std::string_view sql) {
  auto cursor = std::make_unique<ENG_Cursor>(**this);
  cursor->SetSQL(sql);
  const KRN_Error error = cursor->Execute();
  if (error == KRN_Error::None) return cursor;
  throw xKRN_Exception(error, std::to_string(static_cast<int>(error)) + ": " + std::string(sql));
}

// The temporary cursor lives until the end of the full expression, by which time ReadRows has
// copied the cells.
Rows TestQueries::Select(std::string_view sql) { return ReadRows(*Open(sql)); }

KRN_Error TestQueries::ErrorOf(std::string_view sql) {
  ENG_Cursor cursor(**this);
  cursor.SetSQL(sql);
  return cursor.Execute();
}

std::vector<std::string> FieldNames(const ENG_I_Table& table) {
  std::vector<std::string> names(table.GetFieldCount());
  for (size_t i = 0; i < names.size(); ++i) names[i] = table.GetField(i + 1)->GetName();
  return names;
}

Row ReadRow(const ENG_I_Table& table) {
  Row row(table.GetFieldCount());
  for (size_t i = 0; i < row.size(); ++i) row[i] = GetCell(*table.GetField(i + 1));
  return row;
}

Rows ReadRows(ENG_I_Table& table) {
  Rows rows;
  for (bool more = table.FirstRecord(); more; more = table.NextRecord()) {
    rows.push_back(ReadRow(table));
  }
  return rows;
}

Rows Sorted(Rows rows) {
  std::ranges::sort(rows);
  return rows;
}

std::string RandomValue(const KRN_BaseField& field, std::mt19937& random, uint32_t range) {
  const KRN_FieldType type = field.GetType();
  const int number = static_cast<int>(random() % range);
  // Shifts about a third of the values below zero: a range of 10 gives -3 to 6, and as a real
  // number -0.75 to 1.5 in quarters, which binary holds exactly. The range must not be 0.
  const int centred = number - static_cast<int>(range / 3);
  if (type == Boolean) return std::to_string(number % 2);
  if (type == Float || type == Double) return std::string(KRN_FormatDouble(centred / 4.0));
  if (IsOneOf(type, {Short, Medium, Long, LLong})) return std::to_string(centred);
  if (GetAffinity(type) == "INTEGER") return std::to_string(number);

  std::string word;
  // Counts in base 3 with the digits 1 to 3, lowest first, so different numbers give different
  // words and none is empty: 0 gives "a", 3 gives "aa" and 5 gives "ca".
  for (int rest = number + 1; rest > 0; rest = (rest - 1) / 3) word += "abc"[(rest - 1) % 3];
  return word;
}

void AddRandomRows(ENG_BaseObject& table, std::mt19937& random, uint32_t count, uint32_t range) {
  std::vector<RecID> doomed;
  // Foretells the number of the next new record, which relies on AddRow taking the lowest free
  // one. Unique fields and the list of doomed records both use it.
  RecID record = 1;
  for (uint32_t i = 0; i < count; ++i) {
    while (table.GetTable().RecordExists(record)) ++record;
    Row row;
    for (const KRN_BaseField* field : table.GetFields(ENG_FieldKind::Stored)) {
      if (field->IsUnique()) {
        row.push_back(std::to_string(record));
      } else {
        const bool isNull = field->IsNullable() && random() % 5 == 0;
        row.push_back(isNull ? kNull : RandomValue(*field, random, range));
      }
    }
    AddRow(table, row);
    if (random() % 10 == 0) doomed.push_back(record);
  }
  // Deleting only after the loop keeps freed numbers from being taken again by later rows, which
  // would put a wrong record on the list.
  table.DeleteRecords(KRN_ArraySet(std::move(doomed)));
}

SqliteOracle::SqliteOracle() : mConnection(nullptr, sqlite3_close) {
  sqlite3* connection = nullptr;
  const int status = sqlite3_open(":memory:", &connection);
  // SQLite can hand out a connection even when opening fails, so it gets its owner before the
  // status is checked.
  mConnection.reset(connection);
  if (status != SQLITE_OK) throw std::runtime_error(sqlite3_errstr(status));
}

void SqliteOracle::Load(ENG_BaseObject& table) {
  const std::string name = "[" + std::string(table.GetName()) + "]";
  std::string columns;
  std::string places;
  for (const KRN_BaseField* field : table.GetFieldList()) {
    // Every entry ends with a comma because RecID closes the list: a Long a and a VarChar b give
    // "[a] INTEGER, [b] TEXT, RecID INTEGER PRIMARY KEY".
    columns += "[" + field->GetName() + "] " + GetAffinity(field->GetType()) + ", ";
    places += "?, ";
  }
  Select("DROP TABLE IF EXISTS " + name);
  Select("CREATE TABLE " + name + " (" + columns + "RecID INTEGER PRIMARY KEY)");
  for (bool more = table.FirstRecord(); more; more = table.NextRecord()) {
    Row row = ReadRow(table);
    row.push_back(std::to_string(table.GetCurrentRecord()));
    Select("INSERT INTO " + name + " VALUES (" + places + "?)", row);
  }
}

Rows SqliteOracle::Select(const std::string& sql, const Row& parameters) {
  const auto check = [&](bool succeeded) {
    if (!succeeded) throw std::runtime_error(sqlite3_errmsg(mConnection.get()) + (": " + sql));
  };
  sqlite3_stmt* statement = nullptr;
  check(sqlite3_prepare_v2(mConnection.get(), sql.c_str(), -1, &statement, nullptr) == SQLITE_OK);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(statement, sqlite3_finalize);
  for (int i = 0; const std::string& cell : parameters) {
    // A null pointer binds NULL, while an empty cell still has a valid pointer and binds empty
    // text. SQLITE_STATIC makes no copy, which is enough since the parameters outlive the
    // statement.
    const char* text = cell == kNull ? nullptr : cell.data();
    check(sqlite3_bind_text(statement, ++i, text, cell.size(), SQLITE_STATIC) == SQLITE_OK);
  }

  Rows rows;
  int status = SQLITE_OK;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    Row& row = rows.emplace_back(sqlite3_column_count(statement));
    for (size_t i = 0; i < row.size(); ++i) row[i] = ReadCell(statement, static_cast<int>(i));
  }
  check(status == SQLITE_DONE);
  return rows;
}

}  // namespace korrindel::test
