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
#include <optional>
#include <span>
#include <vector>

#include "index/sort/sort_order.h"
#include "kernel/base/types.h"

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
  // Where the values of one integer key told the groups apart: that of each group, as the field
  // holds it, one after the other. NULL's group, where there is one, comes first and has zeros.
  std::vector<uint8_t> keyValues;
  bool hasNullGroup = false;
};

// Is shown the rows while they are being grouped, a stretch of consecutive rows at a time, each
// with its key's number, so that what goes over the rows can do so in the same pass. Number 0 is
// NULL's.
class ENG_GroupTally {
 public:
  // The rows from `firstRow` on, whose records are consecutive from `firstRecord` on, and their
  // numbers. Returns false where it cannot take rows so, which ends the pass.
  virtual bool Take(uint32_t firstRow, RecID firstRecord, std::span<const uint32_t> numbers) = 0;
  // The numbers from 1 on have moved up by `added`, and now run up to `count` - 1.
  virtual void Renumber(uint32_t added, uint32_t count) = 0;

 protected:
  ~ENG_GroupTally() = default;
};

// Rows that tie keep their order. A failure leaves all rows as they were.
void ENG_OrderRows(ENG_JoinSet_Ram& rows, const ENG_SortOrder& order);

// Without keys, all rows are one group. No rows make no group.
ENG_RowGroups ENG_GroupRows(const ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys);

// Groups by one ascending integer key in a single pass over the runs of its values, and shows every
// row to the tallies on the way; keyByRow stays empty, and groupByKey gives the group of each of
// the tallies' numbers. Returns nothing where the rows cannot be grouped so (other keys, rows that
// keep no runs, keys that lie as far apart as the rows are many) or a tally refuses them, and the
// tallies may have seen some rows then. Requires rows.
std::optional<ENG_RowGroups> ENG_TallyGroups(const ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys,
                                             std::span<ENG_GroupTally* const> tallies);

// Keeps the first row of each group, in the order of the keys. Without keys it keeps all rows.
void ENG_KeepDistinctRows(ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys);

}  // namespace korrindel
