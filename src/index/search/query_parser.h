// The field search language (docs/searching.md):
//
//   text   = term { (AND | OR) term }        from left to right, without precedence
//   term   = value | "=" value | "==" value | NOT value | ["="] NULL | NOT NULL
//          | lower [AND upper] | upper
//   lower  = (">" | ">=") value
//   upper  = ("<" | "<=") value
//
// It is lenient. One stray value after a term is skipped, the text ends at any other token that
// cannot go on, and a term without a bound selects every record that has a value.
//
// The whole text is parsed before the first term is searched, so a bad one builds no index.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korrindel {

class KRN_BaseField;
class KRN_BitSet;

class KRN_QueryParser {
 public:
  KRN_QueryParser(KRN_BaseField& field, std::string_view text);

  // The records that the text selects. Null when it imposes no condition: it is blank, or a lone
  // "==" on a field without text. Raises NeedValue, NeedLeftBound or NeedRightBound.
  std::unique_ptr<KRN_BitSet> Parse();

 private:
  enum class Token : uint8_t {
    Value,
    Equal,
    Matches,
    Greater,
    GreaterOrEqual,
    Less,
    LessOrEqual,
    And,
    Or,
    Not,
    Null,
    End,
  };
  struct Term;

  Token NextToken();
  Token ReadWord();
  const std::string& RequireValue() const;
  Term ParseTerm();
  // Takes the current token into the term. False when that completes it.
  bool ExtendTerm(Term& term);
  std::unique_ptr<KRN_BitSet> Search(const Term& term);

  KRN_BaseField& mField;
  std::string_view mRest;
  Token mToken = Token::End;
  std::string mValue;  // of the last Value token
};

}  // namespace korrindel
