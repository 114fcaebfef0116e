// A SELECT as the parser has understood it. Its parts name a FROM entry by its position in the
// list, counted from 0, because one base object may stand there twice.
//
// The base objects, their fields and the links of the schema belong to the database.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base_object.h"
#include "engine/link/rdb_relation.h"
#include "index/search/condition.h"
#include "index/sort/sort_order.h"
#include "sql/select/psevdonim.h"
#include "sql/select/small_list.h"

namespace korrindel {

// One column of the result.
struct SQL_SelectExpr {
  bool IsAggregate() const { return kind != SQL_Token::Field; }
  // "price", "Count(*)", "Sum(price)" or "Avg(DISTINCT price)".
  std::string GetColumnName() const;

  SQL_Token kind = SQL_Token::Field;  // or CountStar, Count, Sum, Avg, Min, Max
  KRN_BaseField* field = nullptr;     // null for CountStar
  uint32_t entry = 0;                 // through which the field was reached
  bool distinct = false;
};

struct SQL_FromEntry {
  // What the query calls it by: an aliased table is known only by its alias.
  ENG_Object& GetObject() const { return alias ? static_cast<ENG_Object&>(*alias) : *table; }

  ENG_BaseObject* table = nullptr;
  std::unique_ptr<ENG_Psevdonim> alias = nullptr;
  // All that the WHERE clause asks of this entry alone; null when that is nothing.
  std::unique_ptr<SQL_Condition> condition = nullptr;
};

using SQL_ObjectsArray = SQL_SmallList<SQL_FromEntry, 4>;

// A link along which two different entries are joined.
struct SQL_LInfo {
  // The branch of the link on which one of the two entries stands.
  ENG_Branch GetBranchOf(uint32_t entry) const {
    return entry == entryA ? branchA : ENG_Opposite(branchA);
  }
  // Whether the join keeps those records of one of the two entries that find no partner.
  bool Keeps(uint32_t entry) const {
    return kind == SQL_Token::FullOuterJoin ||
           kind == (entry == entryA ? SQL_Token::LeftOuterJoin : SQL_Token::RightOuterJoin);
  }

  ENG_Link* link = nullptr;
  uint32_t entryA = 0;
  uint32_t entryB = 0;
  ENG_Branch branchA = ENG_Branch::First;
  SQL_Token kind = SQL_Token::Equal;                    // or one of the three outer joins
  std::unique_ptr<ENG_RdbRelation> relation = nullptr;  // owns a link made for this query
};

using SQL_LinkArray = std::vector<SQL_LInfo>;

struct SQL_Query {
  // Not defaulted: a query that is made as a value would be cleared byte by byte first, lists and
  // all, and a list has its own way of being empty.
  SQL_Query() {}  // NOLINT(modernize-use-equals-default)

  bool HasAggregates() const;

  SQL_SmallList<SQL_SelectExpr, 16> items;  // at most 65,535
  SQL_ObjectsArray from;                    // never empty
  SQL_LinkArray links;                      // they connect all entries
  // Every key has its field, and its FROM entry as the table slot. An ORDER BY key that is selected
  // also has its column, as all of them do in a query with aggregates; Count(*) has only that.
  ENG_SortOrder groupBy;
  SQL_SmallList<ENG_SortItem, 4> orderBy;
  bool distinct = false;      // SELECT DISTINCT
  bool joinDistinct = false;  // FROM DISTINCT: a joined row that repeats the one before is dropped
};

}  // namespace korrindel
