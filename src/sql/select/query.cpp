/*
 * Names result columns after their field or aggregate, and tells whether a query aggregates.
 */
#include "sql/select/query.h"

#include <algorithm>
#include <string_view>

#include "fields/base_field.h"

namespace korrindel {

std::string SQL_SelectExpr::GetColumnName() const {
  if (!IsAggregate()) return field->GetName();
  // In the order of their tokens.
  static constexpr std::string_view kNames[] = {"Count(*)", "Count", "Sum", "Avg", "Min", "Max"};
  // CountStar gives 0 and Max gives 5, so the six tokens must stay adjacent and in this order.
  const std::string name(kNames[static_cast<int>(kind) - static_cast<int>(SQL_Token::CountStar)]);
  return field ? name + (distinct ? "(DISTINCT " : "(") + field->GetName() + ")" : name;
}

bool SQL_Query::HasAggregates() const {
  return std::ranges::any_of(items, [](const SQL_SelectExpr& item) { return item.IsAggregate(); });
}

}  // namespace korrindel
