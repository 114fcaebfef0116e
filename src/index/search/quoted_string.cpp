/*
 * Scans a quoted literal and advances the caller's view past it.
 */
#include "index/search/quoted_string.h"

namespace korrindel {

std::string ENG_ScanQuotedString(std::string_view& rest, ENG_UnclosedQuote unclosed) {
  std::string value;
  for (size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] == '\'') {
      rest.remove_prefix(i + 1);
      return value;
    }
    // Skipping the backslash appends the quote behind it without testing it as the closing one.
    if (rest.substr(i).starts_with("\\'")) ++i;
    value += rest[i];
  }
  rest.remove_prefix(rest.size());
  if (unclosed == ENG_UnclosedQuote::LosesLastCharacter && !value.empty()) value.pop_back();
  return value;
}

}  // namespace korrindel
