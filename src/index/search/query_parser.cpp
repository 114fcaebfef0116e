/*
 * Turns the search text of a field into a set of records, in one pass with one token of lookahead.
 * Parse gathers the terms first, then has the field search each one and merges the sets from left
 * to right. mToken is the token being looked at and mValue the text of the last value, which has
 * to be copied into the term before NextToken moves on and may overwrite it.
 */
#include "index/search/query_parser.h"

#include <optional>
#include <utility>
#include <vector>

#include "fields/base_field.h"
#include "index/search/quoted_string.h"
#include "index/table/table.h"
#include "kernel/base/error.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/ascii.h"

namespace korrindel {

struct KRN_QueryParser::Term {
  enum class Kind : uint8_t { Range, Prefix, Pattern, Null, NotNull, NotEqual };

  // All but a range keep their one value as `low`.
  Kind kind = Kind::Range;
  std::optional<std::string> low, high;
  bool lowInclusive = true;
  bool highInclusive = true;
  Token connective = Token::End;  // what joins it to the terms before it
};

// Keeps only a view, so the text has to outlive the parser.
KRN_QueryParser::KRN_QueryParser(KRN_BaseField& field, std::string_view text)
    : mField(field), mRest(UpToTerminator(text)) {}

KRN_QueryParser::Token KRN_QueryParser::NextToken() {
  using enum Token;
  // Tried in this order, so the longer operators come first: with ">" ahead of ">=", the text
  // ">=5" would scan as Greater and then Equal.
  static constexpr std::pair<std::string_view, Token> kOperators[] = {
      {"==", Matches}, {">=", GreaterOrEqual}, {"<=", LessOrEqual},
      {"=", Equal},    {">", Greater},         {"<", Less}};

  mRest = KRN_SkipSpace(mRest);
  if (mRest.empty()) return mToken = End;
  // Keywords are looked up among bare words only, so a quoted 'and' is a value.
  if (mRest.front() == '\'') {
    mValue = ENG_ScanQuotedString(mRest, ENG_UnclosedQuote::KeepsAll);
    return mToken = Value;
  }
  for (const auto& [text, token] : kOperators) {
    if (!mRest.starts_with(text)) continue;
    mRest.remove_prefix(text.size());
    return mToken = token;
  }
  return mToken = ReadWord();
}

// At a comma or parenthesis the word is empty, and stays so: nothing behind it is ever read.
KRN_QueryParser::Token KRN_QueryParser::ReadWord() {
  using enum Token;
  static constexpr std::pair<std::string_view, Token> kKeywords[] = {
      {"AND", And}, {"OR", Or}, {"NOT", Not}, {"NULL", Null}};

  mValue = mRest.substr(0, mRest.find_first_of(" ,()=><"));
  mRest.remove_prefix(mValue.size());
  for (const auto& [text, token] : kKeywords) {
    if (KRN_EqualsNoCase(mValue, text)) return token;
  }
  return Value;
}

const std::string& KRN_QueryParser::RequireValue() const {
  if (mToken != Token::Value) throw xKRN_NeedValue();
  return mValue;
}

KRN_QueryParser::Term KRN_QueryParser::ParseTerm() {
  Term term;
  while (ExtendTerm(term)) {
  }
  if (mToken == Token::Value) NextToken();
  return term;
}

// "> 5 AND < 9" takes three calls: the first sets low to 5 and stops at AND, the second steps to
// "<", and the third sets high to 9 and returns false.
bool KRN_QueryParser::ExtendTerm(Term& term) {
  using enum Token;
  using Kind = Term::Kind;
  const Token first = mToken;
  switch (first) {
    case Value:
      if (term.low) break;
      term.low = term.high = mValue;
      // On a text field a bare abc finds a prefix, while "=abc" stays a range from abc to abc with
      // both ends included.
      if (KRN_HoldsText(mField.GetType())) term.kind = Kind::Prefix;
      break;
    case Equal:
      if (NextToken() == Null) return true;
      RequireValue();
      if (!term.low) term.low = term.high = mValue;
      break;
    case Greater:
    case GreaterOrEqual:
      NextToken();
      term.low = RequireValue();
      term.lowInclusive = first == GreaterOrEqual;
      NextToken();
      return true;
    case Less:
    case LessOrEqual:
      NextToken();
      term.high = RequireValue();
      term.highInclusive = first == LessOrEqual;
      break;
    // An AND met here must bring the upper bound of an open range, so "> 5 AND 7" raises
    // NeedRightBound. In "< 9 AND > 5" the first term is already complete, and Parse takes the AND
    // as a connective.
    case And:
      if (!term.low) throw xKRN_NeedLeftBound();
      NextToken();
      if (mToken != Less && mToken != LessOrEqual) throw xKRN_NeedRightBound();
      return true;
    case Null:
      term.kind = Kind::Null;
      break;
    case Not:
    case Matches:
      // NextToken has to stand first in the test, as both operators must step to their operand.
      // "== NULL" then fails in RequireValue.
      if (NextToken() == Null && first == Not) {
        term.kind = Kind::NotNull;
        break;
      }
      term.kind = first == Not ? Kind::NotEqual : Kind::Pattern;
      term.low = RequireValue();
      // The value stays current, and counts as the one that may be skipped after a term.
      return false;
    case Or:
    case End:
      return false;
  }
  NextToken();
  return false;
}

std::unique_ptr<KRN_BitSet> KRN_QueryParser::Search(const Term& term) {
  using enum Term::Kind;
  switch (term.kind) {
    case Range:
      return mField.FindRangeByText({term.low, term.lowInclusive, term.high, term.highInclusive});
    case Prefix:
      return mField.FindPrefix(*term.low);
    case Pattern:
      if (!KRN_HoldsText(mField.GetType())) return nullptr;
      return mField.FindLike(*term.low, /*caseSensitive=*/true);
    case Null:
      return mField.FindNulls();
    case NotNull:
      return mField.FindRange({});
    case NotEqual:
      break;
  }
  std::unique_ptr<KRN_BitSet> others = mField.GetTable()->GetAllRecords();
  // Subtracting from all records keeps those whose field is null, which NOT value therefore
  // selects too.
  others->Subtract(*mField.FindRangeByText(KRN_TextBounds::Exactly(*term.low)));
  return others;
}

std::unique_ptr<KRN_BitSet> KRN_QueryParser::Parse() {
  if (NextToken() == Token::End) return nullptr;
  std::vector<Term> terms{ParseTerm()};
  while (mToken == Token::And || mToken == Token::Or) {
    const Token connective = mToken;
    NextToken();
    terms.emplace_back(ParseTerm()).connective = connective;
  }
  // A lone term passes its null on, meaning no condition; among several terms a null counts as an
  // empty set instead.
  if (terms.size() == 1) return Search(terms.front());

  std::unique_ptr<KRN_BitSet> result = mField.GetTable()->MakeEmptySet();
  for (const Term& term : terms) {
    std::unique_ptr<KRN_BitSet> records = Search(term);
    if (!records) records = mField.GetTable()->MakeEmptySet();
    // The first term still has End as its connective, so it is united with the empty set. "1 OR 2
    // AND 3" is thus (1 OR 2) AND 3.
    if (term.connective == Token::And) {
      result->Intersect(*records);
    } else {
      result->Union(*records);
    }
  }
  return result;
}

std::unique_ptr<KRN_BitSet> KRN_BaseField::FindBySearchText() {
  // The text is taken out before it is parsed, so it serves one search even when Parse throws.
  const std::optional<std::string> text = std::exchange(mSearchText, std::nullopt);
  return text ? KRN_QueryParser(*this, *text).Parse() : nullptr;
}

}  // namespace korrindel
