/*
 * Makes upper- and lower-case copies of texts and orders two texts regardless of case, byte by
 * byte through the header's inline character functions.
 */
#include "kernel/text/ascii.h"

#include <algorithm>
#include <cstdint>

namespace korrindel {

std::string KRN_ToUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = KRN_ToUpper(c);
  return result;
}

std::string KRN_ToLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = KRN_ToLower(c);
  return result;
}

int KRN_CompareNoCase(std::string_view a, std::string_view b, size_t limit) {
  a = a.substr(0, limit);
  b = b.substr(0, limit);
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    // Compared as unsigned bytes, 0xE9 sorts after "Z" even where char is signed.
    const int order =
        static_cast<uint8_t>(KRN_ToUpper(a[i])) - static_cast<uint8_t>(KRN_ToUpper(b[i]));
    if (order != 0) return order;
  }
  return (a.size() > b.size()) - (a.size() < b.size());
}

}  // namespace korrindel
