/*
 * Cuts a statement's text into keywords, names and values, from front to back. The one piece of
 * state is mRest, the text not yet read: the Skip, Read, Scan and Expect methods shorten it, while
 * the const methods just look ahead. The Expect methods build on the others and throw the error
 * their caller chose. Names are views into the statement's text, so that text must outlive them,
 * whereas a quoted value is copied because its escapes are removed.
 */
#include "api/command/sql_reader.h"

#include <algorithm>

#include "kernel/text/ascii.h"
#include "kernel/text/number_text.h"

namespace korrindel {
namespace {

using namespace std::string_view_literals;

// A zero byte counts as a ';', as it does in a query. Were it the end of the text, it could cut the
// condition off a statement.
constexpr std::string_view kBlanks = " \t\r\n";
// The sv suffix keeps the zero byte in the length; a conversion from a plain literal would stop in
// front of it.
constexpr std::string_view kTerminators = ";\0"sv;
constexpr std::string_view kBareValueEnds = " \t\r\n(),:;\0"sv;

bool IsQuote(char c) { return c == '\'' || c == '"'; }

size_t MeasureWord(std::string_view text) {
  const auto isIdentifier = [](char c) { return KRN_IsAlnum(c) || c == '_'; };
  return std::ranges::find_if_not(text, isIdentifier) - text.begin();
}

// For nothing but blanks the search gives npos, which the minimum turns into the size; substr
// would throw for a start beyond the end.
std::string_view WithoutLeadingBlanks(std::string_view text) {
  return text.substr(std::min(text.find_first_not_of(kBlanks), text.size()));
}

}  // namespace

std::string_view APX_SqlReader::GetRest() const { return WithoutLeadingBlanks(mRest); }

bool APX_SqlReader::IsAtEnd() const {
  const std::string_view rest = GetRest();
  // Just one terminator is dropped: ";" is the end, but "; ;" leaves a ';' and is not.
  return WithoutLeadingBlanks(rest.substr(rest.find_first_of(kTerminators) == 0 ? 1 : 0)).empty();
}

bool APX_SqlReader::HoldsOnlyComments() const {
  for (std::string_view rest = GetRest(); !rest.empty(); rest = WithoutLeadingBlanks(rest)) {
    if (!rest.starts_with('#') && !rest.starts_with("--")) return false;
    rest.remove_prefix(std::min(rest.find_first_of("\r\n"), rest.size()));
  }
  return true;
}

// All that is left when there are fewer characters.
std::string_view APX_SqlReader::Take(size_t count) {
  // The count may be npos. substr cuts it down to what is left, but remove_prefix does not, so it
  // gets the size of the piece.
  const std::string_view taken = mRest.substr(0, count);
  mRest.remove_prefix(taken.size());
  return taken;
}

// ---- Keywords and symbols

bool APX_SqlReader::MatchKeyword(std::string_view keyword) const {
  const std::string_view rest = GetRest();
  // The whole word is compared, so "selected" does not match "select".
  return KRN_EqualsNoCase(rest.substr(0, MeasureWord(rest)), keyword);
}

bool APX_SqlReader::SkipKeyword(std::string_view keyword) {
  if (!MatchKeyword(keyword)) return false;
  mRest = WithoutLeadingBlanks(GetRest().substr(keyword.size()));
  return true;
}

bool APX_SqlReader::Skip(char symbol) {
  SkipBlanks();
  if (!mRest.starts_with(symbol)) return false;
  // Blanks behind the symbol stay, which is how ExpectNameAfterDot can notice one after a dot.
  Take(1);
  return true;
}

void APX_SqlReader::ExpectKeyword(std::string_view keyword, KRN_Error error) {
  if (!SkipKeyword(keyword)) throw xKRN_Exception(error);
}

void APX_SqlReader::Expect(char symbol, KRN_Error error) {
  if (!Skip(symbol)) throw xKRN_Exception(error);
}

std::string_view APX_SqlReader::ReadParenthesized() {
  Expect('(', KRN_Error::ExpectedLeftParenthesis);
  // For "(a(b)c)" the depth goes 1, 2, 1, 0 and the loop stops at the last ')', giving "a(b)c".
  // Without a match it runs to the end, and Expect then raises the error.
  size_t length = 0;
  for (size_t depth = 1; length < mRest.size(); ++length) {
    if (mRest[length] == '(') ++depth;
    if (mRest[length] == ')' && --depth == 0) break;
  }
  const std::string_view inside = Take(length);
  Expect(')', KRN_Error::ExpectedRightParenthesis);
  return inside;
}

// ---- Names

std::string_view APX_SqlReader::ReadName(size_t limit) {
  SkipBlanks();
  const char opener = mRest.empty() ? '\0' : mRest.front();
  const bool isEnclosed = IsQuote(opener) || opener == '[';
  if (isEnclosed) Take(1);
  const size_t length = isEnclosed
                            ? std::min(mRest.find(opener == '[' ? ']' : opener), mRest.size())
                            : MeasureWord(mRest);
  if (length > limit) throw xKRN_Exception(KRN_Error::SyntaxError);
  const std::string_view name = Take(length);
  if (isEnclosed) Take(1);
  return name;
}

std::string_view APX_SqlReader::ExpectName(KRN_Error error, size_t limit) {
  const std::string_view name = ReadName(limit);
  if (name.empty()) throw xKRN_Exception(error);
  return name;
}

std::string_view APX_SqlReader::ExpectNameAfterDot() {
  if (mRest.find_first_of(kBlanks) == 0) throw xKRN_Exception(KRN_Error::SqlFieldNotFound);
  return ExpectName(KRN_Error::SqlFieldNotFound);
}

// ---- Values

APX_Value APX_SqlReader::ScanValue(KRN_Error unclosed) {
  SkipBlanks();
  if (mRest.starts_with(':')) {
    // A number of 0 is no parameter. The colon then stays for the bare scan, which stops at it at
    // once and gives an empty value.
    if (const auto number = KRN_ScanLong(mRest.substr(1)); number.value != 0) {
      Take(1 + number.length);
      return APX_Value::Bare(GetParameter(number.value));
    }
  }
  if (!mRest.empty() && IsQuote(mRest.front())) return APX_Value::Quoted(ScanQuoted(unclosed));
  return APX_Value::Bare(Take(mRest.find_first_of(kBareValueEnds)));
}

// Only a bare value can be empty, and it is empty where the scan takes nothing.
APX_Value APX_SqlReader::ExpectValue(KRN_Error unclosed, KRN_Error missing) {
  // Blanks go first, or stepping over them would pass for having read a value.
  SkipBlanks();
  const size_t before = mRest.size();
  APX_Value value = ScanValue(unclosed);
  if (mRest.size() == before) throw xKRN_Exception(missing);
  return value;
}

std::string_view APX_SqlReader::GetParameter(int32_t number) const {
  if (number < 1 || static_cast<size_t>(number) > mBinds.size()) {
    throw xKRN_Exception(KRN_Error::InvalidFieldValue);
  }
  const APX_IParameter& parameter = *mBinds[number - 1];
  const char* text = parameter.GetString();
  return {text, parameter.GetLength()};
}

std::string APX_SqlReader::ScanQuoted(KRN_Error unclosed) {
  const char quote = Take(1).front();
  std::string text;
  // In 'it\'s' the first piece ends with a backslash, so that backslash is replaced by the quote
  // and the scan goes on, giving it's. A backslash elsewhere stays.
  for (;;) {
    const std::string_view piece = Take(mRest.find(quote));
    if (Take(1).empty()) throw xKRN_Exception(unclosed);
    text += piece;
    if (!piece.ends_with('\\')) return text;
    text.back() = quote;
  }
}

}  // namespace korrindel
