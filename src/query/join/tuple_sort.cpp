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
#include "query/join/key_slots.h"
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

// The integer that OrderedKey made a number of.
template <class Value>
Value KeyValue(uint64_t key) {
  if constexpr (std::is_signed_v<Value>) {
    return static_cast<Value>(static_cast<int64_t>(key ^ (uint64_t{1} << 63)));
  } else {
    return static_cast<Value>(key);
  }
}

// A slot for each key from a low one on, after that of NULL, which moves down, as the table grows,
// when a key turns up below it. It refuses keys that would lie as far apart as there are rows.
class SlotTable {
 public:
  explicit SlotTable(uint32_t rowCount) : mLimit(rowCount) {}

  // The slots: NULL's first, then one for each key from the lowest on. Each holds the lowest row of
  // its key, or 0.
  std::vector<uint32_t>& GetSlots() { return mSlots; }

  // Notes row firstRow + i in slots[i], for each of `count` rows, some of which may be NULL, until
  // every slot has its row. Rows come in ascending order, so the first of a slot is its lowest.
  // Without a branch, since while the slots fill the processor cannot tell which rows come first
  // to their slots; a few hundred rows at a time, so that the rows after the last slot's first
  // are seldom gone over.
  void NoteRows(const uint32_t* slots, uint32_t count, uint32_t firstRow, bool withNull) {
    constexpr uint32_t kRowsAtOnce = 512;
    uint32_t* const firsts = mSlots.data();
    for (uint32_t from = 0; from < count && !HasAllRows(withNull); from += kRowsAtOnce) {
      size_t noted = mNoted;
      const uint32_t end = std::min(count, from + kRowsAtOnce);
      for (uint32_t i = from; i < end; ++i) {
        uint32_t& first = firsts[slots[i]];
        const bool isNew = first == 0;
        noted += isNew;
        first = isNew ? firstRow + i : first;
      }
      mNoted = noted;
    }
  }
  // Whether NoteRows would change nothing: every key between the lowest and the highest so far has
  // its row, and so has NULL or no row is NULL.
  bool HasAllRows(bool withNull) const {
    const bool nullNoted = mSlots[0] != 0;
    return mNoted - nullNoted == mHighest - mLowest + 1 && (nullNoted || !withNull);
  }

  // Finds the slots of keys until the table changes.
  struct Finder {
    // The slot of a key, or 0 where it has none or lies beyond the keys so far.
    template <class Value>
    uint64_t FindSlot(Value key) const {
      // OrderedKey(key) - lowest: flipping the sign bit adds 2^63, which comes off `lowest` once.
      const uint64_t offset = static_cast<uint64_t>(key) - (lowest - OrderedKey(Value{0}));
      return (offset + slotOfLowest) & (0 - static_cast<uint64_t>(offset < keyCount));
    }

    uint64_t lowest;
    uint64_t slotOfLowest;
    uint64_t keyCount;
  };
  Finder GetFinder() const {
    if (mSlots.size() == 1) return {0, 0, 0};
    return {mLowest, mLowest - mLow + 1, mHighest - mLowest + 1};
  }
  // The key of a slot other than NULL's.
  uint64_t GetKey(size_t slot) const { return mLow + slot - 1; }

  // Makes a slot for the key, and returns how many slots were added below the others, which move
  // up by that many; nothing when it lies too far from the others.
  std::optional<uint32_t> Take(uint64_t key) {
    if (mSlots.size() == 1) {
      mLow = mLowest = mHighest = key;
      mSlots.resize(2);
      return 0;
    }
    mLowest = std::min(mLowest, key);
    mHighest = std::max(mHighest, key);
    if (mHighest - mLowest >= mLimit) return std::nullopt;
    if (key >= mLow) {
      mSlots.resize(std::max<uint64_t>(mSlots.size(), key - mLow + 2));
      return 0;
    }
    // At least doubled, so that falling keys move the slots only now and then.
    const uint64_t added =
        std::min<uint64_t>(std::max<uint64_t>(mLow - key, mSlots.size() - 1), mLow);
    mSlots.insert(mSlots.begin() + 1, added, 0);
    mLow -= added;
    return static_cast<uint32_t>(added);
  }

 private:
  const uint32_t mLimit;
  uint64_t mLow = 0;
  uint64_t mLowest = 0;
  uint64_t mHighest = 0;
  std::vector<uint32_t> mSlots{0};
  size_t mNoted = 0;  // slots that have their row
};

