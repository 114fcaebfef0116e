// The statements of the command language, which docs/sql.md describes.
//
// Each reads all that it needs of its text before it changes anything, so one that is not
// understood changes nothing. Beyond that there is no undo.

#pragma once

#include <cstdint>
#include <string_view>

#include "api/command/sql_reader.h"

namespace korrindel {

class APX_BaseObject;
class APX_DataBase;
class APX_Field;

// One run of a statement, on an open database that is writable if the statement needs that.
struct APX_Statement {
  // The name of a table whose records or fields are to change. Raises SqlTableNotFound for none.
  std::string_view ReadTableName();
  // These two read "table" and "table.field", and look them up.
  APX_BaseObject& ReadTable();
  APX_Field& ReadQualifiedField();

  APX_DataBase& database;
  APX_SqlReader reader;  // starts behind the first word
  uint32_t& count;       // of the records that were inserted, updated or deleted
};

// The stored user table, or stored field, of that name; what is only declared does not count.
// They raise SqlTableNotFound and SqlFieldNotFound.
APX_BaseObject& APX_RequireTable(const APX_DataBase& database, std::string_view name);
APX_Field& APX_RequireField(const APX_BaseObject& table, std::string_view name);

// ---- record_statements.cpp

void APX_SqlInsert(APX_Statement& statement);
void APX_SqlUpdate(APX_Statement& statement);
void APX_SqlDelete(APX_Statement& statement);

// ---- schema_statements.cpp

void APX_SqlCreateTable(APX_Statement& statement);
void APX_SqlAlterTable(APX_Statement& statement);
void APX_SqlDropTable(APX_Statement& statement);
void APX_SqlConvertRdbLink(APX_Statement& statement);

// ---- maintenance_statements.cpp

void APX_SqlReindex(APX_Statement& statement);
void APX_SqlCompact(APX_Statement& statement);
void APX_SqlDefragment(APX_Statement& statement);
void APX_SqlDiagnose(APX_Statement& statement);

}  // namespace korrindel
