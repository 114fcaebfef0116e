// Selecting records by a condition tree, or by the search texts of a table's fields. Every leaf is
// one search of its field, and the sets are combined in place.

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "fields/base_field.h"
#include "fields/column_range.h"
#include "index/search/condition.h"
#include "index/table/indexed_table.h"
#include "kernel/base/scope_exit.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

using enum SQL_Token;
using Records = std::unique_ptr<KRN_BitSet>;

bool IsLowerBound(SQL_Token operation) {
  return operation == Greater || operation == GreaterOrEqual;
}
bool IsUpperBound(SQL_Token operation) { return operation == Less || operation == LessOrEqual; }

KRN_TextBounds GetBounds(const SQL_Condition& comparison) {
  const SQL_Token operation = comparison.operation;
  KRN_TextBounds bounds;
  if (!IsUpperBound(operation)) bounds.low = comparison.value;
  if (!IsLowerBound(operation)) bounds.high = comparison.value;
  bounds.lowInclusive = operation != Greater;
  bounds.highInclusive = operation != Less;
  return bounds;
}

Records Complement(const KRN_Table& table, const KRN_BitSet& records) {
  Records others = table.GetAllRecords();
  others->Subtract(records);
  return others;
}

// The field of a comparison that may be searched as one side of a range: not negated, and neither
// a text's nor a Boolean's, whose ranges are more than their two halves. Null for any other.
KRN_BaseField* RangeFieldOf(const SQL_Condition& comparison) {
  KRN_BaseField* field = comparison.field;
  if (comparison.negated || !field || field->GetLanguage() ||
      field->GetType() == KRN_FieldType::Boolean) {
    return nullptr;
  }
  return field;
}

using FieldRange = std::pair<KRN_BaseField*, KRN_KeyBounds>;

// "a > x AND a < y" as one range, whose keys the buffers hold: the field, and the bounds. Nothing
// when the two are no such pair, or when no key lies within either.
std::optional<FieldRange> FindBetween(const SQL_Condition* lower, const SQL_Condition* upper,
                                      KRN_KeyBuffer& low, KRN_KeyBuffer& high) {
  if (IsUpperBound(lower->operation)) std::swap(lower, upper);
  KRN_BaseField* const field = RangeFieldOf(*lower);
  if (!IsLowerBound(lower->operation) || !IsUpperBound(upper->operation) || !field ||
      field != RangeFieldOf(*upper)) {
    return std::nullopt;
  }
  KRN_KeyBuffer unused;
  const auto from = field->MakeKeyBounds(GetBounds(*lower), low, unused);
  const auto to = field->MakeKeyBounds(GetBounds(*upper), unused, high);
  if (!from || !to) return std::nullopt;
  return FieldRange{field,
                    KRN_KeyBounds{from->low, from->lowInclusive, to->high, to->highInclusive}};
}

// The same as one search, which reads only the pages between the bounds. Null when the two are no
// such pair.
Records SelectBetween(const SQL_Condition* lower, const SQL_Condition* upper) {
  KRN_KeyBuffer low;
  KRN_KeyBuffer high;
  const auto between = FindBetween(lower, upper, low, high);
  return between ? between->first->FindRange(between->second) : nullptr;
}

// The operands of a chain of one operator, from left to right.
std::vector<const SQL_Condition*> ListOperands(const SQL_Condition& chain) {
  std::vector<const SQL_Condition*> operands;
  const SQL_Condition* node = &chain;
  for (; node->operation == chain.operation; node = node->left.get()) {
    if (!node->left || !node->right) throw xKRN_Exception(KRN_Error::AssertionNull);
    operands.push_back(node->right.get());
  }
  operands.push_back(node);
  std::ranges::reverse(operands);
  return operands;
}

}  // namespace

