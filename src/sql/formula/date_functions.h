// The functions of dates, times and periods.
//
// A Date, Time or DateTime field given as the first argument is read as it is stored, and gives
// NULL when it lacks the part wanted. Any other argument is read as a text in the database's date
// format.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sql/formula/call.h"

namespace korrindel::functions {

std::optional<int32_t> Year(const ENG_Call& call);
std::optional<int32_t> Month(const ENG_Call& call);
std::optional<int32_t> DayOfMonth(const ENG_Call& call);
std::optional<int32_t> DayOfYear(const ENG_Call& call);
std::optional<int32_t> WeekDay(const ENG_Call& call);    // Monday is 0
std::optional<int32_t> DayOfWeek(const ENG_Call& call);  // Sunday is 1
std::optional<int32_t> Quarter(const ENG_Call& call);
std::optional<int32_t> Week(const ENG_Call& call);
std::optional<int32_t> ToDays(const ENG_Call& call);

std::optional<int32_t> Hour(const ENG_Call& call);
std::optional<int32_t> Minute(const ENG_Call& call);
std::optional<int32_t> Second(const ENG_Call& call);
std::optional<int32_t> TimeToSec(const ENG_Call& call);

std::optional<int32_t> PeriodAdd(const ENG_Call& call);
std::optional<int32_t> PeriodDiff(const ENG_Call& call);

bool FromDays(const ENG_Call& call, std::string& text);
bool SecToTime(const ENG_Call& call, std::string& text);

}  // namespace korrindel::functions
