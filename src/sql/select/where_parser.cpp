//   or       and { OR and }
//   and      primary { AND primary }
//   primary  NOT primary | ( or ) | test
//
// A test is gathered from its pieces, which may come in any order, and ends as soon as it has a
// field and either a value or a second field. With two fields it is a join condition: it becomes a
// link, and leaves no node in the tree.
//
// The tables are filtered one by one before they are joined. So a join condition cannot stand under
// OR or NOT, and only AND can combine the tests of different tables.
//
// A malformed operand raises xENG_ParserError, whose code the operator around it may replace by its
// own. What is well formed but cannot be run raises xENG_Exception, which nothing replaces.

#include "sql/select/where_parser.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/text/number_text.h"
#include "sql/select/lexer.h"
#include "sql/select/links.h"

namespace korrindel {
namespace {

using enum SQL_Token;
// Null for a condition that only joins.
using Tree = std::unique_ptr<SQL_Condition>;

constexpr uint32_t kMaxDepth = 1000;

SQL_Token Mirror(SQL_Token comparison) {
  switch (comparison) {
    case Less:
      return Greater;
    case Greater:
      return Less;
    case LessOrEqual:
      return GreaterOrEqual;
    case GreaterOrEqual:
      return LessOrEqual;
    default:
      return comparison;
  }
}

Tree Combine(SQL_Token operation, Tree left, Tree right) {
  if (!left || !right) return left ? std::move(left) : std::move(right);
  return std::make_unique<SQL_Condition>(operation, std::move(left), std::move(right));
}

// Takes the tree apart where it mixes FROM entries, and gives each entry its parts.
// A tree of one entry, the usual one, goes whole and lists nothing.
void Distribute(Tree tree, SQL_ObjectsArray& from) {
  std::vector<Tree> waiting;
  const auto next = [&waiting] {
    if (waiting.empty()) return Tree();
    Tree node = std::move(waiting.back());
    waiting.pop_back();
    return node;
  };
  for (Tree node = std::move(tree); node; node = next()) {
    if (node->table) {
      SQL_FromEntry& entry = *std::ranges::find_if(
          from, [&](const SQL_FromEntry& other) { return &other.GetObject() == node->table; });
      entry.condition = Combine(And, std::move(entry.condition), std::move(node));
    } else if (node->operation == And) {
      waiting.push_back(std::move(node->right));
      waiting.push_back(std::move(node->left));
    } else {
      throw xENG_Exception(KRN_Error::WrongExpression);
    }
  }
}

// The pieces of a test that have been read so far.
struct Test {
  bool IsEmpty() const { return !first.field && !value && operation == None; }
  bool IsComplete() const { return first.field && (value || second.field); }

  SQL_FieldRef first;
  SQL_FieldRef second;
  std::optional<std::string> value;
  bool valueCameFirst = false;
  SQL_Token operation = None;
  uint32_t flag = 0;
  bool ambiguous = false;  // a piece has replaced another
};

class WhereParser {
 public:
  WhereParser(SQL_Lexer& lexer, SQL_Query& query) : mLexer(lexer), mQuery(query) {}

  Tree ParseOr(uint32_t depth) {
    const uint32_t joinsBefore = mJoinCount;
    Tree tree = ParseAnd(depth);
    while (mLexer.Is(Or)) {
      Tree right = ParseOperand(&WhereParser::ParseAnd, depth, KRN_Error::WrongExpression);
      RefuseJoinsSince(joinsBefore);
      tree = Combine(Or, std::move(tree), std::move(right));
    }
    return tree;
  }

 private:
  Tree ParseAnd(uint32_t depth) {
    Tree tree = ParseCondition(depth);
    while (mLexer.Is(And)) {
      Tree right = ParseOperand(&WhereParser::ParseCondition, depth, KRN_Error::WrongExpression);
      tree = Combine(And, std::move(tree), std::move(right));
    }
    return tree;
  }

  // What follows the operator that is the current token.
  Tree ParseOperand(Tree (WhereParser::*parse)(uint32_t), uint32_t depth, KRN_Error error) {
    try {
      mLexer.ScanToken();
      return (this->*parse)(depth);
    } catch (const xENG_ParserError&) {
      mLexer.Fail(error);
    }
  }

  Tree ParseCondition(uint32_t depth) {
    if (depth > kMaxDepth) throw xENG_Exception(KRN_Error::WrongExpression);
    Test test;
    while (!mLexer.Is(Not) && !mLexer.Is(LeftParenthesis)) {
      ReadPiece(test);
      if (test.IsComplete()) return MakeTest(test);
    }
    Tree tree = mLexer.Is(Not) ? ParseNegation(depth + 1) : ParseParentheses(depth + 1);
    if (!test.IsEmpty()) mLexer.Fail(KRN_Error::WrongExpression);
    return tree;
  }

