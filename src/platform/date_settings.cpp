/*
 * Derives the order and separators of dates and times from the strftime patterns of the user's
 * locale. GetDateSettings fetches the two patterns, and ParseDatePatterns reduces each to its
 * conversion letters and first separator. A pattern that does not fit leaves the defaults of
 * DateSettings in place.
 */
#include "platform/date_settings.h"

#include <langinfo.h>
#include <locale.h>  // NOLINT(modernize-deprecated-headers): newlocale is POSIX, not in <clocale>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace korrindel::platform {
namespace {

// What matters of a strftime pattern.
struct Pattern {
  std::string parts;   // one letter for each conversion, the same for all forms of a part
  char separator = 0;  // the punctuation after the first conversion, if any
};

char PartOf(char conversion) {
  switch (conversion) {
    case 'e':
      return 'd';
    case 'Y':
      return 'y';
    case 'I':
    case 'k':
    case 'l':
      return 'H';
    default:
      return conversion;
  }
}

Pattern ReadPattern(std::string_view text) {
  constexpr std::string_view kModifiers = "-_0^#EO";
  constexpr std::string_view kSeparators = "/.-:,";
  // %F is one conversion for three parts, so it is spelled out to be read as ymd.
  if (text == "%F") text = "%Y-%m-%d";

  Pattern pattern;
  for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    at = text.find_first_not_of(kModifiers, at + 1);
    if (at == std::string_view::npos) break;
    // Only punctuation right behind the first conversion counts: %d.%m.%Y gives dmy and a dot,
    // while %d %m %Y gives no separator.
    if (pattern.parts.empty() && text.find_first_of(kSeparators, at) == at + 1) {
      pattern.separator = text[at + 1];
    }
    pattern.parts += PartOf(text[at]);
  }
  return pattern;
}

std::optional<DateOrder> OrderOf(std::string_view parts) {
  if (parts == "mdy") return DateOrder::MonthDayYear;
  if (parts == "dmy") return DateOrder::DayMonthYear;
  if (parts == "ymd") return DateOrder::YearMonthDay;
  return std::nullopt;
}

}  // namespace

DateSettings ParseDatePatterns(std::string_view datePattern, std::string_view timePattern) {
  DateSettings settings;
  const Pattern date = ReadPattern(datePattern);
  if (const auto order = OrderOf(date.parts); order && date.separator != 0) {
    settings.dateOrder = *order;
    settings.dateSeparator = date.separator;
  }
  const Pattern time = ReadPattern(timePattern);
  // A prefix is enough, so %I:%M:%S %p, which reads as HMSp, still yields the colon.
  if (time.parts.starts_with("HM") && time.separator != 0) settings.timeSeparator = time.separator;
  return settings;
}

DateSettings GetDateSettings() {
  const std::unique_ptr<std::remove_pointer_t<locale_t>, void (*)(locale_t)> locale(
      newlocale(LC_TIME_MASK, "", nullptr), freelocale);
  if (!locale) return {};
  // Copied, as the next nl_langinfo_l call may overwrite the returned text.
  const std::string datePattern = nl_langinfo_l(D_FMT, locale.get());
  return ParseDatePatterns(datePattern, nl_langinfo_l(T_FMT, locale.get()));
}

}  // namespace korrindel::platform
