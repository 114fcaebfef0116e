// Sorting without comparing values. A field's sort map gives every record a rank, so records are
// ordered by sorting small integers: first all of them by the ranks of one field, then each run
// that still ties by those of the next. Every pass is stable, so the last ties stay in record
// order, whatever the directions.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "index/sort/sort_order.h"
#include "kernel/base/types.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {

// Gives ranks[i] the rank of records[i]. The two may be the same memory.
using KRN_RankLookup =
    std::function<void(std::span<const RecID> records, std::span<uint32_t> ranks)>;

// The ranks in the sort map of the field's column, which becomes Indexed. Empty when the field
// gives no order, as one indexed by words does. Valid until the table changes.
KRN_RankLookup KRN_GetRanks(KRN_BaseField& field);
// Ranks that are held in memory, with an entry for every record number, 0 included.
KRN_RankLookup KRN_GetRanks(std::vector<uint32_t> ranks);

// The records of one sort, in the order reached so far. At first they ascend and all tie.
class KRN_MapSet {
 public:
  // Every member once.
  explicit KRN_MapSet(const KRN_Set& records);
  // The numbers 1 to `count`, for sorting the rows of a join.
  explicit KRN_MapSet(uint32_t count);

  // Orders every run of ties by the ranks of one more field.
  void RefineByNextField(const KRN_RankLookup& lookUp, bool ascending);

  bool HasTies() const { return mGroupStarts.GetCount() < mRecords.size(); }
  // The positions, from 1, at which a run of ties begins.
  std::unique_ptr<KRN_BitSet> GetGroupStarts() const;
  std::unique_ptr<KRN_ArraySet> ToArraySet() &&;

 private:
  std::vector<RecID> mRecords;
  KRN_BitSet mGroupStarts;
};

struct KRN_SortResult {
  std::unique_ptr<KRN_ArraySet> records;
  // The number of the first key that was not applied, for want of ties or of ranks, or the number
  // of keys when all were.
  uint16_t usedKeyCount = 0;
  // The positions at which the first `groupKeyCount` keys change, and at which any applied key
  // does.
  std::unique_ptr<KRN_BitSet> groupStarts;
  std::unique_ptr<KRN_BitSet> distinctStarts;
};

// Sorts by the keys of `order`, for as long as ties remain and `getRanks` has ranks to give.
// Nothing when there is no first key, or it has none.
std::optional<KRN_SortResult> KRN_SortByRanks(
    KRN_MapSet records, const ENG_SortOrder& order, uint16_t groupKeyCount,
    const std::function<KRN_RankLookup(const ENG_SortItem&)>& getRanks);

}  // namespace korrindel
