// A WHERE clause is a tree whose inner nodes are AND and OR, and whose leaves each test one field.
// NOT is pushed down to the leaves.
//
// A chain "a OR b OR c ..." hangs to the left and may be of any length, so code that walks a tree
// loops over the left children and recurses only into the right ones.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "index/search/sql_token.h"

namespace korrindel {

class ENG_Object;
class KRN_BaseField;

struct SQL_Condition {
  SQL_Condition() = default;
  SQL_Condition(SQL_Token operation, KRN_BaseField& field, std::string value = {},
                uint32_t flag = 0);
  // An AND or OR. It has a table when both operands have the same.
  SQL_Condition(SQL_Token operation, std::unique_ptr<SQL_Condition> leftOperand,
                std::unique_ptr<SQL_Condition> rightOperand);
  ~SQL_Condition();
  SQL_Condition(const SQL_Condition&) = delete;
  SQL_Condition& operator=(const SQL_Condition&) = delete;

  bool IsLeaf() const { return operation != SQL_Token::And && operation != SQL_Token::Or; }
  // Rewrites the subtree into its negation. A comparison becomes the opposite one, which like every
  // comparison but <> passes over nulls; any other leaf has its NOT flag toggled.
  void Negate();

  std::unique_ptr<SQL_Condition> left;
  std::unique_ptr<SQL_Condition> right;
  bool negated = false;  // a leaf selects the records that fail its test
  SQL_Token operation = SQL_Token::None;
  ENG_Object* table = nullptr;  // the FROM entry through which all fields below were reached
  KRN_BaseField* field = nullptr;
  std::string value;  // the literal as it was scanned; the field converts it
  // LIKE and REGEX: 1 when case matters. LEFT: the length as written, which the search ignores.
  uint32_t flag = 0;
};

}  // namespace korrindel
