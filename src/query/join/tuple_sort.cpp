#include "query/join/tuple_sort.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/base_object.h"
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
    return GroupByRanks(RankRows(rows, key));
  }
  return GroupBySorting(rows, keys);
}

void ENG_KeepDistinctRows(ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys) {
  if (!keys.empty()) rows = rows.SelectRows(ENG_GroupRows(rows, keys).firstRows);
}

}  // namespace korrindel
