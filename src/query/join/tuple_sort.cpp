#include "query/join/tuple_sort.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "engine/base_object.h"
#include "fields/numeric/number_traits.h"
#include "index/sort/map_set.h"
#include "index/table/table.h"
#include "kernel/base/reserve.h"
#include "query/join/ram_join_set.h"
#include "query/join/row_values.h"

namespace korrindel {
namespace {

// Grouping by a table with an entry for every rank beats sorting, unless the rows are far fewer
// than the records that the ranks count.
constexpr uint32_t kMaxRecordsPerRow = 16;

// A number for each row, at the row's number.
using PerRow = std::vector<uint32_t>;

PerRow MakePerRow(const ENG_JoinSet_Ram& rows) {
  PerRow numbers;
  KRN_Reserve(numbers, size_t{rows.GetRowCount()} + 1);
  numbers.resize(size_t{rows.GetRowCount()} + 1);
  return numbers;
}

bool HasSortMap(const KRN_BaseField& field) {
  const KRN_FieldType type = field.GetType();
  return type != KRN_FieldType::BLOB && type != KRN_FieldType::Picture && !KRN_IsBinaryKind(type) &&
         !field.IsIndexedByWords();
}

// Numbers the distinct values as they turn up, and then sorts only those. Values that compare equal
// have the same bytes.
PerRow RankByValues(const ENG_JoinSet_Ram& rows, const ENG_SortItem& key) {
  ENG_RowValues values(rows, *key.field, key.tableSlot);
  std::unordered_map<std::string, uint32_t> numberByValue;
  PerRow ranks = MakePerRow(rows);
  std::string value;
  values.ForEachKey([&](uint32_t row, std::string_view bytes) {
    value = bytes;
    ranks[row] = numberByValue.try_emplace(value, numberByValue.size() + 1).first->second;
  });

  std::vector<std::pair<std::string_view, uint32_t>> sorted(numberByValue.begin(),
                                                            numberByValue.end());
  std::ranges::sort(sorted, [&](const auto& a, const auto& b) {
    return values.CompareKeys(a.first, b.first) < 0;
  });
  std::vector<uint32_t> rankByNumber(sorted.size() + 1);
  for (uint32_t i = 0; i < sorted.size(); ++i) rankByNumber[sorted[i].second] = i + 1;
  for (uint32_t& rank : ranks) rank = rankByNumber[rank];
  return ranks;
}

// The sort map ranks records, and so the missing side of an outer join, which has none, with NULL.
// A field that cannot be NULL shows it as zero or empty, and it must rank as what it shows.
bool ShowsBlankRows(const ENG_JoinSet_Ram& rows, const ENG_SortItem& key) {
  if (ENG_RowValues::CanBeNull(*key.field)) return false;
  for (uint32_t row = 1; row <= rows.GetRowCount(); ++row) {
    if (rows.GetRecord(row, key.tableSlot) == kNoRecord) return true;
  }
  return false;
}

PerRow RankRows(const ENG_JoinSet_Ram& rows, const ENG_SortItem& key) {
  KRN_BaseField& field = *key.field;
  const KRN_RankLookup lookUp =
      HasSortMap(field) ? ENG_GetBaseObjectOf(field).GetSortMapFor(field) : nullptr;
  if (!lookUp || ShowsBlankRows(rows, key)) return RankByValues(rows, key);

  PerRow ranks = MakePerRow(rows);
  const std::span<uint32_t> ofRows = std::span(ranks).subspan(1);
  lookUp(rows.ReadColumn(key.tableSlot, 1, ofRows), ofRows);
  return ranks;
}

// An integer, as a number that orders as it does.
template <class Value>
uint64_t OrderedKey(Value value) {
  if constexpr (std::is_signed_v<Value>) {
    return static_cast<uint64_t>(static_cast<int64_t>(value)) ^ (uint64_t{1} << 63);
  } else {
    return value;
  }
}

// A slot for each distance from a low key, which moves down, as the table grows, when a key turns
// up outside it. It refuses keys that would lie as far apart as there are rows.
class SlotTable {
 public:
  explicit SlotTable(uint32_t rowCount) : mLimit(rowCount) {}

