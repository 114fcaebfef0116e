// Calendar arithmetic for the date functions.
//
// A day number counts the days of the Gregorian calendar from the start of year 0: 1970-01-01 is
// day 719528. A period is a year and month written as YYMM or YYYYMM. Dates are not checked, and a
// result too large for its type wraps.

#pragma once

#include <cstdint>

#include "kernel/text/date_time.h"

namespace korrindel {

enum class ENG_WeekStart : uint8_t { Monday, Sunday };

// A year below 200 counts from 1900, or from 2000 where that would be before 1970.
int32_t ENG_CalcDayNumber(KRN_Date date);

// The zero date for a day outside the years 1 to 10000.
KRN_Date ENG_DateFromDayNumber(int32_t dayNumber);

int32_t ENG_DaysInYear(int32_t year);

// 0 for the first day of the week.
int32_t ENG_CalcWeekday(int32_t dayNumber, ENG_WeekStart start);

// Week 1 is the first that has four days in the year; the days before it are in week 0.
int32_t ENG_CalcWeek(KRN_Date date, ENG_WeekStart start);

// Between periods and months counted from the start of year 0. Both leave 0 as it is, and put
// two-digit years between 1970 and 2069.
uint32_t ENG_PeriodToMonth(uint32_t period);
uint32_t ENG_MonthToPeriod(uint32_t month);

}  // namespace korrindel
