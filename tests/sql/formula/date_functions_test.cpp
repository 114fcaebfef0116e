/*
 * Checks calendar arithmetic and the date functions of formulas. The first test compares day
 * numbers and weekdays with std::chrono, and the others evaluate formulas in a scope and compare
 * the resulting texts. The scope carries the date format, so the same text can give another answer
 * under another order of day, month and year.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "sql/formula/calendar.h"
#include "tests/sql/formula/test_scope.h"

namespace korrindel {
namespace {

using test::ExpectTexts;
using test::TestScope;

TEST(Calendar, AgreesWithTheStandardLibraryOnEveryDay) {
  using namespace std::chrono;
  // The day number of 1 January 1970, where the days of std::chrono count from 0.
  constexpr int32_t kEpochDayNumber = 719'528;
  for (sys_days day = year(200) / 1 / 1; day < year(10000) / 1 / 1; day += days(1)) {
    const year_month_day civil(day);
    const KRN_Date date{static_cast<int>(civil.year()), static_cast<unsigned>(civil.month()),
                        static_cast<unsigned>(civil.day())};
    const auto number = static_cast<int32_t>(day.time_since_epoch().count() + kEpochDayNumber);
    // Sunday is 0 here. Counting from Monday shifts it by six: Sunday gives (0 + 6) % 7 = 6 and
    // Monday gives 0.
    const auto sundayBased = static_cast<int32_t>(weekday(day).c_encoding());
    if (ENG_CalcDayNumber(date) != number || ENG_DateFromDayNumber(number) != date ||
        ENG_CalcWeekday(number, ENG_WeekStart::Sunday) != sundayBased ||
        ENG_CalcWeekday(number, ENG_WeekStart::Monday) != (sundayBased + 6) % 7) {
      // FAIL leaves the test at the first day that differs, rather than reporting each of
      // millions.
      FAIL() << date.year << '-' << date.month << '-' << date.day;
    }
  }
}

TEST(DateFunctions, ReadPartialAndOddTexts) {
  // Parts are taken by place and not checked against their range: in '2003-01-02' the first number
  // stands where the month belongs, so MONTH gives 2003. Weeks begin on Sunday unless a 1 is
  // passed: 1 January 2000 is a Saturday and falls in week 0, the next day begins week 1. With the
  // 1, Sunday 9 January still belongs to the week that began on Monday the 3rd.
  ExpectTexts(TestScope(), {{"YEAR('03/04/05')", "2005"},
                            {"YEAR('03/04/25')", "1925"},
                            {"YEAR('-03/04/2005')", "-2005"},
                            {"YEAR('03/04/105')", "105"},
                            {"YEAR('')", "2000"},
                            {"YEAR(nil)", "NULL"},
                            {"MONTH('2003-01-02')", "2003"},
                            {"HOUR('2003-01-02 10:30')", "2003"},
                            {"MINUTE('1:90')", "90"},
                            {"TIME_TO_SEC('2')", "7200"},
                            {"DAYOFYEAR('12/31/1900')", "365"},
                            {"WEEK('01/01/2000')", "0"},
                            {"WEEK('01/02/2000')", "1"},
                            {"WEEK('01/09/2000', 1)", "1"},
                            {"WEEK('12/31/2003')", "53"},
                            {"WEEK('12/31/2003', nil)", "NULL"},
                            {"WEEK('65535/65535/2147483647') IS NULL", "0"}});
}

TEST(DateFunctions, FollowTheFormatOfTheirScope) {
  TestScope scope;
  scope.format.dateOrder = KRN_DateOrder::YearMonthDay;
  scope.format.dateSeparator = '-';
  scope.format.pivot = 0;
  // YEAR gives a short year as written, while TO_DAYS places it in a century: 748748 is 1 January
  // 2050, and 719528 is 1 January 1970.
  ExpectTexts(scope, {{"MONTH('2003-01-02')", "1"},
                      {"YEAR('50-01-01')", "50"},
                      {"TO_DAYS('50-01-01')", "748748"},
                      {"TO_DAYS('70-01-01')", "719528"},
                      {"FROM_DAYS(731637)", "2003-02-26"}});
}

TEST(DateFunctions, ComputePeriodsDayNumbersAndDurations) {
  // Short years below 70 fall in the 2000s and the rest in the 1900s, so from 6912 to 7001 is back
  // from December 2069 to January 1970: -(99 * 12 + 11) = -1199. Day numbers outside 366 to
  // 3652499 give the zero date. The huge negative duration ends as 2^63 seconds would, with 1808
  // seconds past the hour, or 30:08.
  ExpectTexts(TestScope(), {{"PERIOD_ADD(200301, -1)", "200212"},
                            {"PERIOD_ADD(6912, 1)", "207001"},
                            {"PERIOD_ADD(0, 5)", "0"},
                            {"PERIOD_ADD(9801, nil)", "NULL"},
                            {"PERIOD_DIFF(7001, 6912)", "-1199"},
                            {"FROM_DAYS(365)", "00/00/0000"},
                            {"FROM_DAYS(366)", "01/01/0001"},
                            {"FROM_DAYS(3652499)", "03/15/10000"},
                            {"FROM_DAYS(3652500)", "00/00/0000"},
                            {"FROM_DAYS(nil)", "NULL"},
                            {"SEC_TO_TIME(-59)", "-00:00:59"},
                            {"SEC_TO_TIME(3600000)", "1000:00:00"},
                            {"RIGHT(SEC_TO_TIME(-1e30), 5)", "30:08"}});
  EXPECT_EQ(TestScope().Parse("FROM_DAYS(1)")->GetLengthBound(1), 32u);
}

}  // namespace
}  // namespace korrindel
