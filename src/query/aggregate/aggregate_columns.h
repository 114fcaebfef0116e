#pragma once

namespace korrindel {

class ENG_BaseObject;
class KRN_BaseField;
struct SQL_SelectExpr;

// Adds the column that holds a select item of an aggregate query to the temporary table:
//
//   Count               ULong
//   Sum                 LLong, ULLong or Double; WrongFieldType for what is no number
//   Avg                 Double
//   Min, Max, a field   like the field, except that record numbers become ULong
//
// An aggregate is Nullable. The column is encrypted as the field is. A name that is taken, as
// "RecID" always is, gets the lowest number behind it that makes it new.
KRN_BaseField& ENG_AddResultColumn(ENG_BaseObject& table, const SQL_SelectExpr& item);

}  // namespace korrindel
