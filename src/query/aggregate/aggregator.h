// Computing the select items of an aggregate query.
//
// The rows are never put in group order. Where one integer key groups the runs of a table's records
// by a slot for each of its values, every COUNT, SUM and AVG is added up in the pass that groups
// them, a stretch of rows at a time beside the keys, and nothing is kept for each row. Otherwise
// each item makes one pass over its own column after the rows are grouped, in the order of the
// rows, which for a single table is that of the file, and keeps a running result for every group. A
// DISTINCT item makes that pass over one row for each value in each group.
//
// Without GROUP BY, over one table whose condition is a wide range of an indexed integer, COUNT,
// SUM and AVG need no rows at all: the key's column marks a block of records at a time
// (fields/column_range.h), and each item adds up the block's values whose marks are set straight
// after, while the marks are in the nearest cache, so that the key and the values are read in one
// pass. A COUNT of a column that can be NULL reads its null map alone beside the marks.
//
// Where every result column holds numbers, dates or times, the results go into the table a column
// at a time, each file written at once, and not a record at a time.

#pragma once

#include <cstdint>

namespace korrindel {

class ENG_BaseObject;
class ENG_JoinSet_Ram;
struct SQL_Query;

// Adds one record for each group of the rows, in the order of the group keys, to a table that has
// the result column of each select item. Without GROUP BY, and without rows, it adds just one. The
// rows have a tuple column for every FROM entry.
void ENG_FillRows(ENG_BaseObject& table, const SQL_Query& query, const ENG_JoinSet_Ram& rows);

// The same without the rows, for a query over one table without GROUP BY whose condition is a wide
// range of an indexed integer field (KRN_IndexedTable::FindWideRange) and whose items are COUNT,
// and SUM and AVG of numbers: they are added up a block of records at a time as the field's
// column marks them, in one pass over the key and the values. Returns false, having added nothing,
// for any other query.
bool ENG_FillTotalsOfRange(ENG_BaseObject& table, const SQL_Query& query);
// The records that such a range marks at a time.
inline constexpr uint32_t ENG_kRangeBlock = 16384;

}  // namespace korrindel
