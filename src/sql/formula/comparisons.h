#pragma once

#include "sql/formula/item.h"
#include "sql/formula/tokenizer.h"

namespace korrindel {

// The type in which two operands are compared: their common one when that is Integer or String, and
// otherwise Double.
ENG_ItemType ENG_CombineItemTypes(ENG_ItemType a, ENG_ItemType b);

// A comparison of two operands, neither of them null, by one of the six relations. Its value is 1
// or 0, or NULL as soon as an operand is. Texts compare by their bytes, but a Date or DateTime
// field is ordered in time against another of its type or a text constant.
ENG_ItemPtr ENG_MakeComparison(ENG_ItemPtr left, ENG_ItemPtr right, ENG_ExprToken relation,
                               const ENG_FormulaScope& scope);

}  // namespace korrindel
