// The SELECT parser. docs/sql.md describes the dialect.
//
//   SELECT [DISTINCT | ALL] item ... FROM [DISTINCT] table [alias], ...
//       [WHERE condition] [GROUP BY field ...] [ORDER BY key [ASC | DESC] ...] [;]
//
// The FROM list is read first, since every other clause names the fields of its tables.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sql/select/lexer.h"
#include "sql/select/query.h"

namespace korrindel {

class ENG_Parser {
 public:
  // Fills an empty query, and changes nothing in the database. A text that is not understood to its
  // end raises an xKRN_Exception with a code from ExpectedSelect on, and leaves the query part
  // filled. A literal that is never closed loses the text's last character, so the caller appends
  // a blank.
  static void Parse(const ENG_DataBase& database, std::string_view text, SQL_Query& query);

 private:
  // The query is filled in place.
  ENG_Parser(const ENG_DataBase& database, std::string_view text, SQL_Query& query)
      : mDataBase(database), mQuery(query), mLexer(text, query.from) {}

  void ParseClauses(SQL_Clauses clauses);
  void ParseFromList();

  void ParseSelectList(size_t end);
  void ParseSelectItem();
  void ParseAggregate();
  void AddTableFields(uint32_t entry, ENG_FieldKind kind);
  void AddItem(const SQL_SelectExpr& item);
  void CheckItemCount() const;

  void ParseGroupBy();
  void ParseOrderBy();
  ENG_SortItem ParseSortKey();
  // The first item over the field, from 1; 0 when there is none.
  uint16_t FindSelectColumn(SQL_FieldRef key) const;

  const ENG_DataBase& mDataBase;
  SQL_Query& mQuery;
  SQL_Lexer mLexer;
};

}  // namespace korrindel