// Writes the slot of each of `count` keys, or 0 for a NULL one, up to the first key that has no
// slot and is not NULL, and returns how many it wrote. Keys of four bytes are taken many at a time
// (key_slots.h).
template <class Number>
uint32_t FindSlots(const SlotTable::Finder& finder, const uint8_t* keys, uint32_t count,
                   const KRN_NullBits& nulls, uint32_t* out) {
  using Value = typename Number::Value;
  if constexpr (Number::kSize == sizeof(uint32_t)) {
    const ENG_FourByteSlots slots{
        .lowest = static_cast<uint32_t>(finder.lowest - OrderedKey(Value{0})),
        .slotOfLowest = static_cast<uint32_t>(finder.slotOfLowest),
        .keyCount = static_cast<uint32_t>(finder.keyCount)};
    return ENG_FindFourByteSlots(slots, keys, count, nulls, out);
  }
  // Others one by one: where there is no NULL, in a loop of their own; else with the word of their
  // 64 NULLs read once, not a bit of the map for each.
  if (!nulls.HasAny()) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t slot = finder.FindSlot(Number::Load(keys + size_t{i} * Number::kSize));
      if (slot == 0) return i;
      out[i] = static_cast<uint32_t>(slot);
    }
    return count;
  }
  for (uint32_t from = 0; from < count; from += 64) {
    const uint32_t size = std::min(count - from, 64U);
    const uint64_t nullWord = nulls.ReadWord(from, size);
    for (uint32_t j = 0; j < size; ++j) {
      const uint32_t i = from + j;
      const bool null = (nullWord >> j & 1) != 0;
      const uint64_t slot = finder.FindSlot(Number::Load(keys + size_t{i} * Number::kSize));
      if (slot == 0 && !null) return i;
      out[i] = null ? 0 : static_cast<uint32_t>(slot);
    }
  }
  return count;
}

// The rows of a run are numbered a stretch at a time, so that the numbers stay in the processor's
// second-level cache while the tallies read them. Each stretch reads the key and every tallied
// column anew, which for a Nullable column finds its next NULL and copies its bits, and is split at
// the blocks of its value file: with stretches of 8,192 rows those reads took about a tenth of a
// GROUP BY of 10,000,000 records with a tenth NULL.
constexpr uint32_t kStretchRows = 131'072;

// Groups rows by integers that lie closer together than the rows are many, in one pass over the
// runs of their values: a slot for each key from the lowest, no sort map, no list of records. NULL,
// which sorts lowest, is the first group. Each slot is a number for the tallies.
std::optional<ENG_RowGroups> GroupByDistance(const ENG_JoinSet_Ram& rows, const ENG_SortItem& key,
                                             std::span<ENG_GroupTally* const> tallies) {
  const KRN_FieldType type = key.field->GetType();
  if (KRN_IsRecordNumber(type) || type == KRN_FieldType::Boolean) return std::nullopt;
  std::optional<ENG_RowGroups> grouped;
  KRN_VisitNumberType(type, [&]<class Number>(Number) {
    if constexpr (std::is_integral_v<typename Number::Value>) {
      ENG_RowValues values(rows, *key.field, key.tableSlot);
      SlotTable table(rows.GetRowCount());
      std::vector<uint32_t> numbers(std::min(rows.GetRowCount(), kStretchRows));
      // Numbers rows from `firstRow` on into `out`, as long as each key has a slot, and returns
      // how many. NULL's number is 0. Then each slot's lowest row is noted, as long as some slot
      // lacks it.
      const auto numberRows = [&](uint32_t firstRow, ByteSpan run, const KRN_NullBits& nulls,
                                  uint32_t* out) {
        const auto count = static_cast<uint32_t>(run.size() / Number::kSize);
        const uint32_t numbered =
            FindSlots<Number>(table.GetFinder(), run.data(), count, nulls, out);
        table.NoteRows(out, numbered, firstRow, nulls.HasAny());
        return numbered;
      };
      // Makes a slot for the key, and moves up the numbers of the first rows of the stretch and
      // the tallies' numbers as the slots move.
      const auto makeSlot = [&](uint64_t key, uint32_t numbered) {
        const std::optional<uint32_t> added = table.Take(key);
        if (!added) return false;
        if (*added != 0) {
          for (uint32_t& number : std::span(numbers).first(numbered)) {
            if (number != 0) number += *added;
          }
        }
        const auto count = static_cast<uint32_t>(table.GetSlots().size());
        for (ENG_GroupTally* tally : tallies) tally->Renumber(*added, count);
        return true;
      };
      bool fits = true;
      const auto takeStretch = [&](uint32_t firstRow, RecID firstRecord, uint32_t count) {
        uint32_t done = 0;
        const bool read = values.ReadRun(
            firstRecord, count, [&](uint32_t offset, ByteSpan run, const KRN_NullBits& nulls) {
              const auto size = static_cast<uint32_t>(run.size() / Number::kSize);
              for (uint32_t i = 0; fits;) {
                i += numberRows(firstRow + offset + i, run.subspan(size_t{i} * Number::kSize),
                                {nulls.words, nulls.first + i}, numbers.data() + offset + i);
                if (i == size) break;
                fits =
                    makeSlot(OrderedKey(Number::Load(run.data() + i * Number::kSize)), offset + i);
              }
              done = offset + size;
            });
        if (!read || !fits || done != count) return false;
        for (ENG_GroupTally* tally : tallies) {
          if (!tally->Take(firstRow, firstRecord, std::span(numbers).first(count))) return false;
        }
        return true;
      };
      bool taken = true;
      const bool hasRuns =
          rows.ForEachRun([&](uint32_t firstRow, RecID firstRecord, uint32_t count) {
            for (uint32_t from = 0; taken && from < count; from += kStretchRows) {
              taken = takeStretch(firstRow + from, firstRecord + from,
                                  std::min(count - from, kStretchRows));
            }
          });
      if (!hasRuns || !taken) return;

      // The groups in the order of the slots, the group of each slot, and its key.
      ENG_RowGroups& groups = grouped.emplace();
      std::vector<uint32_t>& firstRows = table.GetSlots();
      groups.hasNullGroup = firstRows[0] != 0;
      const auto groupCount = static_cast<size_t>(
          std::ranges::count_if(firstRows, [](uint32_t row) { return row != 0; }));
      groups.firstRows.reserve(groupCount);
      groups.keyValues.resize(groupCount * Number::kSize);
      for (size_t slot = 0; slot < firstRows.size(); ++slot) {
        if (firstRows[slot] == 0) continue;
        const uint32_t group = groups.GetCount();
        groups.firstRows.push_back(std::exchange(firstRows[slot], group));
        if (slot == 0) continue;
        Number::Store(groups.keyValues.data() + size_t{group} * Number::kSize,
                      KeyValue<typename Number::Value>(table.GetKey(slot)));
      }
      groups.groupByKey = std::move(firstRows);
    }
  });
  return grouped;
}

