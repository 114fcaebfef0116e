#pragma once

#include <span>

namespace korrindel {

class ENG_BaseObject;
struct SQL_SelectExpr;

// Adds a column for each select item of an aggregate query to the temporary table, in order:
//
//   Count               ULong
//   Sum                 LLong, ULLong or Double; WrongFieldType for what is no number
//   Avg                 Double
//   Min, Max, a field   like the field, except that record numbers become ULong
//
// An aggregate is Nullable. The column is encrypted as the field is. A name that is taken, as
// "RecID" always is, gets the lowest number behind it that makes it new.
void ENG_AddResultColumns(ENG_BaseObject& table, std::span<const SQL_SelectExpr> items);

}  // namespace korrindel
