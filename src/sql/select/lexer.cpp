#include "sql/select/lexer.h"

#include <algorithm>
#include <array>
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

// A word is looked up in one slot of a table. The slot follows from the word's length and its first
// and last letters in upper case, which tell the keywords apart.
constexpr size_t kKeywordSlots = 64;

constexpr size_t KeywordSlot(std::string_view word) {
  const auto letter = [](char c) { return size_t{static_cast<uint8_t>(KRN_ToUpper(c))}; };
  return (letter(word.front()) * 4 + letter(word.back()) * 7 + word.size()) % kKeywordSlots;
}

constexpr std::array<Spelling, kKeywordSlots> kKeywordTable = [] {
  std::array<Spelling, kKeywordSlots> table{};
  for (const Spelling& keyword : kKeywords) table[KeywordSlot(keyword.text)] = keyword;
  return table;
}();

static_assert(std::ranges::all_of(kKeywords,
                                  [](const Spelling& keyword) {
                                    return kKeywordTable[KeywordSlot(keyword.text)].token ==
                                           keyword.token;
                                  }),
              "two keywords share a slot");

// For each character, the first symbol that it starts; those that it starts follow that one. The
// size of kSymbols for a character that starts none.
constexpr size_t kNoSymbol = std::size(kSymbols);

constexpr std::array<uint8_t, 256> kFirstSymbol = [] {
  std::array<uint8_t, 256> first{};
  first.fill(kNoSymbol);
  for (size_t i = kNoSymbol; i-- > 0;) first[static_cast<uint8_t>(kSymbols[i].text.front())] = i;
  return first;
}();

static_assert(std::ranges::all_of(kSymbols,
                                  [](const Spelling& symbol) {
                                    const char first = symbol.text.front();
                                    size_t i = kFirstSymbol[static_cast<uint8_t>(first)];
                                    while (i < kNoSymbol && kSymbols[i].text.front() == first) ++i;
                                    return &symbol < kSymbols + i;
                                  }),
              "the symbols that a character starts are not together");

constexpr bool IsPartOfNumber(char c) { return KRN_IsDigit(c) || c == '-' || c == '.' || c == '+'; }

// What a token that starts with a character is, so that the lexer looks at it once.
enum class Start : uint8_t {
  Blank,   // no token: it is skipped
  Stop,    // ';' or a zero byte
  Quote,   // a literal
  Number,  // a digit, a sign or a point
  Symbol,  // or a name, when it is a '!' that starts no "!="
  Word,    // a name or a keyword, maybe in brackets
  Stray,   // punctuation that starts no token, such as the placeholders ? $1 :1 of other engines
};

// A program ported from another engine may pass these in a condition, where no parameter is bound.
constexpr bool IsPlaceholder(char c) { return c == '?' || c == '$'; }

constexpr std::array<Start, 256> kStarts = [] {
  std::array<Start, 256> starts{};
  for (size_t i = 0; i < starts.size(); ++i) {
    const char c = static_cast<char>(i);
    if (KRN_IsSpace(c)) {
      starts[i] = Start::Blank;
    } else if (c == ';' || c == '\0') {
      starts[i] = Start::Stop;
    } else if (c == '\'') {
      starts[i] = Start::Quote;
    } else if (IsPartOfNumber(c)) {
      starts[i] = Start::Number;
    } else if (kFirstSymbol[i] != kNoSymbol) {
      starts[i] = Start::Symbol;
    } else {
      starts[i] = ENG_EndsName(c) || IsPlaceholder(c) ? Start::Stray : Start::Word;
    }
  }
  return starts;
}();

Start StartOf(char c) { return kStarts[static_cast<uint8_t>(c)]; }

std::string_view ScanNumber(std::string_view& rest) {
  const std::string_view number(rest.begin(), std::ranges::find_if_not(rest, IsPartOfNumber));
  rest.remove_prefix(number.size());
  return number;
}

// Letter by letter: the symbols are too short for a call of memcmp to pay.
bool SkipPrefix(std::string_view& rest, std::string_view prefix) {
  if (rest.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (rest[i] != prefix[i]) return false;
  }
  rest.remove_prefix(prefix.size());
  return true;
}

