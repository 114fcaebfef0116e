/*
 * Turns packed dates and times into text, and text back into their parts. Reading goes through a
 * PartReader, which eats the text from the front, so that ReadTime can go on where ReadDate
 * stopped. Writing unpacks a value, formats its parts and joins them in the order and with the
 * separator of the format passed in. Two shared globals stand beside this, an owned default and a
 * borrowed current format; while one is null, its getter gives the built-in settings.
 */
#include "kernel/text/date_time.h"

#include <algorithm>

#include "kernel/base/types.h"
#include "kernel/text/number_text.h"

namespace korrindel {

std::unique_ptr<KRN_DateTimeFormat> KRN_DefaultDateTimeFormat;
const KRN_DateTimeFormat* KRN_CurrentDateTimeFormat = nullptr;

namespace {

const KRN_DateTimeFormat kBuiltInFormat;

// A date has a signed year in its text, a date-time an unsigned one.
enum class YearForm { Signed, Unsigned };

// Relies on YearMonthDay being the highest of the known orders.
bool IsKnown(KRN_DateOrder order) { return order <= KRN_DateOrder::YearMonthDay; }

// Reads numbers with any one character between them. Once one is missing, all the rest are 0.
class PartReader {
 public:
  explicit PartReader(std::string_view text) : mRest(UpToTerminator(text)) {}

  bool SkipMinus() {
    const bool found = mRest.starts_with('-');
    if (found) mRest.remove_prefix(1);
    return found;
  }
  // The scan holds a number to 32 bits and the cast keeps the low 16, so 70000 reads as 4464.
  uint16_t ReadPart() { return static_cast<uint16_t>(Take(KRN_ScanULong(mRest))); }
  uint32_t ReadYear(YearForm form) {
    // The unsigned scan accepts 4294967295, which a date-time shows for the year -1; the signed
    // one would stop at 2147483647.
    return form == YearForm::Signed ? Take(KRN_ScanLong(mRest)) : Take(KRN_ScanULong(mRest));
  }

 private:
  // Drops the number and the one character behind it: of "12/31/2024" the first call gives 12 and
  // leaves "31/2024". The minimum keeps the cut inside the text when the number ends it. Without a
  // number the whole rest goes, so that later reads find nothing.
  template <class T>
  uint32_t Take(KRN_Scanned<T> number) {
    mRest.remove_prefix(number.Found() ? std::min(number.length + 1, mRest.size()) : mRest.size());
    return static_cast<uint32_t>(number.value);
  }