// The number of each row, as the tallies are given it, in an entry of keyByRow.
class RowNumbers final : public ENG_GroupTally {
 public:
  explicit RowNumbers(const ENG_JoinSet_Ram& rows) : mByRow(MakePerRow(rows)) {}

  bool Take(uint32_t firstRow, RecID /*firstRecord*/, std::span<const uint32_t> numbers) override {
    uint32_t* const entries = mByRow.data() + firstRow;
    for (size_t i = 0; i < numbers.size(); ++i) {
      entries[i] = numbers[i] - mShift;
      if (numbers[i] == 0) mNullRows.push_back(firstRow + static_cast<uint32_t>(i));
    }
    return true;
  }
  void Renumber(uint32_t added, uint32_t /*count*/) override { mShift += added; }

  void MoveInto(ENG_RowGroups& groups) {
    // NULL's number stays 0.
    for (const uint32_t row : mNullRows) mByRow[row] = 0 - mShift;
    groups.keyByRow = std::move(mByRow);
    groups.keyShift = mShift;
  }

 private:
  PerRow mByRow;
  uint32_t mShift = 0;
  std::vector<uint32_t> mNullRows;
};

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

// Whether one key groups the rows by a table with an entry for each of its ranks or values.
bool CanGroupByTable(const ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys) {
  if (keys.size() != 1 || !keys.front().ascending) return false;
  const uint32_t recordCount = keys.front().field->GetTable()->GetHighestRecord();
  return recordCount / kMaxRecordsPerRow <= rows.GetRowCount();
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

  if (!CanGroupByTable(rows, keys)) return GroupBySorting(rows, keys);
  RowNumbers numbers(rows);
  ENG_GroupTally* const tallies[] = {&numbers};
  std::optional<ENG_RowGroups> groups = GroupByDistance(rows, keys.front(), tallies);
  if (!groups) return GroupByRanks(RankRows(rows, keys.front()));
  numbers.MoveInto(*groups);
  return *std::move(groups);
}

std::optional<ENG_RowGroups> ENG_TallyGroups(const ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys,
                                             std::span<ENG_GroupTally* const> tallies) {
  if (!CanGroupByTable(rows, keys)) return std::nullopt;
  return GroupByDistance(rows, keys.front(), tallies);
}

void ENG_KeepDistinctRows(ENG_JoinSet_Ram& rows, const ENG_SortOrder& keys) {
  if (!keys.empty()) rows = rows.SelectRows(ENG_GroupRows(rows, keys).firstRows);
}

}  // namespace korrindel
