#include "sql/select/lexer.h"

#include <algorithm>
#include <utility>

#include "index/search/quoted_string.h"
#include "kernel/text/ascii.h"
#include "sql/identifier.h"

namespace korrindel {
namespace {

using enum SQL_Token;

struct Spelling {
  std::string_view text;
  SQL_Token token;
};

// A symbol stands before those that it starts with.
constexpr Spelling kSymbols[] = {{",", Comma},
                                 {"(", LeftParenthesis},
                                 {")", RightParenthesis},
                                 {"**", DoubleStar},
                                 {"*=*", FullOuterJoin},
                                 {"*=", LeftOuterJoin},
                                 {"*", Star},
                                 {"=*", RightOuterJoin},
                                 {"=", Equal},
                                 {"<>", NotEqual},
                                 {"<=", LessOrEqual},
                                 {"<", Less},
                                 {">=", GreaterOrEqual},
                                 {">", Greater},
                                 {"!=", NotEqual}};

// GROUP and ORDER are keywords only before BY.
constexpr Spelling kKeywords[] = {{"ALL", All},        {"AND", And},       {"AS", As},
                                  {"ASC", Asc},        {"AVG", Avg},       {"BETWEEN", Between},
                                  {"COUNT", Count},    {"DESC", Desc},     {"DISTINCT", Distinct},
                                  {"FROM", From},      {"GROUP", GroupBy}, {"IN", In},
                                  {"IS", Is},          {"LEFT", Left},     {"LIKE", Like},
                                  {"MAX", Max},        {"MIN", Min},       {"NOT", Not},
                                  {"NO_CASE", NoCase}, {"NULL", Null},     {"OR", Or},
                                  {"ORDER", OrderBy},  {"REGEX", RegEx},   {"SELECT", Select},
                                  {"SUM", Sum},        {"WHERE", Where}};

bool IsPartOfNumber(char c) { return KRN_IsDigit(c) || c == '-' || c == '.' || c == '+'; }

std::string_view ScanNumber(std::string_view& rest) {
  const std::string_view number(rest.begin(), std::ranges::find_if_not(rest, IsPartOfNumber));
  rest.remove_prefix(number.size());
  return number;
}

bool SkipPrefix(std::string_view& rest, std::string_view prefix) {
  if (!rest.starts_with(prefix)) return false;
  rest.remove_prefix(prefix.size());
  return true;
}

// A name may hold a '!', but not that of "!=".
std::string_view ScanName(std::string_view& rest) {
  std::string_view name = ENG_ScanIdentifier(rest);
  if (name.ends_with('!') && rest.starts_with('=') && name.data() + name.size() == rest.data()) {
    name.remove_suffix(1);
    rest = {rest.data() - 1, rest.size() + 1};
  }
  return name;
}

// `rest` follows the word, and is moved past a BY that belongs to the keyword.
std::optional<SQL_Token> FindKeyword(std::string_view word, std::string_view& rest) {
  for (const auto& [text, token] : kKeywords) {
    if (!KRN_EqualsNoCase(word, text)) continue;
    if (token != GroupBy && token != OrderBy) return token;
    std::string_view behind = rest;
    if (!KRN_EqualsNoCase(ENG_ScanIdentifier(behind), "BY")) break;
    rest = behind;
    return token;
  }
  return std::nullopt;
}

size_t LocateSelect(std::string_view text) {
  constexpr std::string_view kSelect = "SELECT ";
  for (size_t offset = 0; offset < text.size(); ++offset) {
    if (KRN_EqualsNoCase(text.substr(offset, kSelect.size()), kSelect)) return offset;
  }
  throw xKRN_Exception(KRN_Error::ExpectedSelect);
}

}  // namespace

SQL_Clauses SQL_LocateClauses(std::string_view text) {
  const size_t select = LocateSelect(text);
  for (std::string_view rest = text.substr(select); !(rest = KRN_SkipSpace(rest)).empty();) {
    const size_t offset = text.size() - rest.size();
    const std::string_view word = ENG_ScanIdentifier(rest);
    if (rest.size() == text.size() - offset) rest.remove_prefix(1);
    // Behind a '.' it is the name of a field.
    if (KRN_EqualsNoCase(word, "FROM") && text[offset] != '[' && text[offset - 1] != '.') {
      return {select, offset};
    }
  }
  throw xKRN_Exception(KRN_Error::ExpectedFrom);
}

void SQL_Lexer::ScanFrom(size_t offset, bool resolveNames) {
  mRest = mText.substr(offset);
  mResolveNames = resolveNames;
  ScanToken();
}

void SQL_Lexer::ScanToken() {
  mRest = KRN_SkipSpace(mRest);
  mOffset = mText.size() - mRest.size();
  mToken = ReadToken();
}

SQL_Token SQL_Lexer::ReadToken() {
  if (mRest.empty()) return End;
  const char first = mRest.front();
  if (first == ';' || first == '\0') return KRN_SkipSpace(mRest.substr(1)).empty() ? End : None;
  if (first == '\'') {
    mName = ENG_ScanQuotedString(mRest);
    return Name;
  }
  if (IsPartOfNumber(first)) {
    mName = ScanNumber(mRest);
    return Name;
  }
  for (const auto& [text, token] : kSymbols) {
    if (first == text.front() && SkipPrefix(mRest, text)) return token;
  }
  return ReadWord();
}

SQL_Token SQL_Lexer::ReadWord() {
  const size_t left = mRest.size();
  const std::string_view word = ScanName(mRest);
  if (mRest.size() == left) return None;
  if (const auto keyword = FindKeyword(word, mRest)) return *keyword;
  if (mResolveNames) {
    if (const auto reference = ResolveFieldRef(word)) return *reference;
  }
  mName = word;
  return Name;
}

std::optional<SQL_Token> SQL_Lexer::ResolveFieldRef(std::string_view word) {
  if (mRest.starts_with('.')) return ResolveQualified(word);
  for (uint32_t entry = 0; entry < mFrom.size(); ++entry) {
    mField = {mFrom[entry].GetObject().FindField(word), entry};
    if (mField.field) return Field;
  }
  return std::nullopt;
}

std::optional<SQL_Token> SQL_Lexer::ResolveQualified(std::string_view tableName) {
  const auto table = std::ranges::find_if(mFrom, [&](const SQL_FromEntry& entry) {
    return KRN_EqualsNoCase(entry.GetObject().GetName(), tableName);
  });
  if (table == mFrom.end()) Fail(KRN_Error::SqlTableNotFound);
  mField.entry = static_cast<uint32_t>(table - mFrom.begin());
  if (SkipPrefix(mRest, ".**")) return TableDoubleStar;
  if (SkipPrefix(mRest, ".*")) return TableStar;

  std::string_view behind = mRest.substr(1);
  mField.field = table->GetObject().FindField(ScanName(behind));
  if (!mField.field) return std::nullopt;
  mRest = behind;
  return Field;
}

bool SQL_Lexer::Skip(SQL_Token token) {
  if (mToken != token) return false;
  ScanToken();
  return true;
}

void SQL_Lexer::Expect(SQL_Token token, KRN_Error error) {
  if (!Skip(token)) Fail(error);
}

std::string SQL_Lexer::TakeName(KRN_Error error) {
  std::string name = std::exchange(mName, {});
  Expect(Name, error);
  return name;
}

SQL_FieldRef SQL_Lexer::TakeField(KRN_Error error) {
  const SQL_FieldRef field = mField;
  Expect(Field, error);
  return field;
}

void SQL_Lexer::Fail(KRN_Error error) const {
  throw xENG_ParserError(error, static_cast<int32_t>(mOffset));
}

}  // namespace korrindel
