#pragma once

#include <cstdint>

namespace korrindel {

// The tokens of a SELECT. They also name the nodes of a WHERE tree, the kinds of select item and
// the kinds of join.
enum class SQL_Token : uint8_t {
  None = 0,
  And = 2,
  Or = 3,
  Not = 4,
  Equal = 5,
  Less = 6,
  Greater = 7,
  LessOrEqual = 8,
  GreaterOrEqual = 9,
  NotEqual = 10,
  Like = 11,
  RegEx = 12,
  Null = 13,     // in a tree: IS NULL
  NotNull = 14,  // in a tree only: IS NOT NULL
  Left = 15,     // in a tree: LEFT(field, n) = value
  LeftOuterJoin = 16,
  RightOuterJoin = 17,
  FullOuterJoin = 18,
  End = 19,
  Comma = 20,
  In = 21,
  Between = 22,
  LeftParenthesis = 30,
  RightParenthesis = 31,
  Select = 34,
  From = 35,
  Where = 36,
  OrderBy = 37,
  GroupBy = 38,
  Is = 40,
  Asc = 41,
  Desc = 42,
  Star = 43,
  DoubleStar = 44,
  Field = 45,
  TableStar = 46,
  TableDoubleStar = 47,
  As = 48,
  Name = 50,  // or a literal
  NoCase = 55,
  Distinct = 56,
  All = 57,
  CountStar = 58,  // a select item only: count(*)
  Count = 59,
  Sum = 60,
  Avg = 61,
  Min = 62,
  Max = 63,
};

}  // namespace korrindel
