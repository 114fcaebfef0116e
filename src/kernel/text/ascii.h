// Character classes and letter case, whatever the process's locale. A byte from 0x80 up belongs to
// no class and has no case.

#pragma once

#include <string>
#include <string_view>

namespace korrindel {

constexpr bool KRN_IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool KRN_IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool KRN_IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool KRN_IsAlpha(char c) { return KRN_IsUpper(c) || KRN_IsLower(c); }
constexpr bool KRN_IsAlnum(char c) { return KRN_IsAlpha(c) || KRN_IsDigit(c); }
constexpr bool KRN_IsPrintable(char c) { return c >= ' ' && c <= '~'; }
// Blank, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool KRN_IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char KRN_ToUpper(char c) { return KRN_IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char KRN_ToLower(char c) { return KRN_IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int KRN_HexDigitValue(char c) {
  if (KRN_IsDigit(c)) return c - '0';
  const char upper = KRN_ToUpper(c);
  return upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : -1;
}

// The text without its leading white space.
// By pointer, which the compiler keeps in one register: the lexers call it before every token.
constexpr std::string_view KRN_SkipSpace(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end && KRN_IsSpace(*at)) ++at;
  return {at, end};
}

std::string KRN_ToUpper(std::string_view text);
std::string KRN_ToLower(std::string_view text);

// Below, equal to or above 0: the order of the first `limit` bytes of both texts in upper case.
// Names of tables and fields, and key words, are compared this way.
int KRN_CompareNoCase(std::string_view a, std::string_view b,
                      size_t limit = std::string_view::npos);

// The same as a comparison of 0, inline for the short names and key words that it mostly sees.
constexpr bool KRN_EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && KRN_ToUpper(a[i]) != KRN_ToUpper(b[i])) return false;
  }
  return true;
}

}  // namespace korrindel
