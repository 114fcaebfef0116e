// INSERT, UPDATE and DELETE. Except for INSERT ... VALUES they work through a cursor, so a
// condition is exactly the WHERE clause of a query. Of the statement only names and that condition
// enter the query's text; a value never does.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "api/base_object.h"
#include "api/command/statement.h"
#include "api/cursor.h"
#include "api/data_base.h"
#include "engine/base_object.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {
namespace {

using enum KRN_Error;
using Names = std::vector<std::string_view>;
using Condition = std::optional<std::string_view>;

// ---- The cursor of a statement

// A query has no escape for the bracket, and would read a line break as a blank.
std::string Bracket(std::string_view name) {
  if (name.find_first_of("]\r\n") != std::string_view::npos) throw xKRN_Exception(SyntaxError);
  return '[' + std::string(name) + ']';
}

// A cursor with exactly these columns. Behind its table's name, none can pass for a keyword.
APX_Handle<APX_Cursor> SelectColumns(APX_DataBase& database, std::string_view tableName,
                                     const Names& columns, Condition condition) {
  const std::string table = Bracket(tableName);
  std::string query = "SELECT ";
  for (const std::string_view column : columns) query += table + '.' + Bracket(column) + ' ';
  query += "FROM " + table;
  if (condition) query.append(" WHERE ").append(*condition);
  return database.SqlSelect(query);
}

// `index` counts from 0.
KRN_BaseField& GetColumn(const APX_Cursor& cursor, size_t index) {
  return *cursor.GetField(static_cast<uint32_t>(index + 1))->GetKernelField();
}

// Only the end of the text means every record, lest a misspelt WHERE be taken for it.
Condition ReadCondition(APX_SqlReader& reader) {
  if (reader.IsAtEnd()) return std::nullopt;
  reader.ExpectKeyword("where", ExpectedWhere);
  return reader.GetRest();
}

// ---- INSERT

// One for each value, as far as there are fields or columns.
std::vector<KRN_BaseField*> FindFieldsToFill(const APX_BaseObject& table, const Names& columns,
                                             size_t valueCount) {
  const size_t available = columns.empty() ? table.GetFieldCount() : columns.size();
  std::vector<KRN_BaseField*> fields(std::min(available, valueCount));
  for (uint32_t i = 0; i < fields.size(); ++i) {
    const APX_Field* field =
        columns.empty() ? table.GetField(i + 1) : &APX_RequireField(table, columns[i]);
    if (!field || !field->IsBound()) throw xKRN_Exception(SqlFieldNotFound);
    fields[i] = field->GetKernelField();
  }
  return fields;
}

void InsertValues(APX_Statement& statement, std::string_view tableName, const Names& columns) {
  APX_SqlReader& reader = statement.reader;
  std::vector<APX_Value> values;
  reader.Expect('(', ExpectedLeftParenthesis);
  reader.ReadList([&] { values.push_back(reader.ScanValue(/*unclosed=*/ExpectedComma)); });

  APX_BaseObject& table = APX_RequireTable(statement.database, tableName);
  const std::vector<KRN_BaseField*> fields = FindFieldsToFill(table, columns, values.size());
  KRN_ScopeExit discard([&] { table.GetEngineTable()->DiscardEdits(); });
  table.SetBlank();
  for (size_t i = 0; i < fields.size(); ++i) values[i].WriteTo(*fields[i]);
  table.AddRecord();
  discard.Disarm();
  statement.count = 1;
}

void InsertSelect(APX_Statement& statement, std::string_view tableName, const Names& columns) {
  const APX_Handle source = statement.database.SqlSelect(statement.reader.GetRest());
  if (columns.empty() || columns.size() != source->GetFieldCount()) {
    throw xKRN_Exception(MissingFieldValues);
  }
  const APX_Handle added = SelectColumns(statement.database, tableName, columns, "RecID = 0");
  for (bool found = source->FirstRecord(); found; found = source->NextRecord()) {
    added->SetBlank();
    for (size_t i = 0; i < columns.size(); ++i) {
      GetColumn(*added, i).SetFromField(GetColumn(*source, i));
    }
    added->AddRecord();
  }
  statement.count = added->GetRecordCount();
}

// ---- DELETE

std::vector<RecID> ListRecords(APX_Cursor& cursor) {
  const APX_Field& column = *cursor.GetField(1);
  std::vector<RecID> records;
  records.reserve(cursor.GetRecordCount());
  for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) {
    records.push_back(column.GetRecID());
  }
  return records;
}

}  // namespace

// Programs know a missing INTO or SET by the code of a missing parenthesis.
void APX_SqlInsert(APX_Statement& statement) {
  APX_SqlReader& reader = statement.reader;
  reader.ExpectKeyword("into", ExpectedLeftParenthesis);
  const std::string_view table = statement.ReadTableName();
  Names columns;
  if (reader.Skip('(')) {
    reader.ReadList([&] { columns.push_back(reader.ExpectName(SqlFieldNotFound)); });
  }

  if (reader.MatchKeyword("select")) return InsertSelect(statement, table, columns);
  reader.ExpectKeyword("values", ExpectedValues);
  InsertValues(statement, table, columns);
}

void APX_SqlUpdate(APX_Statement& statement) {
  APX_SqlReader& reader = statement.reader;
  const std::string_view table =
      reader.ExpectName(ExpectedLeftParenthesis, APX_SqlReader::kMaxTableNameLength);
  reader.ExpectKeyword("set", ExpectedLeftParenthesis);
  // Every assignment is whole, lest a forgotten value blank a column.
  Names columns;
  std::vector<APX_Value> values;
  do {
    if (reader.GetRest().empty()) throw xKRN_Exception(ExpectedEquals);
    columns.push_back(reader.ExpectName(SqlFieldNotFound));
    reader.Expect('=', ExpectedEquals);
    values.push_back(reader.ExpectValue(/*unclosed=*/SyntaxError, /*missing=*/ExpectedEquals));
  } while (reader.Skip(','));

  const APX_Handle cursor =
      SelectColumns(statement.database, table, columns, ReadCondition(reader));
  const uint32_t rows = cursor->GetRecordCount();
  if (rows == 0) {
    statement.count = 0;
    return;
  }
  for (size_t i = 0; i < values.size(); ++i) values[i].WriteTo(GetColumn(*cursor, i));
  statement.count = cursor->UpdateAllRecords() ? rows : 0;
}

void APX_SqlDelete(APX_Statement& statement) {
  statement.reader.ExpectKeyword("from", ExpectedFrom);
  const std::string_view name = statement.ReadTableName();
  const APX_Handle cursor =
      SelectColumns(statement.database, name, {"RecID"}, ReadCondition(statement.reader));

  // A link or a lock may keep a record, and a cascade may take it before its turn. So what counts
  // is what is gone afterwards, even after a failure.
  const APX_BaseObject& table = *cursor->GetField(1)->GetOwner();
  const std::vector<RecID> selected = ListRecords(*cursor);
  KRN_ScopeExit countDeleted([&] {
    const auto isGone = [&](RecID record) { return !table.RecordExists(record); };
    statement.count = static_cast<uint32_t>(std::ranges::count_if(selected, isGone));
  });
  if (!selected.empty()) cursor->DeleteAllRecords();
  countDeleted.RunNow();
}

}  // namespace korrindel
