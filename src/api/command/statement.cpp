/*
 * Finds the handler for a statement by its first word and runs it on a reader that already stands
 * behind that word. Whether the database is open and may be written is checked here, before the
 * handler starts. The functions below the dispatcher turn names into tables and fields for the
 * handlers, and throw instead of returning null.
 */
#include "api/command/statement.h"

#include "api/base_object.h"
#include "api/data_base.h"

namespace korrindel {
namespace {

enum class Access { Reads, Writes };

struct Command {
  std::string_view keyword;
  void (*run)(APX_Statement&);
  // A command marked Reads also runs on a read-only database.
  Access access;  // to the records and the schema
};

constexpr Command kCommands[] = {
    {"insert", APX_SqlInsert, Access::Writes},
    {"update", APX_SqlUpdate, Access::Writes},
    {"delete", APX_SqlDelete, Access::Writes},
    {"create", APX_SqlCreateTable, Access::Writes},
    {"alter", APX_SqlAlterTable, Access::Writes},
    {"drop", APX_SqlDropTable, Access::Writes},
    {"convert", APX_SqlConvertRdbLink, Access::Writes},
    {"reindex", APX_SqlReindex, Access::Reads},
    {"compact", APX_SqlCompact, Access::Reads},
    {"defragment", APX_SqlDefragment, Access::Reads},
    {"diagnose", APX_SqlDiagnose, Access::Reads},
};

}  // namespace

void APX_DataBase::SqlExecute(std::string_view statement, uint32_t& count, APX_BindList binds) {
  // The count is bound by reference, so what a handler stores reaches the caller even if the
  // handler then throws.
  APX_Statement run{*this, {statement, binds}, count};
  for (const Command& command : kCommands) {
    // A keyword that does not match leaves the reader where it was, ready for the next try.
    if (!run.reader.SkipKeyword(command.keyword)) continue;
    if (!IsOpen()) throw xKRN_DatabaseIsNotOpened();
    if (command.access == Access::Writes && IsReadOnly()) {
      throw xKRN_Exception(KRN_Error::CannotBeUpdated);
    }
    return command.run(run);
  }
  // A misspelt statement must not pass for one that had nothing to do. SELECT is SqlSelect's.
  if (!run.reader.IsAtEnd() && !run.reader.HoldsOnlyComments()) {
    throw xKRN_Exception(KRN_Error::SyntaxError);
  }
}

// ---- Tables and fields by name

APX_BaseObject& APX_RequireTable(const APX_DataBase& database, std::string_view name) {
  APX_BaseObject* table = database.FindBaseObject(name);
  if (!table || !table->IsBound()) throw xKRN_Exception(KRN_Error::SqlTableNotFound);
  return *table;
}

APX_Field& APX_RequireField(const APX_BaseObject& table, std::string_view name) {
  APX_Field* field = table.FindField(name);
  if (!field || !field->IsBound()) throw xKRN_Exception(KRN_Error::SqlFieldNotFound);
  return *field;
}

// Does not look the table up, because CREATE TABLE reads the name of one that must not exist yet.
std::string_view APX_Statement::ReadTableName() {
  return reader.ExpectName(KRN_Error::SqlTableNotFound, APX_SqlReader::kMaxTableNameLength);
}

APX_BaseObject& APX_Statement::ReadTable() {
  return APX_RequireTable(database, reader.ExpectName(KRN_Error::SqlTableNotFound));
}

APX_Field& APX_Statement::ReadQualifiedField() {
  const APX_BaseObject& table = ReadTable();
  reader.Expect('.', KRN_Error::ExpectedDot);
  return APX_RequireField(table, reader.ExpectNameAfterDot());
}

}  // namespace korrindel
