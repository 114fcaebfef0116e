/*
 * Checks which order of day, month and year and which separators ParseDatePatterns finds in pairs
 * of strftime patterns.
 */
#include "platform/date_settings.h"

#include <gtest/gtest.h>

namespace korrindel::platform {
namespace {

TEST(DateSettings, PatternsGiveOrderAndSeparators) {
  using enum DateOrder;
  // %F counts as %Y-%m-%d and %T as %H:%M:%S, separators included. In "%-d. %-m. %Y" the dot is
  // the separator and the space after it is ignored.
  const struct {
    const char* date = nullptr;
    const char* time = nullptr;
    DateSettings expected;
  } cases[] = {
      {"%m/%d/%y", "%H:%M:%S", {MonthDayYear, '/', ':'}},
      {"%d.%m.%Y", "%T", {DayMonthYear, '.', ':'}},
      {"%-d. %-m. %Y", "%k.%M.%S", {DayMonthYear, '.', '.'}},
      {"%e-%m-%Ey", "%I.%M.%S %p", {DayMonthYear, '-', '.'}},
      {"%F", "%r", {YearMonthDay, '-', ':'}},
      // Unclear patterns keep the defaults.
      {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d", "%H\xE6\x99\x82%M", {}},
      {"%A, %d %B %Y", "%p.%I:%M", {}},
      {"%d.%", "%", {}},
      {"", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDatePatterns(c.date, c.time), c.expected) << c.date;
}

}  // namespace
}  // namespace korrindel::platform
