// The operators of the formula language, and the four functions that behave like them: they compute
// in whichever domain they are asked. A null operand stands for a missing one, whose value is NULL.

#pragma once

#include "sql/formula/item.h"
#include "sql/formula/tokenizer.h"

namespace korrindel {

// + - * / % << >>. Integers wrap, and dividing by zero gives 0.
ENG_ItemPtr ENG_MakeArithmetic(ENG_ItemPtr left, ENG_ItemPtr right, ENG_ExprToken operation);

// Unary minus, always computed as a double.
ENG_ItemPtr ENG_MakeNegation(ENG_ItemPtr operand);

ENG_ItemPtr ENG_MakeNot(ENG_ItemPtr operand);

// When `item` is a NOT, puts its operand in its place and returns true.
bool ENG_StripNot(ENG_ItemPtr& item);

// IS NULL, or IS NOT NULL.
ENG_ItemPtr ENG_MakeNullTest(ENG_ItemPtr operand, bool negated);

// AND or OR over two or more operands. It stops at the first that decides, and is never NULL.
ENG_ItemPtr ENG_MakeLogicalChain(ENG_ExprToken link, ENG_ItemList operands);

// IF(condition, then, else) and IFNULL(value, replacement), which compute only what they return.
ENG_ItemPtr ENG_MakeIf(ENG_ItemList arguments);
ENG_ItemPtr ENG_MakeIfNull(ENG_ItemList arguments);

ENG_ItemPtr ENG_MakeAbs(ENG_ItemList arguments);
ENG_ItemPtr ENG_MakeSquare(ENG_ItemList arguments);

}  // namespace korrindel
