// The grammar of formulas, from the loosest level to the tightest:
//
//   or          =  and { OR and }
//   and         =  null test { AND null test }
//   null test   =  comparison [ IS [ NOT ] NULL ]
//   comparison  =  not [ ( = | <> | != | < | <= | > | >= ) not ]
//   not         =  [ NOT ] shift
//   shift       =  sum { ( << | >> ) sum }
//   sum         =  product { ( + | - ) product }
//   product     =  primary { ( * | / | % ) primary }
//   primary     =  - primary  |  ( or )  |  number  |  'text'  |  name  |  name ( or { , or } )
//
// Stored formulas rely on the parser's leniency. A primary may be missing, and is then NULL, like a
// name that stands for nothing. Whichever token follows a parenthesised expression counts as its
// ')'. Text after the first complete expression is not read.

#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/base/error.h"
#include "sql/formula/item.h"
#include "sql/formula/tokenizer.h"

namespace korrindel {

struct ENG_Function;

class ENG_ExprParser {
 public:
  // The most levels of nesting in a text, and of items in a tree: both are walked recursively.
  static constexpr uint32_t kMaxDepth = 1000;

  // Compiles a formula, which ends at its first zero byte. A text without an expression gives the
  // empty item. Throws xENG_ParserError.
  static ENG_ItemPtr Parse(std::string_view text, const ENG_FormulaScope& scope);

 private:
  ENG_ExprParser(std::string_view text, const ENG_FormulaScope& scope);

  // Each rule starts at the current token, stops at the first one that it cannot use, and gives
  // null when the text holds no such expression.
  ENG_ItemPtr ParseExpression();
  ENG_ItemPtr ParseChain(ENG_ExprToken link);
  ENG_ItemPtr ParseIsNull();
  ENG_ItemPtr ParseComparison();
  ENG_ItemPtr ParseNot();
  ENG_ItemPtr ParseArithmetic(uint32_t minPrecedence);
  ENG_ItemPtr ParsePrimary();
  ENG_ItemPtr ParseNegation();
  ENG_ItemPtr ParseGroup();
  ENG_ItemPtr ParseConstant();
  ENG_ItemPtr ParseName();
  ENG_ItemPtr ParseFunction(const ENG_Function* function);
  ENG_ItemList ParseArguments(const ENG_Function& function);

  ENG_ExprToken Token() const { return mTokens.GetToken(); }

  // Moves past the current token when it is `token`.
  bool Accept(ENG_ExprToken token);

  ENG_ItemPtr CheckDepth(ENG_ItemPtr item) const;
  [[noreturn]] void Fail(KRN_Error code) const;

  const ENG_FormulaScope& mScope;
  ENG_ExprTokenizer mTokens;
  uint32_t mNesting = 0;
};

}  // namespace korrindel
