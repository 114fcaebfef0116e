/*
 * Checks the table's selection by condition trees against a plain evaluation of the same trees.
 * Leaf and Join build the trees, Select hands one to the table, and Filter applies it through
 * Satisfies to rows copied from the table. The constructor copies those rows after its deletions
 * and nothing refreshes them, so a test must not change the table. The rows lie in a map by
 * record, which makes Filter list its records in ascending order.
 */
#include <algorithm>
#include <map>

#include "index/search/condition.h"
#include "tests/index/indexed_table_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum SQL_Token;
using Tree = std::unique_ptr<SQL_Condition>;
using Row = std::vector<Cell>;

Tree Leaf(SQL_Token operation, KRN_BaseField& field, std::string value = {}) {
  return std::make_unique<SQL_Condition>(operation, field, std::move(value), 1);
}
Tree Join(SQL_Token operation, Tree left, Tree right) {
  return std::make_unique<SQL_Condition>(operation, std::move(left), std::move(right));
}

bool Passes(const SQL_Condition& leaf, const Cell& cell) {
  // A NULL cell passes just these two tests. Negation is applied by the caller, so a negated Less
  // does accept NULL.
  if (!cell) return leaf.operation == Null || leaf.operation == NotEqual;
  // Fields with a language compare as texts and the others as numbers: "9" is above "10" as a text
  // and below it as a number. The number is parsed whatever the operation, so such a leaf needs a
  // numeric value even for NotNull.
  const int order = leaf.field->GetLanguage() ? cell->compare(leaf.value)
                                              : std::stoi(*cell) - std::stoi(leaf.value);
  const std::pair<SQL_Token, bool> answers[] = {{Equal, order == 0},
                                                {NotEqual, order != 0},
                                                {Less, order < 0},
                                                {LessOrEqual, order <= 0},
                                                {Greater, order > 0},
                                                {GreaterOrEqual, order >= 0},
                                                {NotNull, true},
                                                {Left, cell->starts_with(leaf.value)},
                                                {Like, cell->find(leaf.value) != cell->npos}};
  // An operation without an entry, such as Null on a cell that has a value, counts as false.
  return std::ranges::count(answers, std::pair(leaf.operation, true)) != 0;
}

bool Satisfies(const SQL_Condition& node, const Row& row) {
  if (node.operation == And) return Satisfies(*node.left, row) && Satisfies(*node.right, row);
  if (node.operation == Or) return Satisfies(*node.left, row) || Satisfies(*node.right, row);
  // A pattern or prefix on a field without a language is false for every row, NULL or not, so the
  // negation alone decides.
  if ((node.operation == Like || node.operation == Left) && !node.field->GetLanguage()) {
    return node.negated;
  }
  // Field numbers start at 1 and row cells at 0.
  return Passes(node, row[node.field->GetFieldNumber() - 1]) != node.negated;
}

Tree RandomTree(std::mt19937& random, const KRN_Table& table, int depth) {
  constexpr SQL_Token kTests[] = {Equal,          NotEqual, Less,    LessOrEqual, Greater,
                                  GreaterOrEqual, Null,     NotNull, Left,        Like};
  Tree tree;
  if (depth == 0 || random() % 4 == 0) {
    KRN_BaseField& field = *table.GetFields()[random() % table.GetFieldCount()];
    const SQL_Token operation = kTests[random() % std::size(kTests)];
    // Values run from 0 to 31 while amounts end at 29, so some leaves lie beyond every stored
    // amount.
    tree = Leaf(operation, field, *RandomCell(random, 32));
  } else {
    // Two statements fix which side draws its numbers first. As arguments of one call they could
    // be evaluated in either order, and the trees would depend on the compiler.
    Tree left = RandomTree(random, table, depth - 1);
    Tree right = RandomTree(random, table, depth - 1);
    tree = Join(random() % 2 ? And : Or, std::move(left), std::move(right));
  }
  if (random() % 4 == 0) tree->Negate();
  return tree;
}

