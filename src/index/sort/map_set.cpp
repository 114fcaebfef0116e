/*
 * Orders records by integer ranks, one sort key at a time. KRN_SortByRanks gets a rank lookup for
 * each key and hands it to RefineByNextField, which sorts every run of ties in mRecords and marks
 * in mGroupStarts where the new runs begin. Those marks are positions counted from 1, while the
 * vector is indexed from 0. Sorting ends when no ties remain or a key has no ranks.
 */
#include "index/sort/map_set.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "fields/base_field.h"
#include "index/sort/sort_map.h"
#include "kernel/base/error.h"
#include "kernel/base/radix_sort.h"
#include "kernel/base/reserve.h"

namespace korrindel {
namespace {

// Fetching one entry through the cache costs about as much as copying this many.
constexpr uint32_t kEntriesPerFetch = 32;

// The member order matters: the defaulted comparison looks at the key first and settles equal keys
// by record number.
struct KRN_MapSetPair {
  uint32_t key;
  RecID record;

  // NOLINTNEXTLINE(modernize-use-nullptr): the check misreads a defaulted comparison
  friend auto operator<=>(const KRN_MapSetPair&, const KRN_MapSetPair&) = default;
};

// The records ascend, so both ways give the same order.
void SortPairs(std::span<KRN_MapSetPair> pairs, std::vector<KRN_MapSetPair>& scratch) {
  if (pairs.size() < kMinRadixCount) return std::sort(pairs.begin(), pairs.end());
  KRN_RadixSort(pairs, scratch, [](const KRN_MapSetPair& pair) { return pair.key; });
}

void GatherRanks(std::span<const uint32_t> entries, std::span<const RecID> records,
                 std::span<uint32_t> ranks) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i] >= entries.size()) throw xKRN_Exception(KRN_Error::EndOfFile);
    // Entry i is read before it is overwritten, which lets both spans be the same memory.
    ranks[i] = entries[records[i]];
  }
}

}  // namespace

KRN_RankLookup KRN_GetRanks(KRN_BaseField& field) {
  KRN_SM* map = field.GetSource().GetSortMap(/*create=*/true);
  if (!map) return nullptr;
  // Record 0, the missing side of an outer join, ranks as a null. Its entry is no rank.
  const uint32_t nullRank = field.IsNullable() ? KRN_SM::kFirstRank : 0;
  return [map, nullRank](std::span<const RecID> records, std::span<uint32_t> ranks) {
    // For a map of 6400 entries the limit is 200: 199 records are fetched one by one, 200 or more
    // read the whole map. A map of fewer than 32 entries is always read whole.
    if (records.size() < map->GetEntryCount() / kEntriesPerFetch) {
      std::ranges::transform(records, ranks.begin(), [&](RecID record) {
        return record == kNoRecord ? nullRank : map->Get(record);
      });
      return;
    }
    std::vector<uint32_t> entries = map->ReadAll();
    entries[kNoRecord] = nullRank;
    GatherRanks(entries, records, ranks);
  };
}

KRN_RankLookup KRN_GetRanks(std::vector<uint32_t> ranks) {
  return std::bind_front(GatherRanks, std::move(ranks));
}

KRN_MapSet::KRN_MapSet(const KRN_Set& records)
    : mRecords(KRN_ListAscending(records)), mGroupStarts(mRecords.size()) {
  mGroupStarts.SetBit(1);
}

KRN_MapSet::KRN_MapSet(uint32_t count) : mRecords(count), mGroupStarts(count) {
  std::iota(mRecords.begin(), mRecords.end(), RecID{1});
  mGroupStarts.SetBit(1);
}

void KRN_MapSet::RefineByNextField(const KRN_RankLookup& lookUp, bool ascending) {
  std::vector<uint32_t> ranks = KRN_MakeZeros<uint32_t>(mRecords.size());
  lookUp(mRecords, ranks);

  // Inverting all bits reverses the order: ranks 1 and 2 become 4294967294 and 4294967293, so 2
  // comes first. Equal ranks stay equal, and their records still ascend.
  const uint32_t flip = ascending ? 0 : UINT32_MAX;
  std::vector<KRN_MapSetPair> run;
  std::vector<KRN_MapSetPair> scratch;
  size_t end = 0;
  for (size_t first = 0; first < mRecords.size(); first = end) {
    // With five records and runs starting at positions 1 and 4, the first pass finds 4 and covers
    // indexes 0 to 2. The next finds no start, which is 0, and covers 3 and 4.
    const uint32_t nextStart = mGroupStarts.FindNext(first + 1);
    end = nextStart == 0 ? mRecords.size() : nextStart - 1;
    if (end - first == 1) continue;

    run.clear();
    KRN_Reserve(run, end - first);
    run.resize(end - first);
    // The ranks were looked up in the old order. They still match here, because a run is copied
    // before it is rewritten and runs do not overlap.
    for (size_t i = first; i < end; ++i) run[i - first] = {ranks[i] ^ flip, mRecords[i]};
    SortPairs(run, scratch);
    for (size_t i = 0; i < run.size(); ++i) {
      mRecords[first + i] = run[i].record;
      // Sorted keys 1, 1, 2 in a run at index 0 set position 3. New marks lie within the run whose
      // end is already known, so they do not disturb the loop.
      if (i > 0 && run[i].key != run[i - 1].key) mGroupStarts.SetBit(first + i + 1);
    }
  }
}

std::unique_ptr<KRN_BitSet> KRN_MapSet::GetGroupStarts() const {
  return std::make_unique<KRN_BitSet>(mGroupStarts);
}

std::unique_ptr<KRN_ArraySet> KRN_MapSet::ToArraySet() && {
  return std::make_unique<KRN_ArraySet>(std::move(mRecords));
}

std::optional<KRN_SortResult> KRN_SortByRanks(
    KRN_MapSet records, const ENG_SortOrder& order, uint16_t groupKeyCount,
    const std::function<KRN_RankLookup(const ENG_SortItem&)>& getRanks) {
  KRN_SortResult result;
  size_t applied = 0;
  for (const ENG_SortItem& key : order) {
    // The first key is applied even without ties, since no applied key means no result.
    if (applied > 0 && !records.HasTies()) break;
    const KRN_RankLookup ranks = getRanks(key);
    if (!ranks) break;
    records.RefineByNextField(ranks, key.ascending);
    if (++applied == groupKeyCount) result.groupStarts = records.GetGroupStarts();
  }
  if (applied == 0) return std::nullopt;

  result.usedKeyCount = static_cast<uint16_t>(std::min(applied + 1, order.size()));
  // Reached when the sort stopped before `groupKeyCount` keys, or when that is 0: the runs as they
  // finally stand serve instead.
  if (!result.groupStarts) result.groupStarts = records.GetGroupStarts();
  result.distinctStarts = records.GetGroupStarts();
  result.records = std::move(records).ToArraySet();
  return result;
}

}  // namespace korrindel