// A name may hold a '!', but not that of "!=". `rest` starts where the name does.
std::string_view ReadName(std::string_view& rest) {
  std::string_view name = ENG_ReadIdentifier(rest);
  if (name.ends_with('!') && rest.starts_with('=') && name.data() + name.size() == rest.data()) {
    name.remove_suffix(1);
    rest = {rest.data() - 1, rest.size() + 1};
  }
  return name;
}

// `rest` follows the word, and is moved past a BY that belongs to the keyword.
std::optional<SQL_Token> FindKeyword(std::string_view word, std::string_view& rest) {
  if (word.empty()) return std::nullopt;
  const auto& [text, token] = kKeywordTable[KeywordSlot(word)];
  if (!KRN_EqualsNoCase(word, text)) return std::nullopt;
  if (token != GroupBy && token != OrderBy) return token;
  std::string_view behind = rest;
  if (!KRN_EqualsNoCase(ENG_ScanIdentifier(behind), "BY")) return std::nullopt;
  rest = behind;
  return token;
}

constexpr std::string_view kSelect = "SELECT ";

size_t LocateSelect(std::string_view text) {
  for (size_t offset = 0; offset + kSelect.size() <= text.size(); ++offset) {
    if (KRN_EqualsNoCase(text.substr(offset, kSelect.size()), kSelect)) return offset;
  }
  throw xKRN_Exception(KRN_Error::ExpectedSelect);
}

}  // namespace

SQL_Clauses SQL_LocateClauses(std::string_view text) {
  const size_t select = LocateSelect(text);
  for (std::string_view rest = text.substr(select + kSelect.size());
       !(rest = KRN_SkipSpace(rest)).empty();) {
    const size_t offset = text.size() - rest.size();
    const std::string_view word = ENG_ReadIdentifier(rest);
    if (rest.size() == text.size() - offset) rest.remove_prefix(1);
    // Behind a '.' it is the name of a field.
    if (KRN_EqualsNoCase(word, "FROM") && text[offset] != '[' && text[offset - 1] != '.') {
      return {select, offset};
    }
  }
  throw xKRN_Exception(KRN_Error::ExpectedFrom);
}

void SQL_Lexer::ScanFrom(size_t offset, bool resolveNames, size_t stop) {
  mRest = mText.substr(offset);
  mResolveNames = resolveNames;
  mStop = stop;
  ScanToken();
}

void SQL_Lexer::ResumeAt(Position position, bool resolveNames) {
  mToken = position.token;
  mOffset = position.offset;
  mRest = position.rest;
  mResolveNames = resolveNames;
  mStop = std::string_view::npos;
}

void SQL_Lexer::ScanToken() {
  mRest = KRN_SkipSpace(mRest);
  mOffset = mText.size() - mRest.size();
  mToken = mOffset == mStop || mRest.empty() ? End : ReadToken();
}

SQL_Token SQL_Lexer::ReadToken() {
  switch (StartOf(mRest.front())) {
    case Start::Stop:
      return KRN_SkipSpace(mRest.substr(1)).empty() ? End : None;
    case Start::Quote:
      mLiteral = ENG_ScanQuotedString(mRest);
      mName = mLiteral;
      return Name;
    case Start::Number:
      mName = ScanNumber(mRest);
      return Name;
    case Start::Symbol:
      if (const auto symbol = ReadSymbol()) return *symbol;
      return ReadWord();
    case Start::Word:
      return ReadWord();
    default:
      return None;
  }
}

std::optional<SQL_Token> SQL_Lexer::ReadSymbol() {
  const char first = mRest.front();
  for (size_t i = kFirstSymbol[static_cast<uint8_t>(first)];
       i < kNoSymbol && kSymbols[i].text.front() == first; ++i) {
    if (SkipPrefix(mRest, kSymbols[i].text)) return kSymbols[i].token;
  }
  return std::nullopt;
}

SQL_Token SQL_Lexer::ReadWord() {
  const std::string_view word = ReadName(mRest);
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

  std::string_view behind = KRN_SkipSpace(mRest.substr(1));
  mField.field = table->GetObject().FindField(ReadName(behind));
  if (!mField.field) return std::nullopt;
  mRest = behind;
  return Field;
}

std::string SQL_Lexer::TakeName(KRN_Error error) {
  // A literal's own copy is handed over whole.
  std::string name =
      mName.data() == mLiteral.data() ? std::exchange(mLiteral, {}) : std::string(mName);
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
