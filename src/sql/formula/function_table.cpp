/*
 * Lists the built-in functions of the formula language and finds them by name. A row ties a name
 * and its range of argument counts to a shape, which points to the code of the function; a text
 * shape also names the rule for its length. Nothing is computed here: ENG_MakeFunctionItem turns
 * the shape of a row and the arguments into an item. The type of the shape thus decides how
 * results are converted and compared.
 */
#include "sql/formula/function_table.h"

#include <cmath>
#include <numbers>

#include "kernel/text/ascii.h"
#include "sql/formula/cipher_functions.h"
#include "sql/formula/date_functions.h"
#include "sql/formula/length_rules.h"
#include "sql/formula/number_functions.h"
#include "sql/formula/operators.h"
#include "sql/formula/text_functions.h"

namespace korrindel {
namespace {

using namespace functions;

// For functions whose result under a limit may not be the start of their full result. It makes
// GetTextPrefix ask for the whole text and cut it afterwards.
constexpr auto kLimitAlters = ENG_TextShape::Limit::Alters;

// NaN is in both domains, and stays NaN.
bool NotNegative(double x) { return !(x < 0); }
// Written as a negation because x > 0 is false for NaN and would make it NULL. Zero fails here but
// passes above, since it has a square root but no finite logarithm.
bool Positive(double x) { return !(x <= 0); }

// A row gives the name, the fewest and the most arguments, and the shape. A math row without a
// domain function gives NULL only for a NULL argument, so EXP(1000) is infinity. A text row
// without a limit entry gets Limit::Cuts, which fits only a function that under a limit still
// yields the first bytes of its full result. Date parts use the calendar shape and compare as
// doubles, while PERIOD_ADD and PERIOD_DIFF compare as integers. HEAD and TAIL name no length
// rule, because ItemMaker gives them that of the first argument.
constexpr ENG_Function kFunctions[] = {
    {"IF", 3, 3, ENG_OwnShape{ENG_MakeIf}},
    {"IFNULL", 2, 2, ENG_OwnShape{ENG_MakeIfNull}},

    {"ABS", 1, 1, ENG_OwnShape{ENG_MakeAbs}},
    {"SQUARE", 1, 1, ENG_OwnShape{ENG_MakeSquare}},
    {"SIGN", 1, 1, ENG_IntegerShape{Sign}},
    {"POW", 2, 2, ENG_DoubleShape{Pow}},
    {"ROUND", 1, 2, ENG_DoubleShape{Round}},
    {"TRUNCATE", 1, 2, ENG_DoubleShape{Truncate}},
    {"SQRT", 1, 1, ENG_MathShape{[](double x) { return std::sqrt(x); }, NotNegative}},
    {"LOG", 1, 1, ENG_MathShape{[](double x) { return std::log(x); }, Positive}},
    {"LOG10", 1, 1, ENG_MathShape{[](double x) { return std::log10(x); }, Positive}},
    {"EXP", 1, 1, ENG_MathShape{[](double x) { return std::exp(x); }}},
    {"CEILING", 1, 1, ENG_MathShape{[](double x) { return std::ceil(x); }}},
    {"FLOOR", 1, 1, ENG_MathShape{[](double x) { return std::floor(x); }}},
    {"RADIANS", 1, 1, ENG_MathShape{[](double x) { return x / 180 * std::numbers::pi; }}},
    {"SIN", 1, 1, ENG_MathShape{[](double x) { return std::sin(x); }}},
    {"COS", 1, 1, ENG_MathShape{[](double x) { return std::cos(x); }}},
    {"TAN", 1, 1, ENG_MathShape{[](double x) { return std::tan(x); }}},
    {"ASIN", 1, 1, ENG_MathShape{[](double x) { return std::asin(x); }}},
    {"ACOS", 1, 1, ENG_MathShape{[](double x) { return std::acos(x); }}},
    {"ATAN", 1, 1, ENG_MathShape{[](double x) { return std::atan(x); }}},
    {"SINH", 1, 1, ENG_MathShape{[](double x) { return std::sinh(x); }}},
    {"COSH", 1, 1, ENG_MathShape{[](double x) { return std::cosh(x); }}},
    {"TANH", 1, 1, ENG_MathShape{[](double x) { return std::tanh(x); }}},

    {"LENGTH", 1, 1, ENG_IntegerShape{Length}},
    {"LOCATE", 2, 3, ENG_IntegerShape{Locate}},
    {"STRSPN", 2, 2, ENG_IntegerShape{StrSpn}},
    {"STRCSPN", 2, 2, ENG_IntegerShape{StrcSpn}},
    {"CONCAT", 1, kAnyArgumentCount, ENG_TextShape{Concat, &kLengthOfConcat}},
    {"UPPER", 1, 1, ENG_TextShape{Upper, &kLengthOfFirstArgument}},
    {"LOWER", 1, 1, ENG_TextShape{Lower, &kLengthOfFirstArgument}},
    {"LTRIM", 1, 1, ENG_TextShape{LTrim, &kLengthOfFirstArgument}},
    {"RTRIM", 1, 1, ENG_TextShape{RTrim, &kLengthOfFirstArgument, kLimitAlters}},
    {"TRIM", 1, 1, ENG_TextShape{Trim, &kLengthOfFirstArgument, kLimitAlters}},
    {"REVERSE", 1, 1, ENG_TextShape{Reverse, &kLengthOfFirstArgument}},
    {"LEFT", 2, 2, ENG_TextShape{Left, &kLengthOfSlice}},
    {"RIGHT", 2, 2, ENG_TextShape{Right, &kLengthOfSlice, kLimitAlters}},
    {"SUBSTR", 2, 3, ENG_TextShape{SubStr, &kLengthOfSubStr}},
    {"HEAD", 2, 2, ENG_SetShape{Head, HeadNot}},
    {"TAIL", 2, 2, ENG_SetShape{Tail, TailNot}},
    {"SPACE", 1, 1, ENG_TextShape{Space, &kLengthOfSpace}},
    {"REPEAT", 2, 2, ENG_TextShape{Repeat, &kLengthOfRepeat}},
    {"LPAD", 3, 3, ENG_TextShape{LPad, &kLengthOfPad, kLimitAlters}},
    {"RPAD", 3, 3, ENG_TextShape{RPad, &kLengthOfPad}},
    {"REPLACE", 3, 3, ENG_TextShape{Replace, &kLengthOfReplace}},
    {"INSERT", 4, 4, ENG_TextShape{Insert, &kLengthOfInsert}},
    {"ENCODE", 2, 2, ENG_OwnShape{ENG_MakeEncode}},
    {"DECODE", 2, 2, ENG_OwnShape{ENG_MakeDecode}},

    {"YEAR", 1, 1, ENG_CalendarShape{Year}},
    {"MONTH", 1, 1, ENG_CalendarShape{Month}},
    {"DAYOFMONTH", 1, 1, ENG_CalendarShape{DayOfMonth}},
    {"DAYOFYEAR", 1, 1, ENG_CalendarShape{DayOfYear}},
    {"WEEKDAY", 1, 1, ENG_CalendarShape{WeekDay}},
    {"DAYOFWEEK", 1, 1, ENG_CalendarShape{DayOfWeek}},
    {"QUARTER", 1, 1, ENG_CalendarShape{Quarter}},
    {"WEEK", 1, 2, ENG_CalendarShape{Week}},
    {"TO_DAYS", 1, 1, ENG_CalendarShape{ToDays}},
    {"HOUR", 1, 1, ENG_CalendarShape{Hour}},
    {"MINUTE", 1, 1, ENG_CalendarShape{Minute}},
    {"SECOND", 1, 1, ENG_CalendarShape{Second}},
    {"TIME_TO_SEC", 1, 1, ENG_CalendarShape{TimeToSec}},
    {"PERIOD_ADD", 2, 2, ENG_IntegerShape{PeriodAdd}},
    {"PERIOD_DIFF", 2, 2, ENG_IntegerShape{PeriodDiff}},
    {"FROM_DAYS", 1, 1, ENG_TextShape{FromDays, &kLengthOfDateOrTime}},
    {"SEC_TO_TIME", 1, 1, ENG_TextShape{SecToTime, &kLengthOfDateOrTime}},
};

}  // namespace

std::span<const ENG_Function> ENG_GetFunctions() { return kFunctions; }

// Scans the rows in order, so the first of two equal names would win. The pointer leads into the
// static table, so the caller must not delete it.
const ENG_Function* ENG_FindFunction(std::string_view name) {
  for (const ENG_Function& function : kFunctions) {
    if (KRN_EqualsNoCase(name, function.name)) return &function;
  }
  return nullptr;
}

}  // namespace korrindel
