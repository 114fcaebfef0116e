// The tokens of the command language. It has no lexer of the usual kind, because what a piece of
// text is depends on where it stands: a statement asks for a keyword, a name or a value.
//
//   keyword  a whole word, in any case
//   name     letters, digits and '_'; or anything in 'quotes', "quotes" or [brackets]
//   value    :N, the N-th bound parameter
//            'text' or "text", in which a backslash before that quote is the only escape
//            a bare run of characters up to a blank or one of ( ) , : ;

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "api/command/value.h"
#include "api/parameter.h"
#include "kernel/base/error.h"

namespace korrindel {

// Borrows the text and the parameters. Every token may have blanks before it.
class APX_SqlReader {
 public:
  // A longer name is refused, lest a statement act on what its start names.
  static constexpr size_t kMaxTableNameLength = 127;
  static constexpr size_t kMaxNameLength = 503;

  APX_SqlReader(std::string_view text, APX_BindList binds) : mRest(text), mBinds(binds) {}

  // Whether only blanks are left, with at most one terminator among them.
  bool IsAtEnd() const;
  // Whether only blanks and whole lines of comment are left, which begin with '#' or "--".
  bool HoldsOnlyComments() const;
  // The text from the next token on.
  std::string_view GetRest() const;

  bool MatchKeyword(std::string_view keyword) const;
  // These two step over what they find; a keyword takes the blanks behind it along.
  bool SkipKeyword(std::string_view keyword);
  bool Skip(char symbol);
  // The same, but these raise the error when something else stands there.
  void ExpectKeyword(std::string_view keyword, KRN_Error error);
  void Expect(char symbol, KRN_Error error);

  // Empty when no name stands there. One that is never closed runs to the end of the text. Raises
  // SyntaxError for a name longer than the limit.
  std::string_view ReadName(size_t limit = kMaxNameLength);
  std::string_view ExpectName(KRN_Error error, size_t limit = kMaxNameLength);
  // The field's name in "table.field", which must follow the dot at once. Raises SqlFieldNotFound.
  std::string_view ExpectNameAfterDot();

  // Raises InvalidFieldValue for a parameter that is not bound, and `unclosed` for a quoted text
  // that does not end.
  APX_Value ScanValue(KRN_Error unclosed);
  // The same, but raises `missing` where no value stands, as at the end of the text or before a
  // ',' or a ';'.
  APX_Value ExpectValue(KRN_Error unclosed, KRN_Error missing);

  // The text between a '(' and the ')' that matches it, both of which it expects.
  std::string_view ReadParenthesized();

  // Reads items that commas separate, and the ')' behind them; the caller has read the '('. Raises
  // ExpectedComma for a list that is not closed, also where the text ends behind a '(' or a ','.
  template <class ReadItem>
  void ReadList(ReadItem readItem) {
    for (;;) {
      if (GetRest().empty()) throw xKRN_Exception(KRN_Error::ExpectedComma);
      readItem();
      if (Skip(')')) return;
      Expect(',', KRN_Error::ExpectedComma);
    }
  }

 private:
  void SkipBlanks() { mRest = GetRest(); }
  std::string_view Take(size_t count);
  std::string_view GetParameter(int32_t number) const;
  std::string ScanQuoted(KRN_Error unclosed);

  std::string_view mRest;
  APX_BindList mBinds;
};

}  // namespace korrindel