  Tree ParseNegation(uint32_t depth) {
    const uint32_t joinsBefore = mJoinCount;
    Tree tree = ParseOperand(&WhereParser::ParseCondition, depth, KRN_Error::ExpectedExpression);
    RefuseJoinsSince(joinsBefore);
    tree->Negate();
    return tree;
  }

  Tree ParseParentheses(uint32_t depth) {
    mLexer.ScanToken();
    Tree tree = ParseOr(depth);
    mLexer.Expect(RightParenthesis, KRN_Error::ExpectedRightParenthesis);
    return tree;
  }

  void RefuseJoinsSince(uint32_t joinCount) const {
    if (mJoinCount != joinCount) throw xENG_Exception(KRN_Error::WrongLink);
  }

  // ---- Tests

  void ReadPiece(Test& test) {
    switch (const SQL_Token token = mLexer.GetToken()) {
      case Field:
        (test.first.field ? test.second : test.first) = mLexer.TakeField();
        return;
      case Name:
        return SetValue(test, mLexer.TakeName(KRN_Error::WrongExpression));
      case Equal:
      case Less:
      case Greater:
      case LessOrEqual:
      case GreaterOrEqual:
      case NotEqual:
      case LeftOuterJoin:
      case RightOuterJoin:
      case FullOuterJoin:
        SetOperation(test, token);
        return mLexer.ScanToken();
      case Like:
      case RegEx:
        return ReadPattern(test);
      case Is:
        return ReadNullTest(test);
      case Left:
        return ReadPrefixTest(test);
      default:
        mLexer.Fail(KRN_Error::WrongExpression);
    }
  }

  void ReadPattern(Test& test) {
    SetOperation(test, mLexer.GetToken());
    mLexer.ScanToken();
    SetValue(test, mLexer.TakeName(KRN_Error::WrongExpression));
    test.flag = !mLexer.Skip(NoCase);
  }

  void ReadNullTest(Test& test) {
    mLexer.ScanToken();
    SetOperation(test, mLexer.Skip(Not) ? NotNull : Null);
    mLexer.Expect(Null, KRN_Error::ExpectedNull);
    SetValue(test, {});
  }

  void ReadPrefixTest(Test& test) {
    test.ambiguous = !test.IsEmpty();
    test.operation = Left;
    mLexer.ScanToken();
    mLexer.Expect(LeftParenthesis, KRN_Error::ExpectedLeftParenthesis);
    test.first = mLexer.TakeField();
    mLexer.Expect(Comma, KRN_Error::ExpectedComma);
    test.flag = KRN_ScanULong(mLexer.TakeName(KRN_Error::ExpectedValue)).value;
    mLexer.Expect(RightParenthesis, KRN_Error::ExpectedRightParenthesis);
    mLexer.Expect(Equal, KRN_Error::WrongExpression);
    SetValue(test, mLexer.TakeName(KRN_Error::ExpectedValue));
  }

  // "==" is harmless, but "=>" must not pass for ">".
  static void SetOperation(Test& test, SQL_Token operation) {
    test.ambiguous |= test.operation != None && (test.operation != Equal || operation != Equal);
    test.operation = operation;
  }

  static void SetValue(Test& test, std::string value) {
    test.ambiguous |= test.value.has_value();
    test.valueCameFirst = !test.first.field;
    test.value = std::move(value);
  }

  Tree MakeTest(Test& test) {
    if (test.ambiguous) mLexer.Fail(KRN_Error::WrongExpression);
    if (!test.value) {
      ++mJoinCount;
      if (!SQL_AddJoin(mQuery, test.first, test.operation, test.second)) {
        mLexer.Fail(KRN_Error::WrongLink);
      }
      return nullptr;
    }
    const SQL_Token operation = test.valueCameFirst ? Mirror(test.operation) : test.operation;
    auto leaf = std::make_unique<SQL_Condition>(operation, *test.first.field,
                                                std::move(*test.value), test.flag);
    leaf->table = &mQuery.from[test.first.entry].GetObject();
    return leaf;
  }

  SQL_Lexer& mLexer;
  SQL_Query& mQuery;
  uint32_t mJoinCount = 0;
};

}  // namespace

void SQL_ParseWhere(SQL_Lexer& lexer, SQL_Query& query) {
  Distribute(WhereParser(lexer, query).ParseOr(0), query.from);
}

}  // namespace korrindel