std::unique_ptr<KRN_BitSet> KRN_BaseField::FindByCondition(const SQL_Condition& condition) {
  switch (condition.operation) {
    case Equal:
    case Less:
    case Greater:
    case LessOrEqual:
    case GreaterOrEqual:
      return FindRangeByText(GetBounds(condition));
    case NotEqual:
      return Complement(*mTable, *FindRangeByText(GetBounds(condition)));
    case Like:
      return FindLike(condition.value, condition.flag != 0);
    case RegEx:
      return FindRegEx(condition.value, condition.flag != 0);
    case Null:
      return FindNulls();
    case NotNull:
      return FindNotNulls();
    case Left:
      return KRN_HoldsText(mType) ? FindPrefix(condition.value) : nullptr;
    default:
      return nullptr;
  }
}

std::unique_ptr<KRN_BitSet> KRN_IndexedTable::SelectLeaf(const SQL_Condition& leaf) const {
  if (!leaf.field) throw xKRN_Exception(KRN_Error::AssertionFail);
  // A test that cannot be evaluated selects nothing, and so its negation selects everything.
  Records records = leaf.field->FindByCondition(leaf);
  records = records ? CarryOver(std::move(records), *leaf.field->GetTable()) : MakeEmptySet();
  return leaf.negated ? Complement(*this, *records) : std::move(records);
}

std::unique_ptr<KRN_BitSet> KRN_IndexedTable::SelectByCondition(const SQL_Condition& condition) {
  if (condition.IsLeaf()) return SelectLeaf(condition);

  const bool isAnd = condition.operation == And;
  const std::vector<const SQL_Condition*> operands = ListOperands(condition);
  Records result;
  for (size_t i = 0; i < operands.size();) {
    Records records;
    if (isAnd && i + 1 < operands.size()) records = SelectBetween(operands[i], operands[i + 1]);
    if (records) {
      records = CarryOver(std::move(records), *operands[i]->field->GetTable());
      i += 2;
    } else {
      records = SelectByCondition(*operands[i++]);
    }
    if (!result) {
      result = std::move(records);
    } else if (isAnd) {
      result->Intersect(*records);
    } else {
      result->Union(*records);
    }
  }
  return result;
}

std::unique_ptr<KRN_ArraySet> KRN_IndexedTable::SelectByKey(const SQL_Condition& condition) {
  KRN_BaseField* field = condition.field;
  if (condition.operation != Equal || condition.negated || field->GetTable() != this)
    return nullptr;
  KRN_KeyBuffer low;
  KRN_KeyBuffer high;
  const auto bounds = field->MakeKeyBounds(GetBounds(condition), low, high);
  if (!bounds) return nullptr;
  std::unique_ptr<KRN_ArraySet> records = field->FindRangeSorted(*bounds);
  records->Sort();
  return records;
}

std::unique_ptr<KRN_ColumnRange> KRN_IndexedTable::FindWideRange(const SQL_Condition& condition) {
  KRN_KeyBuffer low;
  KRN_KeyBuffer high;
  std::optional<FieldRange> range;
  if (condition.operation == And) {
    const std::vector<const SQL_Condition*> operands = ListOperands(condition);
    if (operands.size() == 2) range = FindBetween(operands[0], operands[1], low, high);
  } else if (IsLowerBound(condition.operation) || IsUpperBound(condition.operation)) {
    KRN_BaseField* const field = RangeFieldOf(condition);
    if (!field) return nullptr;
    if (const auto bounds = field->MakeKeyBounds(GetBounds(condition), low, high)) {
      range.emplace(field, *bounds);
    }
  }
  if (!range || range->first->GetTable() != this) return nullptr;
  return range->first->FindWideRange(range->second);
}

std::unique_ptr<KRN_BitSet> KRN_IndexedTable::SearchByFieldQueries() {
  // A text that is not reached must not narrow the next search.
  const KRN_ScopeExit discardTexts([this] {
    for (KRN_BaseField* field : GetFields()) field->SetSearchText(std::nullopt);
  });
  Records result;
  for (KRN_BaseField* field : GetFields()) {
    Records records = field->FindBySearchText();
    if (!records) continue;
    result = result ? KRN_BitSetIntersection(*result, *records) : std::move(records);
    if (result->IsEmpty()) break;
  }
  return result;
}

}  // namespace korrindel