  std::string_view mRest;
};

// With the default settings 20 becomes 2020 and 21 becomes 1921. Negative years and those above 99
// stay as they are.
int32_t WithCentury(int32_t year, const KRN_DateTimeFormat& format) {
  if (format.pivot == 0 || year < 0 || year > 99) return year;
  return year + (year <= format.pivot ? format.centuryBaseHigh : format.centuryBaseLow);
}

KRN_Date ReadDate(PartReader& reader, YearForm form, const KRN_DateTimeFormat& format) {
  const bool negative = reader.SkipMinus();
  KRN_Date date;
  uint32_t year = 0;
  if (format.dateOrder == KRN_DateOrder::YearMonthDay) year = reader.ReadYear(form);
  if (format.dateOrder == KRN_DateOrder::DayMonthYear) date.day = reader.ReadPart();
  date.month = reader.ReadPart();
  if (format.dateOrder != KRN_DateOrder::DayMonthYear) date.day = reader.ReadPart();
  if (format.dateOrder != KRN_DateOrder::YearMonthDay) year = reader.ReadYear(form);
  // Negated as an unsigned number, which wraps without overflow. The sign goes in before the
  // century is considered, so a year of -5 gets none.
  date.year = WithCentury(static_cast<int32_t>(negative ? 0 - year : year), format);
  return date;
}

KRN_Time ReadTime(PartReader& reader) {
  // The members of a braced list are evaluated in order.
  return {reader.ReadPart(), reader.ReadPart(), reader.ReadPart()};
}

KRN_ShortText Join(std::string_view a, std::string_view b, std::string_view c, char separator) {
  return KRN_ShortText().Append(a).Append(separator).Append(b).Append(separator).Append(c);
}

// Two digits are the least, not the most: hours can unpack to more than 99 and then show all their
// digits.
KRN_ShortText TwoDigits(uint32_t part) { return KRN_FormatUnsigned(part, 2); }

KRN_ShortText WriteDate(KRN_PackedDate packed, YearForm form, const KRN_DateTimeFormat& format) {
  const KRN_Date date = KRN_UnpackDate(packed);
  const KRN_ShortText day = TwoDigits(date.day);
  const KRN_ShortText month = TwoDigits(date.month);
  const KRN_ShortText year = form == YearForm::Signed
                                 ? KRN_FormatSigned(date.year, 4)
                                 : KRN_FormatUnsigned(static_cast<uint32_t>(date.year), 4);
  switch (format.dateOrder) {
    case KRN_DateOrder::MonthDayYear:
      return Join(month, day, year, format.dateSeparator);
    case KRN_DateOrder::DayMonthYear:
      return Join(day, month, year, format.dateSeparator);
    case KRN_DateOrder::YearMonthDay:
      return Join(year, month, day, format.dateSeparator);
  }
  // Reached with an order that is none of the three; the date then prints as nothing.
  return {};
}

}  // namespace

KRN_DateTimeFormat::~KRN_DateTimeFormat() {
  if (KRN_CurrentDateTimeFormat != this) return;
  const KRN_DateTimeFormat* fallback = KRN_DefaultDateTimeFormat.get();
  // When the default itself is going, nothing is left to fall back on, and null makes the getter
  // give the built-in settings.
  KRN_CurrentDateTimeFormat = fallback == this ? nullptr : fallback;
}

const KRN_DateTimeFormat& KRN_GetDefaultDateTimeFormat() {
  return KRN_DefaultDateTimeFormat ? *KRN_DefaultDateTimeFormat : kBuiltInFormat;
}

const KRN_DateTimeFormat& KRN_GetCurrentDateTimeFormat() {
  return KRN_CurrentDateTimeFormat ? *KRN_CurrentDateTimeFormat : kBuiltInFormat;
}

void KRN_InitDateTimeFormat() {
  if (KRN_DefaultDateTimeFormat) return;
  const platform::DateSettings settings = platform::GetDateSettings();
  // The locale sets only the order and the separators; the pivot and the century bases keep their
  // initial values.
  KRN_DefaultDateTimeFormat = std::make_unique<KRN_DateTimeFormat>();
  KRN_DefaultDateTimeFormat->dateOrder = settings.dateOrder;
  KRN_DefaultDateTimeFormat->dateSeparator = settings.dateSeparator;
  KRN_DefaultDateTimeFormat->timeSeparator = settings.timeSeparator;
  KRN_CurrentDateTimeFormat = KRN_DefaultDateTimeFormat.get();
}

// The destructor that this runs also clears the current format if it named the default. A current
// format owned elsewhere stays in place.
void KRN_FreeDateTimeFormat() { KRN_DefaultDateTimeFormat.reset(); }

KRN_ShortText KRN_FormatDate(KRN_PackedDate date, const KRN_DateTimeFormat& format) {
  return WriteDate(date, YearForm::Signed, format);
}

KRN_ShortText KRN_FormatTime(KRN_PackedTime time, const KRN_DateTimeFormat& format) {
  const KRN_Time parts = KRN_UnpackTime(time);
  return Join(TwoDigits(parts.hours), TwoDigits(parts.minutes), TwoDigits(parts.seconds),
              format.timeSeparator);
}

KRN_ShortText KRN_FormatDateTime(KRN_PackedDateTime value, const KRN_DateTimeFormat& format) {
  // Without this test an unknown order would still leave a blank and the time in the text.
  if (!IsKnown(format.dateOrder)) return {};
  KRN_ShortText text = WriteDate(KRN_DateOf(value), YearForm::Unsigned, format);
  return text.Append(' ').Append(KRN_FormatTime(KRN_TimeOf(value), format));
}

KRN_Date KRN_ScanDate(std::string_view text, const KRN_DateTimeFormat& format) {
  PartReader reader(IsKnown(format.dateOrder) ? text : "");
  return ReadDate(reader, YearForm::Signed, format);
}

KRN_Time KRN_ScanTime(std::string_view text) {
  PartReader reader(text);
  return ReadTime(reader);
}

KRN_PackedDateTime KRN_ParseDateTime(std::string_view text, const KRN_DateTimeFormat& format) {
  PartReader reader(IsKnown(format.dateOrder) ? text : "");
  // Read in a statement of its own, because the date must leave the reader before the time does,
  // and the order in which arguments are evaluated is unspecified. The blank between the two goes
  // as the separator behind the date's last part.
  const KRN_Date date = ReadDate(reader, YearForm::Unsigned, format);
  return KRN_PackDateTime(KRN_PackDate(date), KRN_PackTime(ReadTime(reader)));
}

}  // namespace korrindel
