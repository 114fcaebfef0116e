// Dates and times: their packed forms, and their texts.
//
//   date       year << 9 | month << 5 | day         the year is signed, 23 bits
//   time       hours << 12 | minutes << 6 | seconds
//   date-time  date << 32 | time
//
// Nothing is checked against the calendar or the clock. A part that is too large loses its high
// bits, and reading a text never fails.

#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "kernel/text/short_text.h"
#include "platform/date_settings.h"

namespace korrindel {

using KRN_PackedDate = uint32_t;
using KRN_PackedTime = uint32_t;
using KRN_PackedDateTime = uint64_t;

struct KRN_Date {
  int32_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;

  bool operator==(const KRN_Date&) const = default;
};

struct KRN_Time {
  uint32_t hours = 0;
  uint32_t minutes = 0;
  uint32_t seconds = 0;

  bool operator==(const KRN_Time&) const = default;
};

constexpr KRN_PackedDate KRN_PackDate(KRN_Date date) {
  return static_cast<uint32_t>(date.year) << 9 | (date.month & 15) << 5 | (date.day & 31);
}
constexpr KRN_Date KRN_UnpackDate(KRN_PackedDate date) {
  return {static_cast<int32_t>(date) >> 9, date >> 5 & 15, date & 31};
}

// Twenty bits of the hours are packed, but only sixteen come back.
constexpr KRN_PackedTime KRN_PackTime(KRN_Time time) {
  return time.hours << 12 | (time.minutes & 63) << 6 | (time.seconds & 63);
}
constexpr KRN_Time KRN_UnpackTime(KRN_PackedTime time) {
  return {time >> 12 & 0xFFFF, time >> 6 & 63, time & 63};
}

constexpr KRN_PackedDateTime KRN_PackDateTime(KRN_PackedDate date, KRN_PackedTime time) {
  return KRN_PackedDateTime{date} << 32 | time;
}
constexpr KRN_PackedDate KRN_DateOf(KRN_PackedDateTime value) {
  return static_cast<KRN_PackedDate>(value >> 32);
}
constexpr KRN_PackedTime KRN_TimeOf(KRN_PackedDateTime value) {
  return static_cast<KRN_PackedTime>(value);
}

// A host can set any other number as the order. Dates then print as nothing and read as zeros.
using KRN_DateOrder = platform::DateOrder;

// How dates and times are written. Every database has its own copy.
// NOLINTNEXTLINE(cppcoreguidelines-special-member-functions): an aggregate, copied as a value
struct KRN_DateTimeFormat {
  // Hands KRN_CurrentDateTimeFormat back to the default format when it names this one.
  ~KRN_DateTimeFormat();

  KRN_DateOrder dateOrder = KRN_DateOrder::MonthDayYear;
  char dateSeparator = '/';
  char timeSeparator = ':';
  int32_t centuryBaseLow = 1900;   // added to a two-digit year above the pivot
  int32_t centuryBaseHigh = 2000;  // added to one up to the pivot
  uint16_t pivot = 20;             // 0 leaves two-digit years as they are
};

// The locale's format, which new databases copy; null while the kernel is not started.
extern std::unique_ptr<KRN_DateTimeFormat> KRN_DefaultDateTimeFormat;
// The format of conversions that are not given one. Borrowed; may be null.
extern const KRN_DateTimeFormat* KRN_CurrentDateTimeFormat;

// The two formats above, with the built-in settings in place of a null one.
const KRN_DateTimeFormat& KRN_GetDefaultDateTimeFormat();
const KRN_DateTimeFormat& KRN_GetCurrentDateTimeFormat();

// Steps of the kernel's start-up and shut-down. The first does nothing when the format exists.
void KRN_InitDateTimeFormat();
void KRN_FreeDateTimeFormat();

// Years get at least four digits, other parts two. A date-time shows a negative year as its
// unsigned 32-bit equivalent, which reads back as the same year.
KRN_ShortText KRN_FormatDate(KRN_PackedDate date, const KRN_DateTimeFormat& format);
KRN_ShortText KRN_FormatTime(KRN_PackedTime time, const KRN_DateTimeFormat& format);
KRN_ShortText KRN_FormatDateTime(KRN_PackedDateTime value, const KRN_DateTimeFormat& format);

// Any one character separates two parts, and parts that the text does not reach are 0. A "-" in
// front of a date negates its year, wherever that stands. The other parts keep 16 bits each.
KRN_Date KRN_ScanDate(std::string_view text, const KRN_DateTimeFormat& format);
KRN_Time KRN_ScanTime(std::string_view text);

// The same, packed.
inline KRN_PackedDate KRN_ParseDate(std::string_view text, const KRN_DateTimeFormat& format) {
  return KRN_PackDate(KRN_ScanDate(text, format));
}
inline KRN_PackedTime KRN_ParseTime(std::string_view text) {
  return KRN_PackTime(KRN_ScanTime(text));
}
KRN_PackedDateTime KRN_ParseDateTime(std::string_view text, const KRN_DateTimeFormat& format);

}  // namespace korrindel