class Selection : public testing::Test {
 protected:
  Selection() {
    table.Add<BF_LONG>("amount", KRN_FieldFlags::Nullable);
    table.Add<BF_BYTE>("grade");
    table.Add<BF_VarChar>("name", 10, KRN_FieldFlags::Nullable);
    AddMethod<BF_LONG>(table, "total", "amount+grade", KRN_FieldFlags::Nullable);
    table.Add<F_ID>("RecID");
    for (int i = 0; i < 200; ++i) {
      table.Append({RandomCell(random, 30, 6), RandomCell(random, 9), RandomCell(random, 300, 6)});
    }
    // This erases 4, 11, 18 and so on up to 200, which is 29 records, and leaves 171.
    for (RecID record = 4; record <= 200; record += 7) table.Erase(record);
    table->GetAllRecords()->ForEach([&](RecID record) {
      for (auto* field : table->GetFields()) rows[record].push_back(StoredCell(*field, record));
    });
  }

  Records Select(const Tree& tree) { return Found(table->SelectByCondition(*tree)); }
  Records Filter(const Tree& tree) {
    Records records;
    for (const auto& [record, row] : rows) {
      if (Satisfies(*tree, row)) records.push_back(record);
    }
    return records;
  }

  // The fixed seed gives the same rows and trees in each run.
  std::mt19937 random{4};
  IndexedTable table;
  std::map<RecID, Row> rows;
};

TEST_F(Selection, RandomTreesAgreeWithARowFilter) {
  for (int i = 0; i < 400; ++i) {
    const Tree tree = RandomTree(random, *table, 3);
    ASSERT_EQ(Select(tree), Filter(tree)) << "tree " << i;
  }
  EXPECT_EQ(table.GetProperty(table.Get("grade"), KRN_SchemaKind::FieldIndexed), "1");
}

TEST_F(Selection, TwoBoundsAgreeWithARowFilterEvenWhenTheyMeetOrCross) {
  for (KRN_BaseField* field : table->GetFields()) {
    for (const SQL_Token lower : {Greater, GreaterOrEqual}) {
      for (const SQL_Token upper : {Less, LessOrEqual}) {
        // Against the upper bound 5, the bounds -1 and 0 leave a range, 5 meets it, and 8 and 300
        // cross it for numbers. As a text "300" sorts before "5", so there it is a true range.
        for (const char* low : {"-1", "0", "5", "8", "300"}) {
          const Tree tree = Join(And, Leaf(upper, *field, "5"), Leaf(lower, *field, low));
          ASSERT_EQ(Select(tree), Filter(tree)) << field->GetName() << " from " << low;
        }
      }
    }
  }
}

TEST_F(Selection, AChainMayBeOfAnyLength) {
  KRN_BaseField& id = table.Get("RecID");
  Tree chain = Leaf(Equal, id, "2");
  // Each step puts the whole chain on the left, so the tree ends up 50000 levels deep. Satisfies
  // recurses, so the expected records are written out here instead of being filtered.
  for (int i = 0; i < 50000; ++i) chain = Join(Or, std::move(chain), Leaf(Equal, id, "9"));
  EXPECT_EQ(Select(chain), (Records{2, 9}));
  chain->Negate();
  EXPECT_EQ(Select(chain).size(), rows.size() - 2);
}

TEST_F(Selection, AMalformedTreeIsRefused) {
  SQL_Condition node;
  EXPECT_ERROR(KRN_Error::AssertionFail, table->SelectByCondition(node));
  // An And that has just its left side is refused, with another code than a node without any
  // operation.
  node.operation = And;
  node.left = Leaf(Null, table.Get("name"));
  EXPECT_ERROR(KRN_Error::AssertionNull, table->SelectByCondition(node));
}

}  // namespace
}  // namespace korrindel
