/*
 * Turns the text of a formula into a tree of items by recursive descent with one token of
 * lookahead. Control runs from the loosest operators down to the primaries, and the items come
 * back up, each built from the operands below it. A null item on the way up is a missing operand,
 * which most levels hand on to the item they build. Errors leave as exceptions that carry the
 * tokenizer's position.
 */
#include "sql/formula/parser.h"

#include <utility>

#include "kernel/base/scope_exit.h"
#include "sql/formula/comparisons.h"
#include "sql/formula/constants.h"
#include "sql/formula/function_table.h"
#include "sql/formula/operators.h"

namespace korrindel {
namespace {

using enum ENG_ExprToken;

// The loosest level is 1, so that the 0 of a token that is no operator ends the loop in
// ParseArithmetic.
constexpr uint32_t kShiftPrecedence = 1;

// How tightly a two-operand arithmetic operator binds; 0 for every other token.
uint32_t PrecedenceOf(ENG_ExprToken token) {
  if (token == ShiftLeft || token == ShiftRight) return kShiftPrecedence;
  if (token == Plus || token == Minus) return kShiftPrecedence + 1;
  if (token == Times || token == Divide || token == Remainder) return kShiftPrecedence + 2;
  return 0;
}

// Relies on the enumerators from Equal to GreaterEqual being contiguous and standing for relations
// only.
bool IsRelation(ENG_ExprToken token) { return token >= Equal && token <= GreaterEqual; }

}  // namespace

ENG_ExprParser::ENG_ExprParser(std::string_view text, const ENG_FormulaScope& scope)
    : mScope(scope), mTokens(text) {}

ENG_ItemPtr ENG_ExprParser::Parse(std::string_view text, const ENG_FormulaScope& scope) {
  ENG_ItemPtr root = ENG_ExprParser(UpToTerminator(text), scope).ParseExpression();
  // A caller can thus evaluate the root without testing for null.
  if (!root) root = std::make_unique<ENG_Item>();
  return root;
}

ENG_ItemPtr ENG_ExprParser::ParseExpression() { return ParseChain(Or); }

// A whole chain of OR or AND is one item, so its length adds nothing to the depth of the tree.
ENG_ItemPtr ENG_ExprParser::ParseChain(ENG_ExprToken link) {
  ENG_ItemList operands;
  do {
    // Each operand of OR is a whole chain of AND, which binds tighter: a OR b AND c becomes OR(a,
    // AND(b, c)).
    operands.push_back(link == Or ? ParseChain(And) : ParseIsNull());
  } while (Accept(link));
  // A single operand goes up unwrapped, and may be null.
  if (operands.size() == 1) return std::move(operands.front());
  return CheckDepth(ENG_MakeLogicalChain(link, std::move(operands)));
}

ENG_ItemPtr ENG_ExprParser::ParseIsNull() {
  ENG_ItemPtr operand = ParseComparison();
  if (!Accept(Is)) return operand;
  const bool negated = Accept(Not);
  if (!Accept(Null)) Fail(KRN_Error::ExpectedNull);
  return CheckDepth(ENG_MakeNullTest(std::move(operand), negated));
}

ENG_ItemPtr ENG_ExprParser::ParseComparison() {
  ENG_ItemPtr left = ParseNot();
  const ENG_ExprToken relation = Token();
  // There is no loop here, so in a = b = c the second relation is left for the caller.
  if (!IsRelation(relation)) return left;
  mTokens.ScanToken();
  ENG_ItemPtr right = ParseNot();
  // Comparisons are stricter than arithmetic, NOT and the null test, which take a missing operand
  // as NULL.
  if (!left || !right) Fail(KRN_Error::SyntaxError);
  return CheckDepth(ENG_MakeComparison(std::move(left), std::move(right), relation, mScope));
}

ENG_ItemPtr ENG_ExprParser::ParseNot() {
  const bool negated = Accept(Not);
  ENG_ItemPtr operand = ParseArithmetic(kShiftPrecedence);
  if (negated) return CheckDepth(ENG_MakeNot(std::move(operand)));
  // A NOT behind an operand, as in "a NOT", fits no rule. Without this test it could end the
  // expression and be dropped in silence.
  if (Token() == Not) Fail(KRN_Error::SyntaxError);
  return operand;
}

// Shifts, sums and products, by precedence climbing.
ENG_ItemPtr ENG_ExprParser::ParseArithmetic(uint32_t minPrecedence) {
  ENG_ItemPtr left = ParsePrimary();
  while (PrecedenceOf(Token()) >= minPrecedence) {
    const ENG_ExprToken operation = Token();
    mTokens.ScanToken();
    // Asking for a tighter level on the right groups equal operators to the left: in 10 - 4 - 3
    // the right side is only 4, and the loop goes on with 6 - 3. In 1 + 2 * 3 the right side takes
    // in the whole product.
    ENG_ItemPtr right = ParseArithmetic(PrecedenceOf(operation) + 1);
    left = CheckDepth(ENG_MakeArithmetic(std::move(left), std::move(right), operation));
  }
  return left;
}

ENG_ItemPtr ENG_ExprParser::ParsePrimary() {
  // Every recursion of the grammar passes through here.
  if (mNesting > kMaxDepth || Token() == Stray) Fail(KRN_Error::SyntaxError);
  // The count is raised for this primary alone, so operands side by side do not add up.
  const KRN_ValueRestorer nesting(mNesting, mNesting + 1);

  if (Accept(Minus)) return ParseNegation();
  if (Accept(Open)) return ParseGroup();
  if (Token() == Number || Token() == String) return ParseConstant();
  if (Token() == Name) return ParseName();
  return nullptr;
}

// The sign takes only a primary and so binds tighter than any two-operand operator: -a * b negates
// a first.
ENG_ItemPtr ENG_ExprParser::ParseNegation() { return CheckDepth(ENG_MakeNegation(ParsePrimary())); }

ENG_ItemPtr ENG_ExprParser::ParseGroup() {
  ENG_ItemPtr inner = ParseExpression();
  mTokens.ScanToken();
  return inner;
}

ENG_ItemPtr ENG_ExprParser::ParseConstant() {
  // The constant is built before the scan, which replaces the current number or text.
  ENG_ItemPtr constant = Token() == Number ? ENG_MakeNumberConstant(mTokens.GetNumber())
                                           : ENG_MakeStringConstant(mTokens.GetText());
  mTokens.ScanToken();
  return constant;
}

ENG_ItemPtr ENG_ExprParser::ParseName() {
  const std::string name = mTokens.GetText();
  mTokens.ScanToken();
  // A parenthesis decides that the name is a function, even if the scope has an operand of that
  // name.
  return Token() == Open ? ParseFunction(ENG_FindFunction(name)) : mScope.MakeOperand(name);
}

ENG_ItemPtr ENG_ExprParser::ParseFunction(const ENG_Function* function) {
  if (!function) Fail(KRN_Error::ExpectedRightParenthesis);
  ENG_ItemList arguments = ParseArguments(*function);
  if (arguments.size() < function->minArguments) Fail(KRN_Error::NotEnoughParameters);
  // The closing parenthesis is passed only after the count was checked, so that error is reported
  // at the parenthesis.
  mTokens.ScanToken();
  return CheckDepth(ENG_MakeFunctionItem(function->shape, std::move(arguments), mScope));
}

// Reads from the opening parenthesis to the closing one, which stays the current token.
ENG_ItemList ENG_ExprParser::ParseArguments(const ENG_Function& function) {
  ENG_ItemList arguments;
  do {
    // The first pass steps over the opening parenthesis, and each later one over a comma.
    mTokens.ScanToken();
    // A missing argument is added as null, so f() has one argument and not none.
    arguments.push_back(ParseExpression());
    if (Token() == Close) return arguments;

    // This only selects the error: where the text ends in an open-ended list, or a single argument
    // is complete, a parenthesis is reported missing and not a comma.
    const bool listEnds = function.maxArguments == kAnyArgumentCount && mTokens.IsExhausted();
    if (listEnds || function.maxArguments == 1) break;
    if (Token() != Comma) Fail(KRN_Error::ExpectedComma);
  } while (arguments.size() < function.maxArguments);
  Fail(KRN_Error::ExpectedRightParenthesis);
}

bool ENG_ExprParser::Accept(ENG_ExprToken token) {
  if (Token() != token) return false;
  mTokens.ScanToken();
  return true;
}

ENG_ItemPtr ENG_ExprParser::CheckDepth(ENG_ItemPtr item) const {
  // The nesting count does not see every deep tree: 1 + 1 + 1 has no nesting in the text, yet each
  // operator adds a level of items.
  if (item->GetDepth() > kMaxDepth) Fail(KRN_Error::SyntaxError);
  return item;
}

void ENG_ExprParser::Fail(KRN_Error code) const {
  throw xENG_ParserError(code, static_cast<int32_t>(mTokens.GetPosition()));
}

}  // namespace korrindel
