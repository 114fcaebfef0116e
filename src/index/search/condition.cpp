/*
 * Builds, negates and destroys the nodes of a WHERE tree.
 */
#include "index/search/condition.h"

#include <utility>

namespace korrindel {
namespace {

using enum SQL_Token;

constexpr std::pair<SQL_Token, SQL_Token> kOpposites[] = {
    {And, Or}, {Equal, NotEqual}, {Less, GreaterOrEqual}, {Greater, LessOrEqual}};

void NegateNode(SQL_Condition& node) {
  for (const auto& [one, other] : kOpposites) {
    if (node.operation != one && node.operation != other) continue;
    node.operation = node.operation == one ? other : one;
    node.negated = false;
    return;
  }
  node.negated = !node.negated;
}

}  // namespace

SQL_Condition::SQL_Condition(SQL_Token operation, KRN_BaseField& field, std::string value,
                             uint32_t flag)
    : operation(operation), field(&field), value(std::move(value)), flag(flag) {}

SQL_Condition::SQL_Condition(SQL_Token operation, std::unique_ptr<SQL_Condition> leftOperand,
                             std::unique_ptr<SQL_Condition> rightOperand)
    : left(std::move(leftOperand)), right(std::move(rightOperand)), operation(operation) {
  if (left->table == right->table) table = left->table;
}

// Each step frees one node whose left child has already been taken out of it, so a long chain does
// not end in equally deep nested destructor calls.
SQL_Condition::~SQL_Condition() {
  while (left) left = std::move(left->left);
}

// AND and OR swap along with the leaves below them: the negation of "a = 1 AND b < 2" is "a <> 1
// OR b >= 2".
void SQL_Condition::Negate() {
  for (SQL_Condition* node = this; node; node = node->left.get()) {
    NegateNode(*node);
    if (node->right) node->right->Negate();
  }
}

}  // namespace korrindel