  uint64_t GetLow() const { return mLow; }
  std::vector<uint32_t>& GetSlots() { return mSlots; }

  // Makes room for the key; false when it lies too far from the others.
  bool Take(uint64_t key) {
    if (mSlots.empty()) {
      mLow = mLowest = mHighest = key;
      mSlots.assign(1, 0);
      return true;
    }
    mLowest = std::min(mLowest, key);
    mHighest = std::max(mHighest, key);
    if (mHighest - mLowest >= mLimit) return false;
    if (key < mLow) {
      // At least doubled, so that falling keys move the slots only now and then.
      const uint64_t added =
          std::min<uint64_t>(std::max<uint64_t>(mLow - key, mSlots.size()), mLow);
      mSlots.insert(mSlots.begin(), added, 0);
      mLow -= added;
    } else {
      mSlots.resize(std::max<uint64_t>(mSlots.size(), key - mLow + 1));
    }
    return true;
  }

 private:
  const uint32_t mLimit;
  uint64_t mLow = 0;
  uint64_t mLowest = 0;
  uint64_t mHighest = 0;
  std::vector<uint32_t> mSlots;  // the lowest row of each key from mLow on, or 0
};

// Groups rows by integers that lie closer together than the rows are many, in one pass over the
// runs of their values: a slot for each distance from the lowest, no sort map, no list of records.
// NULL, which sorts lowest, is the first group, with a slot after the others. Returns false, having
// grouped nothing, where that cannot be done.
bool GroupByDistance(const ENG_JoinSet_Ram& rows, const ENG_SortItem& key, ENG_RowGroups& groups) {
  const KRN_FieldType type = key.field->GetType();
  if (KRN_IsRecordNumber(type) || type == KRN_FieldType::Boolean) return false;
  bool grouped = false;
  KRN_VisitNumberType(type, [&]<class Number>(Number) {
    if constexpr (std::is_integral_v<typename Number::Value>) {
      ENG_RowValues values(rows, *key.field, key.tableSlot);
      // Each row keeps its key's distance from the first key, in 32 bits, which suffice while all
      // keys lie closer together than the rows are many; and each slot the lowest row of its key.
      PerRow distanceByRow = MakePerRow(rows);
      SlotTable table(rows.GetRowCount());
      std::optional<uint64_t> first;
      std::vector<uint32_t> nullRows;
      bool fits = true;
      const bool byRuns =
          values.ForEachRun([&](uint32_t firstRow, ByteSpan run, const KRN_NullBits& nulls) {
            if (!fits) return;
            const uint8_t* const bytes = run.data();
            const auto count = static_cast<uint32_t>(run.size() / Number::kSize);
            uint32_t* const distances = distanceByRow.data() + firstRow;
            for (uint32_t i = 0; i < count && !first; ++i) {
              if (!nulls.IsNull(i)) first = OrderedKey(Number::Load(bytes + i * Number::kSize));
            }
            uint64_t low = table.GetLow();
            uint32_t* slots = table.GetSlots().data();
            uint64_t size = table.GetSlots().size();
            for (uint32_t i = 0; i < count; ++i) {
              if (nulls.IsNull(i)) {
                nullRows.push_back(firstRow + i);
                continue;
              }
              const uint64_t value = OrderedKey(Number::Load(bytes + i * Number::kSize));
              if (value - low >= size) [[unlikely]] {
                if (!table.Take(value)) {
                  fits = false;
                  return;
                }
                low = table.GetLow();
                slots = table.GetSlots().data();
                size = table.GetSlots().size();
              }
              distances[i] = static_cast<uint32_t>(value - *first);
              uint32_t& slot = slots[value - low];
              if (slot == 0) slot = firstRow + i;
            }
          });
      if (!byRuns || !fits) return;

      // The groups in the order of the slots, and the group of each slot. A row's slot lies as far
      // from that of the first key as its own key.
      std::vector<uint32_t>& firstRowBySlot = table.GetSlots();
      groups.firstRows.clear();
      if (!nullRows.empty()) groups.firstRows.push_back(nullRows.front());
      for (uint32_t& entry : firstRowBySlot) {
        if (entry != 0) groups.firstRows.push_back(std::exchange(entry, groups.GetCount()));
      }
      groups.keyShift = static_cast<uint32_t>(first.value_or(0) - table.GetLow());
      if (!nullRows.empty()) {
        const auto nullSlot = static_cast<uint32_t>(firstRowBySlot.size());
        firstRowBySlot.push_back(0);
        for (const uint32_t row : nullRows) distanceByRow[row] = nullSlot - groups.keyShift;
      }
      groups.keyByRow = std::move(distanceByRow);
      groups.groupByKey = std::move(firstRowBySlot);
      grouped = true;
    }
  });
  return grouped;
}

KRN_SortResult SortRows(const ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys) {
  const auto getRanks = [&](const ENG_SortItem& key) { return KRN_GetRanks(RankRows(rows, key)); };
  return KRN_SortByRanks(KRN_MapSet(rows.GetRowCount()), keys, 0, getRanks).value();
}

ENG_RowGroups GroupBySorting(const ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys) {
  const KRN_SortResult sorted = SortRows(rows, keys);
  ENG_RowGroups groups;
  groups.keyByRow = MakePerRow(rows);
  uint32_t position = 0;
  for (const uint32_t row : *sorted.records) {
    if (sorted.distinctStarts->Contains(++position)) groups.firstRows.push_back(row);
    groups.keyByRow[row] = groups.GetCount() - 1;
  }
  groups.groupByKey.resize(groups.GetCount());
  std::iota(groups.groupByKey.begin(), groups.groupByKey.end(), 0);
  return groups;
}

ENG_RowGroups GroupByRanks(PerRow ranks) {
  // First the lowest row that has each rank, and then the number of its group.
  std::vector<uint32_t> byRank(size_t{*std::ranges::max_element(ranks)} + 1);
  for (auto row = static_cast<uint32_t>(ranks.size() - 1); row > 0; --row) byRank[ranks[row]] = row;

  ENG_RowGroups groups;
  for (uint32_t& entry : byRank) {
    if (entry != 0) groups.firstRows.push_back(std::exchange(entry, groups.GetCount()));
  }
  groups.keyByRow = std::move(ranks);
  groups.groupByKey = std::move(byRank);
  return groups;
}

}  // namespace

ENG_RowGroups ENG_RowGroups::SelectRows(std::span<const uint32_t> rows) const {
  if (!HasKeys()) return *this;
  PerRow selected{0};
  for (const uint32_t row : rows) selected.push_back(GetGroupOf(row));
  return GroupByRanks(std::move(selected));
}

void ENG_OrderRows(ENG_JoinSet_Ram& rows, const ENG_SortOrder& order) {
  const auto canSort = [](const ENG_SortItem& key) { return HasSortMap(*key.field); };
  const ENG_SortOrder keys(order.begin(), std::ranges::find_if_not(order, canSort));
  if (keys.empty() || rows.GetRowCount() == 0) return;
  rows = rows.SelectRows(SortRows(rows, keys).records->GetEntries());
}

ENG_RowGroups ENG_GroupRows(const ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys) {
  if (rows.GetRowCount() == 0) return {};
  if (keys.empty()) {
    ENG_RowGroups all;
    all.firstRows = {1};
    return all;
  }

  const ENG_SortItem& key = keys.front();
  const uint32_t recordCount = key.field->GetTable()->GetHighestRecord();
  if (keys.size() == 1 && key.ascending && recordCount / kMaxRecordsPerRow <= rows.GetRowCount()) {
    ENG_RowGroups groups;
    if (GroupByDistance(rows, key, groups)) return groups;
    return GroupByRanks(RankRows(rows, key));
  }
  return GroupBySorting(rows, keys);
}

void ENG_KeepDistinctRows(ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys) {
  if (!keys.empty()) rows = rows.SelectRows(ENG_GroupRows(rows, keys).firstRows);
}

}  // namespace korrindel
