// Ordering and grouping the rows of a join set. A key is a field, and in `tableSlot` the tuple
// column that holds its records.
//
// Every row first gets a rank for the key, and only ranks are compared from then on. They come from
// the field's sort map, which makes the field Indexed for good; RecID is its own rank. NULL ranks
// lowest, together with the missing side of an outer join.
//
// BLOB, Picture, binary and by-words fields have no sort map. Grouping ranks them from their
// values, since it must tell the rows apart. Ordering ends at such a key.

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "index/sort/sort_order.h"

namespace korrindel {

class ENG_JoinSet_Ram;

// The sets of rows that are equal in some keys, numbered from 0 in the order of those keys.
struct ENG_RowGroups {
  uint32_t GetCount() const { return static_cast<uint32_t>(firstRows.size()); }
  uint32_t GetGroupOf(uint32_t row) const { return groupByRow.empty() ? 0 : groupByRow[row]; }
  // The same groups over ENG_JoinSet_Ram::SelectRows(rows), which must leave each of them a row.
  ENG_RowGroups SelectRows(std::span<const uint32_t> rows) const;

  std::vector<uint32_t> firstRows;   // the lowest row of each group
  std::vector<uint32_t> groupByRow;  // entry 0 is unused; empty when there were no keys
};

// Rows that tie keep their order. A failure leaves all rows as they were.
void ENG_OrderRows(ENG_JoinSet_Ram& rows, const ENG_SortOrder& order);

// Without keys, all rows are one group. No rows make no group.
ENG_RowGroups ENG_GroupRows(const ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys);

// Keeps the first row of each group, in the order of the keys. Without keys it keeps all rows.
void ENG_KeepDistinctRows(ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys);

}  // namespace korrindel
