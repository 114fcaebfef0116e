// Ordering and grouping the rows of a join set. A key is a field, and in `tableSlot` the tuple
// column that holds its records.
//
// Every row first gets a rank for the key, and only ranks are compared from then on. They come from
// the field's sort map, which makes the field Indexed for good; RecID is its own rank. NULL ranks
// lowest, and so does the missing side of an outer join where the field is Nullable; where it is
// not, that side ranks as the 0 or the empty value that it shows.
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

// The sets of rows that are equal in some keys, numbered from 0 in the order of those keys. Each
// row has a number for its keys' values, as they were found, and each of those numbers a group, so
// that what goes over the rows can work by those numbers and gather their groups afterwards.
struct ENG_RowGroups {
  uint32_t GetCount() const { return static_cast<uint32_t>(firstRows.size()); }
  bool HasKeys() const { return !keyByRow.empty(); }
  uint32_t GetKeyOf(uint32_t row) const { return keyByRow[row] + keyShift; }
  uint32_t GetGroupOf(uint32_t row) const { return HasKeys() ? groupByKey[GetKeyOf(row)] : 0; }
  // The same groups over ENG_JoinSet_Ram::SelectRows(rows), which must leave each of them a row.
  ENG_RowGroups SelectRows(std::span<const uint32_t> rows) const;

  std::vector<uint32_t> firstRows;  // the lowest row of each group
  // A row's number is its entry plus keyShift, wrapping in 32 bits; entry 0 is unused. Both are
  // empty when there were no keys. A number that no row has may have any group.
  std::vector<uint32_t> keyByRow;
  std::vector<uint32_t> groupByKey;
  uint32_t keyShift = 0;
};

// Rows that tie keep their order. A failure leaves all rows as they were.
void ENG_OrderRows(ENG_JoinSet_Ram& rows, const ENG_SortOrder& order);

// Without keys, all rows are one group. No rows make no group.
ENG_RowGroups ENG_GroupRows(const ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys);

// Keeps the first row of each group, in the order of the keys. Without keys it keeps all rows.
void ENG_KeepDistinctRows(ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys);

}  // namespace korrindel
