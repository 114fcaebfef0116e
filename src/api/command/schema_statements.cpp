// CREATE TABLE, ALTER TABLE, DROP TABLE and CONVERT RDBLINK.

#include <set>
#include <string>
#include <vector>

#include "api/base_object.h"
#include "api/command/column_definition.h"
#include "api/command/statement.h"
#include "api/data_base.h"
#include "kernel/base/scope_exit.h"
#include "kernel/text/ascii.h"

namespace korrindel {
namespace {

using enum KRN_Error;

std::string_view ReadTableClause(APX_Statement& statement) {
  statement.reader.ExpectKeyword("table", ExpectedTable);
  return statement.ReadTableName();
}

// The set starts out holding "recid", so a column of that name counts as a duplicate. Names go in
// as lower case: after "Name", inserting "NAME" fails and raises FieldNameNotUnique. It throws at
// the first bad column, so it has to run before the table is created.
void CheckColumnsOfNewTable(const std::vector<APX_FieldInfo>& columns) {
  std::set<std::string> names = {"recid"};
  for (const APX_FieldInfo& column : columns) {
    APX_SqlCheckColumnLength(column);
    if (!names.insert(KRN_ToLower(column.name)).second) throw xKRN_Exception(FieldNameNotUnique);
  }
}

void DropColumn(APX_BaseObject& table, std::string_view name) {
  APX_Field& field = APX_RequireField(table, name);
  // The lookup can also find a field that is not the table's own, and such a field is refused with
  // the same error as an unknown name.
  if (!table.IsOwnField(field)) throw xKRN_Exception(SqlFieldNotFound);
  table.DeleteField(&field);
}

// "field", or "table.field" with the holder's name.
APX_ObjectPtr& ReadPointer(APX_SqlReader& reader, const APX_BaseObject& holder) {
  // Whether this is the name of a table or of a field shows only by the dot that may follow it.
  std::string_view name = reader.ExpectName(SqlTableNotFound);
  if (reader.Skip('.')) {
    const APX_BaseObject* table = holder.GetDataBase().FindBaseObject(name);
    name = reader.ExpectNameAfterDot();
    // An unknown table gives null, which differs from the holder too, so both cases end in this
    // one error.
    if (table != &holder) throw xKRN_Exception(SqlTableNotFound);
  }
  auto* pointer = APX_RequireField(holder, name).As<APX_ObjectPtr>();
  if (!pointer) throw xKRN_Exception(WrongFieldType);
  return *pointer;
}

}  // namespace

void APX_SqlCreateTable(APX_Statement& statement) {
  APX_SqlReader& reader = statement.reader;
  const std::string_view name = ReadTableClause(statement);
  std::vector<APX_FieldInfo> columns;
  reader.Expect('(', ExpectedLeftParenthesis);
  reader.ReadList([&] { columns.push_back(APX_SqlParseColumnDef(reader)); });

  // The engine knows the stored names, but not those that are only declared.
  if (statement.database.FindBaseObject(name)) throw xKRN_Exception(BaseObjectError);
  CheckColumnsOfNewTable(columns);
  APX_BaseObject& table = *statement.database.CreateBaseObject(name);
  // A table without all of its columns would refuse every row that names them.
  KRN_ScopeExit drop([&] { statement.database.DeleteBaseObject(&table); });
  for (const APX_FieldInfo& column : columns) APX_SqlAddColumn(table, column);
  // The flush comes before Disarm, so a table whose flush throws is dropped again, like one with a
  // column that could not be added.
  statement.database.Flush();
  drop.Disarm();
}

void APX_SqlAlterTable(APX_Statement& statement) {
  APX_SqlReader& reader = statement.reader;
  APX_BaseObject& table = APX_RequireTable(statement.database, ReadTableClause(statement));
  if (reader.SkipKeyword("drop")) {
    DropColumn(table, reader.ExpectName(SqlFieldNotFound));
  } else {
    reader.ExpectKeyword("add", SyntaxError);
    const APX_FieldInfo column = APX_SqlParseColumnDef(reader);
    // A misspelt option ends the column, which CREATE TABLE would refuse too.
    if (!reader.IsAtEnd()) throw xKRN_Exception(ExpectedComma);
    APX_SqlAddColumn(table, column);
  }
  statement.database.Flush();
}

void APX_SqlDropTable(APX_Statement& statement) {
  APX_DataBase& database = statement.database;
  database.DeleteBaseObject(database.FindBaseObject(ReadTableClause(statement)));
  database.Flush();
}

// The form is CONVERT RDBLINK orders.custno = customers.no INTO cust: first the foreign key, then
// the primary key, then a pointer field in the foreign key's table. ConvertFromRDB takes the two
// keys in the opposite order.
void APX_SqlConvertRdbLink(APX_Statement& statement) {
  APX_SqlReader& reader = statement.reader;
  reader.ExpectKeyword("rdblink", SyntaxError);
  APX_Field& foreignKey = statement.ReadQualifiedField();
  reader.Expect('=', ExpectedEquals);
  APX_Field& primaryKey = statement.ReadQualifiedField();
  reader.ExpectKeyword("into", ExpectedLeftParenthesis);
  ReadPointer(reader, *foreignKey.GetOwner()).ConvertFromRDB(primaryKey, foreignKey);
}

}  // namespace korrindel
