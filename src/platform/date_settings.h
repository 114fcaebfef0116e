// How the user's locale writes dates and times.

#pragma once

#include <cstdint>
#include <string_view>

namespace korrindel::platform {

enum class DateOrder : uint8_t { MonthDayYear = 0, DayMonthYear = 1, YearMonthDay = 2 };

struct DateSettings {
  DateOrder dateOrder = DateOrder::MonthDayYear;
  char dateSeparator = '/';
  char timeSeparator = ':';

  bool operator==(const DateSettings&) const = default;
};

// The settings of the locale that the environment names. The process's locale is not touched.
DateSettings GetDateSettings();

// The settings that a pair of strftime patterns shows. An unclear pattern leaves the defaults.
DateSettings ParseDatePatterns(std::string_view datePattern, std::string_view timePattern);

}  // namespace korrindel::platform
