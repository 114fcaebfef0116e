// Bounds on the results of the text functions. A bound may be generous, but is never too small.

#pragma once

#include "sql/formula/function_shapes.h"

namespace korrindel {

extern const ENG_LengthRule kLengthOfFirstArgument;
extern const ENG_LengthRule kLengthOfConcat;
extern const ENG_LengthRule kLengthOfSlice;  // LEFT and RIGHT
extern const ENG_LengthRule kLengthOfSubStr;
extern const ENG_LengthRule kLengthOfSpace;
extern const ENG_LengthRule kLengthOfRepeat;
extern const ENG_LengthRule kLengthOfPad;
extern const ENG_LengthRule kLengthOfReplace;
extern const ENG_LengthRule kLengthOfInsert;
extern const ENG_LengthRule kLengthOfDateOrTime;

}  // namespace korrindel
