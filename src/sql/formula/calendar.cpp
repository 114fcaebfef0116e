/*
 * Converts between dates and day numbers, and between periods and month counts. Day numbers are
 * the common ground: weekdays come from their remainder by 7, and weeks from the distance to the
 * first week of the year. The leap day count and the year length must agree, or the two date
 * conversions would no longer be inverse.
 */
#include "sql/formula/calendar.h"

namespace korrindel {
namespace {

constexpr int32_t kFirstDayNumber = 366;
// This is 10000-03-15, so the last year is covered only in part.
constexpr int32_t kLastDayNumber = 3'652'499;

template <class Year>
Year PlaceShortYear(Year year) {
  return year + (year < 70 ? 2000 : 1900);
}

uint32_t FullPeriodYear(uint32_t year) { return year < 100 ? PlaceShortYear(year) : year; }

// The leap days of the years 1 to `year`.
int64_t LeapDaysThrough(int64_t year) { return year / 4 - (year / 100 + 1) * 3 / 4; }

int32_t DaysInMonth(int32_t year, uint32_t month) {
  constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && ENG_DaysInYear(year) == 366);
}

}  // namespace

int32_t ENG_CalcDayNumber(KRN_Date date) {
  const int64_t year = date.year < 200 ? PlaceShortYear(date.year) : date.year;
  const int64_t month = date.month;
  const int64_t days = 365 * year + 31 * (month - 1) + date.day;
  if (month <= 2) return static_cast<int32_t>(days + LeapDaysThrough(year - 1));

  // For March, 35 / 10 gives 3, as January and February have 59 days, not 62.
  const int64_t shortOf31 = (4 * month + 23) / 10;  // summed over the months before this one
  return static_cast<int32_t>(days - shortOf31 + LeapDaysThrough(year));
}

KRN_Date ENG_DateFromDayNumber(int32_t dayNumber) {
  if (dayNumber < kFirstDayNumber || dayNumber > kLastDayNumber) return {};

  int32_t year = dayNumber * 100 / 36525;  // never too late
  // Day 719528 gives year 1969 and day 366 here; the loop carries that over to day 1 of 1970.
  auto day = static_cast<int32_t>(dayNumber - 365 * year - LeapDaysThrough(year - 1));
  while (day > ENG_DaysInYear(year)) day -= ENG_DaysInYear(year++);

  uint32_t month = 1;
  while (day > DaysInMonth(year, month)) day -= DaysInMonth(year, month++);
  return {year, month, static_cast<uint32_t>(day)};
}

int32_t ENG_DaysInYear(int32_t year) {
  const bool leap = year % 4 == 0 && (year % 100 != 0 || (year % 400 == 0 && year != 0));
  return leap ? 366 : 365;
}

int32_t ENG_CalcWeekday(int32_t dayNumber, ENG_WeekStart start) {
  const int32_t offset = start == ENG_WeekStart::Sunday ? 6 : 5;
  return (dayNumber % 7 + 7 + offset) % 7;
}

int32_t ENG_CalcWeek(KRN_Date date, ENG_WeekStart start) {
  const int32_t newYear = ENG_CalcDayNumber({date.year, 1, 1});
  const int32_t weekday = ENG_CalcWeekday(newYear, start);
  const bool startsLate = weekday >= 4;
  // Without this return, the negative distance below would be cut towards zero and give week 1.
  // With Monday first, 2021 begins on weekday 4, so January 1 to 3 are in week 0.
  if (startsLate && date.month == 1 && date.day <= static_cast<uint32_t>(7 - weekday)) return 0;

  const int64_t firstWeek = int64_t{newYear} - weekday + (startsLate ? 7 : 0);
  return static_cast<int32_t>((ENG_CalcDayNumber(date) - firstWeek) / 7 + 1);
}

uint32_t ENG_PeriodToMonth(uint32_t period) {
  // Months count from 0 within the year: 7001 becomes 1970 * 12 + 0 = 23640, which converts back
  // to 197001.
  return period == 0 ? 0 : FullPeriodYear(period / 100) * 12 + period % 100 - 1;
}

uint32_t ENG_MonthToPeriod(uint32_t month) {
  return month == 0 ? 0 : FullPeriodYear(month / 12) * 100 + month % 12 + 1;
}

}  // namespace korrindel
