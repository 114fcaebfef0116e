#include "query/join/tuple_sort.h"

#include <algorithm>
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
    if (rows.GetRecord(row, key.tableSlot) == kNoRecord) return;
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

PerRow RankRows(const ENG_JoinSet_Ram& rows, const ENG_SortItem& key) {
  KRN_BaseField& field = *key.field;
  const KRN_RankLookup lookUp =
      HasSortMap(field) ? ENG_GetBaseObjectOf(field).GetSortMapFor(field) : nullptr;
  if (!lookUp) return RankByValues(rows, key);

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

// Groups rows by integers that lie no further apart than the rows are many, read straight from the
// runs of their values: a slot for each distance from the lowest, no sort map, no list of records.
// Returns false, having grouped nothing, where that cannot be done.
bool GroupByDistance(const ENG_JoinSet_Ram& rows, const ENG_SortItem& key, ENG_RowGroups& groups) {
  const KRN_FieldType type = key.field->GetType();
  if (KRN_IsRecordNumber(type) || type == KRN_FieldType::Boolean) return false;
  bool grouped = false;
  KRN_VisitNumberType(type, [&]<class Number>(Number) {
    if constexpr (std::is_integral_v<typename Number::Value>) {
      ENG_RowValues values(rows, *key.field, key.tableSlot);
      // Calls use(firstRow, keyAt, count) for each piece of a run, keyAt(i) giving its keys.
      const auto forEach = [&](auto use) {
        return values.ForEachRun([&](uint32_t firstRow, ByteSpan run) {
          const uint8_t* const bytes = run.data();
          const auto keyAt = [bytes](size_t i) {
            return OrderedKey(Number::Load(bytes + i * Number::kSize));
          };
          use(firstRow, keyAt, run.size() / Number::kSize);
        });
      };
      uint64_t lowest = UINT64_MAX;
      uint64_t highest = 0;
      const bool byRuns = forEach([&](uint32_t, auto keyAt, size_t count) {
        uint64_t low = lowest;
        uint64_t high = highest;
        for (size_t i = 0; i < count; ++i) {
          const uint64_t value = keyAt(i);
          low = std::min(low, value);
          high = std::max(high, value);
        }
        lowest = low;
        highest = high;
      });
      if (!byRuns || highest - lowest >= rows.GetRowCount()) return;

      // First each row's slot and each slot's lowest row, then the groups in the order of the slots.
      PerRow groupByRow = MakePerRow(rows);
      std::vector<uint32_t> firstRowBySlot(highest - lowest + 1);
      forEach([&, low = lowest](uint32_t firstRow, auto keyAt, size_t count) {
        uint32_t* const slots = groupByRow.data() + firstRow;
        uint32_t* const firstRows = firstRowBySlot.data();
        for (uint32_t i = 0; i < count; ++i) {
          const auto slot = static_cast<uint32_t>(keyAt(i) - low);
          slots[i] = slot;
          if (firstRows[slot] == 0) firstRows[slot] = firstRow + i;
        }
      });
      groups.firstRows.clear();
      for (uint32_t& entry : firstRowBySlot) {
        if (entry != 0) groups.firstRows.push_back(std::exchange(entry, groups.GetCount()));
      }
      // Where every slot has rows, each slot is its group.
      if (groups.GetCount() != firstRowBySlot.size()) {
        for (uint32_t& group : std::span(groupByRow).subspan(1)) group = firstRowBySlot[group];
      }
      groups.groupByRow = std::move(groupByRow);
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
  ENG_RowGroups groups{{}, MakePerRow(rows)};
  uint32_t position = 0;
  for (const uint32_t row : *sorted.records) {
    if (sorted.distinctStarts->Contains(++position)) groups.firstRows.push_back(row);
    groups.groupByRow[row] = groups.GetCount() - 1;
  }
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
  for (uint32_t& rank : ranks) rank = byRank[rank];
  groups.groupByRow = std::move(ranks);
  return groups;
}

}  // namespace

ENG_RowGroups ENG_RowGroups::SelectRows(std::span<const uint32_t> rows) const {
  if (groupByRow.empty()) return *this;
  PerRow selected{0};
  for (const uint32_t row : rows) selected.push_back(groupByRow[row]);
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
  if (keys.empty()) return {{1}, {}};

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
