/*
 * Takes dates and times apart, calculates with periods, and turns day and second counts into text.
 * The functions of a date or a time pass a small lambda to OfDate or OfTime, and both of these
 * rest on OfPart, which chooses between a field's packed value and the text of another argument.
 * The period functions share OfPeriod, which turns the first period into a month number before the
 * calculation. NULL is an empty optional from the numeric functions and false from the two that
 * write a text.
 */
#include "sql/formula/date_functions.h"

#include "kernel/text/number_text.h"
#include "sql/formula/calendar.h"

namespace korrindel::functions {
namespace {

constexpr uint32_t kLongestDateText = 23;

// Applies `compute` to the date or the time of the first argument. `fromField` takes that part from
// a stored value and `fromText` from a text; a field of type `lacking` does not have it.
template <class FromField, class FromText, class Compute>
std::optional<int32_t> OfPart(const ENG_Call& call, KRN_FieldType lacking, FromField fromField,
                              FromText fromText, Compute compute) {
  using enum KRN_FieldType;
  ENG_Item& argument = call.GetArgument(0);
  const std::optional<KRN_FieldType> type = argument.GetFieldType();
  // An argument that is no field has an empty type. That equals neither `lacking` nor one of the
  // three types below, so the argument is read as text.
  if (type == lacking) return std::nullopt;

  if (type == Date || type == Time || type == DateTime) {
    const std::optional<KRN_PackedDateTime> value = argument.GetPackedValue(call.GetRecord());
    if (!value) return std::nullopt;
    return compute(fromField(*value));
  }
  std::string& text = call.Scratch();
  if (!argument.GetText(call.GetRequest().WithLimit(kLongestDateText), text)) return std::nullopt;
  // `compute` runs only when there is a value, and may still answer NULL itself, as the lambda in
  // Week does.
  return compute(fromText(text));
}

template <class Compute>
std::optional<int32_t> OfDate(const ENG_Call& call, Compute compute) {
  return OfPart(
      call, KRN_FieldType::Time,
      [](KRN_PackedDateTime value) { return KRN_UnpackDate(KRN_DateOf(value)); },
      [&](std::string_view text) { return KRN_ScanDate(text, call.GetDateTimeFormat()); }, compute);
}

template <class Compute>
std::optional<int32_t> OfTime(const ENG_Call& call, Compute compute) {
  return OfPart(
      call, KRN_FieldType::Date,
      [](KRN_PackedDateTime value) { return KRN_UnpackTime(KRN_TimeOf(value)); }, KRN_ScanTime,
      compute);
}

// Applies `compute` to the month of the first argument, a period, and the second argument.
std::optional<int32_t> OfPeriod(const ENG_Call& call, uint32_t (*compute)(uint32_t, uint32_t)) {
  const std::optional<int32_t> period = call.Long(0);
  // A period of 0 is returned before the second argument is read, so 0 with a NULL beside it gives
  // 0 and not NULL.
  if (!period || *period == 0) return period;
  const std::optional<int32_t> other = call.Long(1);
  if (!other) return std::nullopt;
  return compute(ENG_PeriodToMonth(static_cast<uint32_t>(*period)), static_cast<uint32_t>(*other));
}

}  // namespace

std::optional<int32_t> Year(const ENG_Call& call) {
  return OfDate(call, [](KRN_Date date) { return date.year; });
}

std::optional<int32_t> Month(const ENG_Call& call) {
  return OfDate(call, [](KRN_Date date) { return date.month; });
}

std::optional<int32_t> DayOfMonth(const ENG_Call& call) {
  return OfDate(call, [](KRN_Date date) { return date.day; });
}

std::optional<int32_t> DayOfYear(const ENG_Call& call) {
  // Counts from 1: for 1 February the day numbers differ by 31, which gives 32.
  return OfDate(call, [](KRN_Date date) {
    const int64_t newYear = ENG_CalcDayNumber({date.year, 1, 1});
    return static_cast<uint16_t>(ENG_CalcDayNumber(date) - newYear + 1);
  });
}

std::optional<int32_t> WeekDay(const ENG_Call& call) {
  return OfDate(call, [](KRN_Date date) {
    return ENG_CalcWeekday(ENG_CalcDayNumber(date), ENG_WeekStart::Monday);
  });
}

// Sunday is 0 in the week that starts with it, and the 1 is added to that. A Saturday is thus 7
// here, but 5 in WeekDay.
std::optional<int32_t> DayOfWeek(const ENG_Call& call) {
  return OfDate(call, [](KRN_Date date) {
    return ENG_CalcWeekday(ENG_CalcDayNumber(date), ENG_WeekStart::Sunday) + 1;
  });
}

std::optional<int32_t> Quarter(const ENG_Call& call) {
  // Rounds up: month 3 gives 5 / 3 = 1 and month 4 gives 6 / 3 = 2. A month of 0 stays 0.
  return OfDate(call, [](KRN_Date date) { return (date.month + 2) / 3; });
}

std::optional<int32_t> Week(const ENG_Call& call) {
  return OfDate(call, [&](KRN_Date date) -> std::optional<int32_t> {
    // The mode is optional and counts as 0 when left out, but one that is given and NULL makes the
    // result NULL. Every mode other than 0 starts the week on Monday.
    const std::optional<int32_t> mode = call.GetArgumentCount() > 1 ? call.Long(1) : 0;
    if (!mode) return std::nullopt;
    return ENG_CalcWeek(date, *mode == 0 ? ENG_WeekStart::Sunday : ENG_WeekStart::Monday);
  });
}

std::optional<int32_t> ToDays(const ENG_Call& call) { return OfDate(call, ENG_CalcDayNumber); }

std::optional<int32_t> Hour(const ENG_Call& call) {
  return OfTime(call, [](KRN_Time time) { return time.hours; });
}

std::optional<int32_t> Minute(const ENG_Call& call) {
  return OfTime(call, [](KRN_Time time) { return time.minutes; });
}

std::optional<int32_t> Second(const ENG_Call& call) {
  return OfTime(call, [](KRN_Time time) { return time.seconds; });
}

std::optional<int32_t> TimeToSec(const ENG_Call& call) {
  return OfTime(call,
                [](KRN_Time time) { return time.hours * 3600 + time.minutes * 60 + time.seconds; });
}

std::optional<int32_t> PeriodAdd(const ENG_Call& call) {
  // A negative count works through unsigned wraparound: -2 arrives as 4294967294, and adding that
  // to month 24000 gives 23998.
  return OfPeriod(call,
                  [](uint32_t month, uint32_t count) { return ENG_MonthToPeriod(month + count); });
}

std::optional<int32_t> PeriodDiff(const ENG_Call& call) {
  // An earlier first period wraps around too, and the conversion to int32_t makes it negative
  // again: 5 - 7 becomes -2.
  return OfPeriod(
      call, [](uint32_t month, uint32_t period) { return month - ENG_PeriodToMonth(period); });
}

bool FromDays(const ENG_Call& call, std::string& text) {
  const std::optional<int64_t> dayNumber = call.LLong(0);
  if (!dayNumber) return false;
  const KRN_Date date = ENG_DateFromDayNumber(static_cast<int32_t>(*dayNumber));
  text = KRN_FormatDate(KRN_PackDate(date), call.GetDateTimeFormat());
  return true;
}

// `text` must come in empty, because without a minus sign the hours are appended to what it holds.
// Hours do not wrap at 24: 90000 seconds give 25 hours.
bool SecToTime(const ENG_Call& call, std::string& text) {
  const std::optional<int64_t> value = call.LLong(0);
  if (!value) return false;
  auto seconds = static_cast<uint64_t>(*value);
  if (*value < 0) {
    // Negated as unsigned, since the lowest int64_t has no positive counterpart and negating it as
    // signed would overflow. For -3661 this leaves 3661, and so 1 hour, 61 % 60 = 1 minute and 1
    // second behind the sign.
    seconds = 0 - seconds;
    text = "-";
  }
  text.append(KRN_FormatUnsigned(static_cast<uint32_t>(seconds / 3600), 2));
  text.append(":").append(KRN_FormatUnsigned(seconds / 60 % 60, 2));
  text.append(":").append(KRN_FormatUnsigned(seconds % 60, 2));
  return true;
}

}  // namespace korrindel::functions
