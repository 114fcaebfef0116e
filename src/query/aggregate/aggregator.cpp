#include "query/aggregate/aggregator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/object_table.h"
#include "fields/column_range.h"
#include "fields/column_reader.h"
#include "fields/numeric/integer_bounds.h"
#include "fields/numeric/integer_extremes.h"
#include "fields/numeric/integer_sums.h"
#include "fields/numeric/numeric_field.h"
#include "kernel/base/instructions.h"
#include "kernel/sets/bit_set.h"
#include "platform/system.h"
#include "query/join/key_slots.h"
#include "query/join/ram_join_set.h"
#include "query/join/row_values.h"
#include "query/join/tuple_sort.h"
#include "sql/select/query.h"

namespace korrindel {
namespace {

// The results of a select item, one for each group. `show` gives the item's blank column the
// result of one group, unless that is NULL. Where the results are numbers that the column holds as
// they are, `fill` writes them all at once: given room for every group's value of `width` bytes, it
// writes each that is not NULL in its place and sets the group's bit in `shown`, and it returns
// false, having written nothing, where its values are not that wide.
struct ResultWriter {
  using Show = std::function<void(uint32_t group, KRN_BaseField& column)>;
  using Fill =
      std::function<bool(std::span<uint8_t> values, uint32_t width, std::span<uint64_t> shown)>;

  ResultWriter() = default;
  // Most items show one group at a time, and are just that.
  template <class ShowGroup>
  requires std::is_invocable_v<ShowGroup&, uint32_t, KRN_BaseField&> ResultWriter(
      ShowGroup showGroup)  // NOLINT(google-explicit-constructor)
      : show(std::move(showGroup)) {}
  ResultWriter(Show showGroup, Fill fillAll)
      : show(std::move(showGroup)), fill(std::move(fillAll)) {}

  Show show;
  Fill fill;
};

// Calls write(group, uint8_t* at) for each group that shows a value of `width` bytes, and marks it.
template <class ShowsValue, class Write>
bool FillValues(std::span<uint8_t> values, uint32_t width, uint32_t valueWidth,
                std::span<uint64_t> shown, size_t count, ShowsValue showsValue, Write write) {
  if (width != valueWidth || values.size() / width < count) return false;
  for (size_t group = 0; group < count; ++group) {
    if (!showsValue(group)) continue;
    write(group, values.data() + group * width);
    shown[group / 64] |= uint64_t{1} << group % 64;
  }
  return true;
}

// Adds up what is kept for each key number in what is kept for its group.
template <class Tally>
std::vector<Tally> GatherGroups(const ENG_RowGroups& groups, const std::vector<Tally>& byKey) {
  std::vector<Tally> byGroup(std::max(groups.GetCount(), 1U));
  for (size_t key = 0; key < byKey.size(); ++key) byGroup[groups.groupByKey[key]] += byKey[key];
  return byGroup;
}

// Rows, and the groups that they fall into.
struct GroupedRows {
  // One result is due even when there are no rows.
  uint32_t GetResultCount() const { return std::max(groups.GetCount(), 1U); }
  bool HasKeys() const { return groups.HasKeys(); }
  // What goes over the rows works by their key numbers, or by the one group there is.
  size_t GetKeyCount() const { return HasKeys() ? groups.groupByKey.size() : 1; }
  uint32_t GetKeyOf(uint32_t row) const { return HasKeys() ? groups.GetKeyOf(row) : 0; }
  // Adds up what is kept for each key number in what is kept for its group.
  template <class Tally>
  std::vector<Tally> GatherGroups(const std::vector<Tally>& byKey) const {
    return HasKeys() ? korrindel::GatherGroups(groups, byKey) : byKey;
  }
  ENG_RowValues GetValues(const SQL_SelectExpr& item) const {
    return {rows, *item.field, item.entry};
  }

  const ENG_JoinSet_Ram& rows;
  const ENG_RowGroups& groups;
};

// ---- Count

// The number of the first `count` values that are NULL, counted a word of the null map at a time.
KRN_COUNTS_BITS uint32_t CountNulls(const KRN_NullBits& nulls, uint32_t count) {
  if (!nulls.HasAny()) return 0;
  const uint32_t whole = count / 64;
  uint32_t found = 0;
  if (const uint64_t* const words = nulls.FindWholeWords(0, whole)) {
    found = KRN_CountBits(std::span(words, whole));
  } else {
    // Not the pieces of a null map's read, which start a word, but counted all the same.
    for (uint32_t word = 0; word < whole; ++word) {
      found += static_cast<uint32_t>(std::popcount(nulls.ReadWord(size_t{word} * 64)));
    }
  }
  if (count % 64 == 0) return found;
  return found +
         static_cast<uint32_t>(std::popcount(nulls.ReadWord(size_t{whole} * 64, count % 64)));
}

std::vector<uint32_t> CountRows(const GroupedRows& input) {
  if (!input.HasKeys()) return {input.rows.GetRowCount()};
  std::vector<uint32_t> counts(input.GetKeyCount());
  const uint32_t shift = input.groups.keyShift;
  for (const uint32_t entry : std::span(input.groups.keyByRow).subspan(1)) ++counts[entry + shift];
  return input.GatherGroups(counts);
}

std::vector<uint32_t> CountValues(const GroupedRows& input, const SQL_SelectExpr& item) {
  if (!item.field) return CountRows(input);
  ENG_RowValues values = input.GetValues(item);
  if (!values.CanBeNull()) return CountRows(input);
  std::vector<uint32_t> counts(input.GetKeyCount());
  const bool byRuns =
      values.ForEachNullRun([&](uint32_t firstRow, uint32_t count, const KRN_NullBits& nulls) {
        if (!input.HasKeys()) {
          counts[0] += count - CountNulls(nulls, count);
          return;
        }
        nulls.ForEachNotNull(count, [&](uint32_t i) { ++counts[input.GetKeyOf(firstRow + i)]; });
      });
  if (!byRuns) {
    values.ForEachValue([&](uint32_t row, ByteSpan) { ++counts[input.GetKeyOf(row)]; });
  }
  return input.GatherGroups(counts);
}

// With GROUP BY, a group whose count is 0 shows NULL.
ResultWriter WriteCounts(std::vector<uint32_t> counts, bool zeroIsNull) {
  return [counts = std::move(counts), zeroIsNull](uint32_t group, KRN_BaseField& column) {
    if (counts[group] != 0 || !zeroIsNull) static_cast<BF_ULONG&>(column).SetValue(counts[group]);
  };
}

ResultWriter Count(const GroupedRows& input, const SQL_SelectExpr& item) {
  return WriteCounts(CountValues(input, item), input.HasKeys());
}

// ---- Sum and Avg

// Integers are added without sign, so that a sum may wrap. At most 2^32 values of four bytes or
// fewer never wrap 64 bits, but values of eight bytes can, and they are added in 128 bits: their
// sum wraps as it is shown, in its low 64 bits, but their average is that of the whole sum.
template <class Number>
using SumOf = std::conditional_t<
    std::is_floating_point_v<typename Number::Value>, double,
    std::conditional_t<Number::kSize == sizeof(uint64_t), KRN_WideInteger, uint64_t>>;

template <class Number>
constexpr bool kIsWhole = !std::is_floating_point_v<SumOf<Number>>;

template <class Number>
struct Total {
  double GetAverage() const {
    using Value = typename Number::Value;
    if constexpr (!kIsWhole<Number>) {
      return sum / count;
    } else {
      KRN_WideInteger whole = sum;
      if constexpr (std::is_signed_v<Value> && Number::kSize < sizeof(uint64_t)) {
        whole = static_cast<int64_t>(sum);
      }
      // Below 2^53 the sum is exact as a double, and the quotient rounds once.
      constexpr KRN_WideInteger kExactInDouble = KRN_WideInteger{1} << 53;
      if (-kExactInDouble < whole && whole < kExactInDouble) {
        return static_cast<double>(whole) / count;
      }
      // The quotient has no more than 64 bits, which a long double holds.
      const KRN_WideInteger quotient = whole / count;
      const KRN_WideInteger remainder = whole % count;
      return static_cast<double>(static_cast<long double>(quotient) +
                                 static_cast<long double>(remainder) / count);
    }
  }

  // The sum as it is shown, wrapped at 64 bits.
  auto GetSum() const {
    if constexpr (kIsWhole<Number>) {
      return static_cast<uint64_t>(sum);
    } else {
      return sum;
    }
  }

  Total& operator+=(const Total& other) {
    sum += other.sum;
    count += other.count;
    return *this;
  }

  SumOf<Number> sum = 0;
  uint32_t count = 0;
};

// For a column of any of the three types that are eight bytes wide.
template <class T>
void SetEightBytes(KRN_BaseField& column, T value) {
  uint8_t bytes[sizeof(uint64_t)];
  KRN_Store<T>(bytes, value);
  column.SetRawValue(bytes);
}

// Adds values that lie one after the other to the sum: integers, which wrap, in any order
// (integer_sums.h); fractions in order, each to the sum so far, so that they round as one by one.
template <class Number>
SumOf<Number> AddValues(SumOf<Number> sum, ByteSpan values) {
  const auto count = static_cast<uint32_t>(values.size() / Number::kSize);
  if constexpr (kIsWhole<Number>) {
    return KRN_AddIntegers<Number>(sum, values.data(), count);
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      sum += static_cast<SumOf<Number>>(Number::Load(values.data() + i * Number::kSize));
    }
    return sum;
  }
}

// Adds each value that is not NULL to the total of its key number, keyOf(i), in order. Where there
// are NULLs, the rows are taken 64 at a time from the word of their NULLs, the lowest first, and a
// NULL is never touched: NULLs share a key number as a rule, and adding them there to take them
// away again made each of those additions wait for the one before.
template <class Number, class KeyOf>
void AddEach(std::vector<Total<Number>>& totals, ByteSpan values, const KRN_NullBits& nulls,
             KeyOf keyOf) {
  const auto count = static_cast<uint32_t>(values.size() / Number::kSize);
  const auto add = [&](uint32_t i) {
    Total<Number>& total = totals[keyOf(i)];
    total.sum +=
        static_cast<SumOf<Number>>(Number::Load(values.data() + size_t{i} * Number::kSize));
    ++total.count;
  };
  nulls.ForEachNotNull(count, add);
}

template <class Number>
void AddRun(const GroupedRows& input, uint32_t firstRow, ByteSpan values, const KRN_NullBits& nulls,
            std::vector<Total<Number>>& totals) {
  if (!input.HasKeys() && !nulls.HasAny()) {
    totals[0].sum = AddValues<Number>(totals[0].sum, values);
    totals[0].count += static_cast<uint32_t>(values.size() / Number::kSize);
    return;
  }
  if constexpr (kIsWhole<Number>) {
    if (!input.HasKeys()) {
      return KRN_AddKeptIntegers<Number>(totals[0], values.data(),
                                         static_cast<uint32_t>(values.size() / Number::kSize),
                                         {nulls.words, nulls.first});
    }
  }
  if (!input.HasKeys()) return AddEach<Number>(totals, values, nulls, [](uint32_t) { return 0; });
  const uint32_t* const entries = input.groups.keyByRow.data() + firstRow;
  const uint32_t shift = input.groups.keyShift;
  AddEach<Number>(totals, values, nulls, [&](uint32_t i) { return entries[i] + shift; });
}

// Shows the sum or the average of each of `count` groups, or NULL where nothing was added:
// totalOf(group) gives a group's Total, and is kept by the writer.
template <class Number, class TotalOf>
ResultWriter WriteTotalsOf(size_t count, TotalOf totalOf, SQL_Token kind) {
  const auto show = [totalOf, kind](uint32_t group, KRN_BaseField& column) {
    const Total<Number> total = totalOf(group);
    if (total.count == 0) return;
    if (kind == SQL_Token::Avg) return SetEightBytes(column, total.GetAverage());
    SetEightBytes(column, total.GetSum());
  };
  const auto fill = [totalOf, kind, count](std::span<uint8_t> values, uint32_t width,
                                           std::span<uint64_t> shown) {
    return FillValues(
        values, width, sizeof(uint64_t), shown, count,
        [&](size_t group) { return totalOf(group).count != 0; },
        [&](size_t group, uint8_t* at) {
          const Total<Number> total = totalOf(group);
          if (kind == SQL_Token::Avg) return KRN_Store<double>(at, total.GetAverage());
          KRN_Store<decltype(total.GetSum())>(at, total.GetSum());
        });
  };
  return {show, fill};
}

template <class Number>
ResultWriter WriteTotals(std::vector<Total<Number>> totals, SQL_Token kind) {
  auto kept = std::make_shared<const std::vector<Total<Number>>>(std::move(totals));
  const size_t count = kept->size();
  return WriteTotalsOf<Number>(
      count, [kept](size_t group) { return (*kept)[group]; }, kind);
}

// Integers, which wrap, add up to the same in any order, so those of a whole result may be added in
// the order of the records: in runs, where the rows are marked on them, each value kept or left out
// by its mark; else, for the rows of a join, which follow the records of its first table, one by
// one. Returns false, having added nothing, where neither serves.
template <class Number>
bool AddByRecords(ENG_RowValues& values, const GroupedRows& input, Total<Number>& total) {
  if constexpr (!kIsWhole<Number>) {
    return false;
  } else {
    if (input.HasKeys()) return false;
    const bool byMarks = values.ForEachMarkedRun([&](ByteSpan run, KRN_NullBits skipped) {
      KRN_AddKeptIntegers<Number>(total, run.data(),
                                  static_cast<uint32_t>(run.size() / Number::kSize), skipped);
    });
    if (byMarks) return true;
    if (input.rows.GetWidth() == 1) return false;
    values.ForEachValueByRecords([&](ByteSpan value) {
      total.sum += static_cast<SumOf<Number>>(Number::Load(value.data()));
      ++total.count;
    });
    return true;
  }
}

template <class Number>
ResultWriter AddUp(const GroupedRows& input, const SQL_SelectExpr& item) {
  std::vector<Total<Number>> totals(input.GetKeyCount());
  ENG_RowValues values = input.GetValues(item);
  const bool byRuns =
      values.ForEachRun([&](uint32_t firstRow, ByteSpan run, const KRN_NullBits& nulls) {
        AddRun<Number>(input, firstRow, run, nulls, totals);
      });
  if (!byRuns && !AddByRecords<Number>(values, input, totals[0])) {
    values.ForEachValue([&](uint32_t row, ByteSpan value) {
      Total<Number>& total = totals[input.GetKeyOf(row)];
      total.sum += static_cast<SumOf<Number>>(Number::Load(value.data()));
      ++total.count;
    });
  }
  return WriteTotals<Number>(input.GatherGroups(totals), item.kind);
}

ResultWriter SumOrAverage(const GroupedRows& input, const SQL_SelectExpr& item) {
  ResultWriter writer;
  const auto addUp = [&]<class Number>(Number) { writer = AddUp<Number>(input, item); };
  // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): SUM and AVG always name a column
  const KRN_FieldType type = item.field->GetType();
  if (!KRN_IsRecordNumber(type) && KRN_VisitNumberType(type, addUp)) return writer;

  // The values of any other type count, but add nothing.
  return [counts = CountValues(input, item)](uint32_t group, KRN_BaseField& column) {
    if (counts[group] != 0) SetEightBytes(column, 0.0);
  };
}

// ---- Min, Max and plain fields, which all show the value of one row

// `chosenRows` has 0 for a group whose column stays blank.
ResultWriter ShowRows(const GroupedRows& input, const SQL_SelectExpr& item,
                      std::vector<uint32_t> chosenRows) {
  auto values = std::make_shared<ENG_RowValues>(input.rows, *item.field, item.entry);
  return [values, chosenRows = std::move(chosenRows)](uint32_t group, KRN_BaseField& column) {
    if (chosenRows[group] != 0) values->CopyValue(chosenRows[group], column);
  };
}

// Of equal values, the first is chosen.
std::vector<uint32_t> FindExtremeRows(const GroupedRows& input, const SQL_SelectExpr& item) {
  const int direction = item.kind == SQL_Token::Max ? 1 : -1;
  std::vector<uint32_t> bestRows(input.GetResultCount());
  const auto offer = [&](auto& bestValues, uint32_t row, auto value, auto compare) {
    const uint32_t group = input.groups.GetGroupOf(row);
    if (bestRows[group] != 0 && compare(value, bestValues[group]) * direction <= 0) return;
    bestRows[group] = row;
    bestValues[group] = value;
  };

  ENG_RowValues values = input.GetValues(item);
  const bool isNumber = KRN_VisitNumberType(item.field->GetType(), [&]<class Number>(Number) {
    using Value = typename Number::Value;
    std::vector<Value> best(bestRows.size());
    const auto compare = [](Value a, Value b) { return KRN_CompareNumbers(a, b); };
    // Where the rows lie in runs, the extreme of a whole result is found a run at a time, and only
    // a run's extreme that beats the best so far is looked for among its values.
    const bool byRuns = values.ForEachRun([&](uint32_t firstRow, ByteSpan run,
                                              const KRN_NullBits& nulls) {
      const auto count = static_cast<uint32_t>(run.size() / Number::kSize);
      if constexpr (std::is_integral_v<Value>) {
        if (!input.HasKeys()) {
          const std::optional<Value> extreme =
              KRN_FindExtremeInteger<Number>(run.data(), count, nulls, direction > 0);
          if (!extreme || (bestRows[0] != 0 && compare(*extreme, best[0]) * direction <= 0)) return;
          const uint32_t i = KRN_FindFirstInteger<Number>(run.data(), count, nulls, *extreme);
          return offer(best, firstRow + i, *extreme, compare);
        }
      }
      nulls.ForEachNotNull(count, [&](uint32_t i) {
        offer(best, firstRow + i, Number::Load(run.data() + size_t{i} * Number::kSize), compare);
      });
    });
    if (byRuns) return;
    values.ForEachValue([&](uint32_t row, ByteSpan value) {
      offer(best, row, Number::Load(value.data()), compare);
    });
  });
  if (isNumber) return bestRows;

  std::vector<std::string> best(bestRows.size());
  values.ForEachKey([&](uint32_t row, std::string_view key) {
    offer(best, row, key, std::bind_front(&ENG_RowValues::CompareKeys, &values));
  });
  return bestRows;
}

ResultWriter MinOrMax(const GroupedRows& input, const SQL_SelectExpr& item) {
  // Asking for the extreme of a whole result counts as sorting by the field.
  if (!input.HasKeys() && input.rows.GetRowCount() != 0) item.field->RequireIndex();
  return ShowRows(input, item, FindExtremeRows(input, item));
}

// The value of a group's key, where grouping kept it, needs no reading of its first row.
std::optional<ResultWriter> ShowKeys(const ENG_RowGroups& groups, const SQL_SelectExpr& item,
                                     const ENG_SortOrder& groupKeys) {
  if (groups.keyValues.empty() || groupKeys.size() != 1) return std::nullopt;
  if (item.field != groupKeys.front().field || item.entry != groupKeys.front().tableSlot) {
    return std::nullopt;
  }
  const auto size = static_cast<uint32_t>(groups.keyValues.size() / groups.GetCount());
  auto keys = std::make_shared<const std::vector<uint8_t>>(groups.keyValues);
  const bool nullGroup = groups.hasNullGroup;
  const auto show = [keys, size, nullGroup](uint32_t group, KRN_BaseField& column) {
    if (group != 0 || !nullGroup) column.SetRawValue(keys->data() + size_t{group} * size);
  };
  const auto fill = [keys, size, nullGroup](std::span<uint8_t> values, uint32_t width,
                                            std::span<uint64_t> shown) {
    return FillValues(
        values, width, size, shown, keys->size() / size,
        [&](size_t group) { return group != 0 || !nullGroup; },
        [&](size_t group, uint8_t* at) { std::copy_n(keys->data() + group * size, size, at); });
  };
  return ResultWriter{show, fill};
}

ResultWriter FirstValue(const GroupedRows& input, const SQL_SelectExpr& item) {
  return ShowRows(input, item, input.HasKeys() ? input.groups.firstRows : std::vector{0U});
}

// ---- Items

ResultWriter Accumulate(const GroupedRows& input, const SQL_SelectExpr& item) {
  const bool counts = item.kind == SQL_Token::Count || item.kind == SQL_Token::CountStar;
  return counts ? Count(input, item) : SumOrAverage(input, item);
}

ResultWriter AccumulateDistinct(const GroupedRows& input, const SQL_SelectExpr& item,
                                ENG_SortOrder keys) {
  keys.push_back({.field = item.field, .tableSlot = item.entry});
  const std::vector<uint32_t> kept = ENG_GroupRows(input.rows, keys).firstRows;

  return Accumulate({input.rows.SelectRows(kept), input.groups.SelectRows(kept)}, item);
}

ResultWriter Evaluate(const GroupedRows& input, const SQL_SelectExpr& item,
                      const ENG_SortOrder& groupKeys) {
  if (!item.IsAggregate()) return FirstValue(input, item);
  if (item.kind == SQL_Token::Min || item.kind == SQL_Token::Max) return MinOrMax(input, item);
  return item.distinct && item.field ? AccumulateDistinct(input, item, groupKeys)
                                     : Accumulate(input, item);
}

// ---- Adding up while the rows are grouped

// Room for the numbers that grouping may give the keys of `rows`: they lie closer together than the
// rows are many. Room that is never written is address space alone, never paged in, and so the
// tallies take it at once, in place of growing a number at a time, which copied every vector on
// each doubling into fresh pages that faulted in on every query; beyond a few million numbers they
// grow as they need.
size_t ReserveNumbers(const ENG_JoinSet_Ram& rows) {
  constexpr size_t kMostReserved = size_t{1} << 22;
  return std::min(size_t{rows.GetRowCount()} + 1, kMostReserved);
}

// What an item keeps for each of the numbers that grouping gives the keys, as it sees the rows.
class ItemTally : public ENG_GroupTally {
 public:
  virtual ~ItemTally() = default;
  // The item's results, once every row has been seen. It may take what the tally kept, which is
  // done with then.
  virtual ResultWriter MakeWriter(const ENG_RowGroups& groups) = 0;

 protected:
  // Number 0 stays NULL's. The first `spares` entries are no number's.
  template <class Tally>
  static void Renumber(std::vector<Tally>& byKey, uint32_t added, uint32_t count,
                       size_t spares = 0) {
    byKey.insert(byKey.begin() + static_cast<std::ptrdiff_t>(spares) + 1, added, Tally{});
    byKey.resize(spares + count);
  }
};

// COUNT(*), or COUNT of a field that is never NULL: every row counts.
class RowCountTally : public ItemTally {
 public:
  explicit RowCountTally(const ENG_JoinSet_Ram& rows) { mCounts.reserve(ReserveNumbers(rows)); }
  bool Take(uint32_t /*firstRow*/, RecID /*firstRecord*/,
            std::span<const uint32_t> numbers) override {
    for (const uint32_t number : numbers) ++mCounts[number];
    return true;
  }
  void Renumber(uint32_t added, uint32_t count) override {
    ItemTally::Renumber(mCounts, added, count);
  }
  ResultWriter MakeWriter(const ENG_RowGroups& groups) override {
    return WriteCounts(GatherGroups(groups, mCounts), /*zeroIsNull=*/true);
  }

 protected:
  std::vector<uint32_t> mCounts = std::vector<uint32_t>(1);
};

// COUNT of a field that can be NULL, of any type, read from its null map alone a stretch at a time
// beside the keys: a piece without a NULL counts every row, and one with NULLs the rows that each
// word of the map leaves, so that a NULL is never counted and then taken away again, and no value
// is read.
class ValueCountTally final : public RowCountTally {
 public:
  ValueCountTally(const ENG_JoinSet_Ram& rows, const SQL_SelectExpr& item)
      : RowCountTally(rows), mValues(rows, *item.field, item.entry) {}

  bool Take(uint32_t /*firstRow*/, RecID firstRecord, std::span<const uint32_t> numbers) override {
    return mValues.ReadNullRun(firstRecord, static_cast<uint32_t>(numbers.size()),
                               [&](uint32_t offset, uint32_t count, const KRN_NullBits& nulls) {
                                 const uint32_t* const keys = numbers.data() + offset;
                                 uint32_t* const counts = mCounts.data();
                                 nulls.ForEachNotNull(count,
                                                      [&](uint32_t i) { ++counts[keys[i]]; });
                               });
  }

 private:
  ENG_RowValues mValues;
};

// SUM or AVG of a number field of the rows' table, read a stretch at a time beside the keys.
//
// Only the values that are not NULL are added to their numbers' sums, in the order of the rows.
// Where a piece of values has NULLs, its rows are placed 64 at a time (ENG_ForEachPlaced): a row
// with a value at its number, one with NULL at a spare of its own before the numbers, so that a
// single loop adds every row without a branch. NULLs share a number as a rule (that of the NULL
// key, where key and value are NULL together), and adding them there made each of those additions
// wait for the one before; a spare is shared only by rows 64 apart, and it is never read.
//
// An AVG counts every value. A SUM needs to know only whether a group took any value at all, to
// show NULL where none was added. The rows come in their order, and until the first NULL value
// every row adds one, so a group whose first row comes before it has one: a SUM adds nothing else
// until then. From there on it marks each number that takes a value, a byte written that waits for
// nothing, in place of a count that is read and written again.
template <class Number>
class TotalTally final : public ItemTally {
 public:
  TotalTally(const ENG_JoinSet_Ram& rows, const SQL_SelectExpr& item)
      : mValues(rows, *item.field, item.entry),
        mKind(item.kind),
        mCountedFrom(item.kind == SQL_Token::Avg ? 0 : kNotYet) {
    const size_t room = kSpareSlots + ReserveNumbers(rows);
    mSums.reserve(room);
    mCounts.reserve(mKind == SQL_Token::Avg ? room : 0);
    mMarks.reserve(mKind == SQL_Token::Avg ? 0 : room);
  }

  bool Take(uint32_t firstRow, RecID firstRecord, std::span<const uint32_t> numbers) override {
    return mValues.ReadRun(firstRecord, static_cast<uint32_t>(numbers.size()),
                           [&](uint32_t offset, ByteSpan values, const KRN_NullBits& nulls) {
                             const uint32_t* const keys = numbers.data() + offset;
                             if (mCountedFrom == kNotYet) {
                               if (!nulls.HasAny()) return Add<Keep::Sum>(values, nulls, keys);
                               mCountedFrom = firstRow + offset;
                             }
                             if (mKind == SQL_Token::Avg)
                               return Add<Keep::Count>(values, nulls, keys);
                             Add<Keep::Mark>(values, nulls, keys);
                           });
  }
  void Renumber(uint32_t added, uint32_t count) override {
    ItemTally::Renumber(mSums, added, count, kSpareSlots);
    if (mKind == SQL_Token::Avg) return ItemTally::Renumber(mCounts, added, count, kSpareSlots);
    ItemTally::Renumber(mMarks, added, count, kSpareSlots);
  }
  // The sums, and the counts or marks, are gathered into their groups where they lie: groups are
  // numbered in the order of the numbers that have rows, so a group's is never above any of its
  // numbers, and each number's total moves down, or stays, before its place is a group's. No
  // vector of totals for the groups is made, nor its pages faulted in, on each query.
  ResultWriter MakeWriter(const ENG_RowGroups& groups) override {
    const size_t groupCount = std::max(groups.GetCount(), 1U);
    const bool averages = mKind == SQL_Token::Avg;
    SumOf<Number>* const sums = mSums.data() + kSpareSlots;
    uint32_t* const counts = averages ? mCounts.data() + kSpareSlots : nullptr;
    uint8_t* const marks = averages ? nullptr : mMarks.data() + kSpareSlots;
    for (size_t key = 0; key < mSums.size() - kSpareSlots; ++key) {
      const uint32_t group = groups.groupByKey[key];
      if (group == key) continue;
      sums[group] += std::exchange(sums[key], 0);
      if (averages) {
        counts[group] += std::exchange(counts[key], 0);
      } else {
        marks[group] |= std::exchange(marks[key], 0);
      }
    }
    mSums.resize(kSpareSlots + groupCount);
    if (averages) {
      mCounts.resize(kSpareSlots + groupCount);
    } else {
      mMarks.resize(kSpareSlots + groupCount);
    }
    for (size_t group = 0; group < std::min(groupCount, groups.firstRows.size()); ++group) {
      if (groups.firstRows[group] < mCountedFrom) mMarks[kSpareSlots + group] = 1;
    }
    struct Kept {
      std::vector<SumOf<Number>> sums;
      std::vector<uint32_t> counts;
      std::vector<uint8_t> marks;
    };
    auto kept =
        std::make_shared<const Kept>(Kept{std::move(mSums), std::move(mCounts), std::move(mMarks)});
    return WriteTotalsOf<Number>(
        groupCount,
        [kept, averages](size_t group) {
          const size_t at = kSpareSlots + group;
          return Total<Number>{kept->sums[at], averages ? kept->counts[at] : kept->marks[at]};
        },
        mKind);
  }

 private:
  static constexpr uint32_t kNotYet = UINT32_MAX;
  // What is kept beside each number's sum: nothing, a count of its values or a mark that it has
  // one.
  enum class Keep { Sum, Count, Mark };

  // Adds the values of `count` rows, each at its place: its entry in the vectors after the first
  // `skipped`. A vector that `keep` does not use is empty.
  template <Keep keep>
  void AddAt(const uint8_t* bytes, const uint32_t* places, uint32_t count, uint32_t skipped = 0) {
    SumOf<Number>* const sums = mSums.data() + skipped;
    uint32_t* const counts = mCounts.data() + (keep == Keep::Count ? skipped : 0);
    uint8_t* const marks = mMarks.data() + (keep == Keep::Mark ? skipped : 0);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t place = places[i];
      sums[place] += static_cast<SumOf<Number>>(Number::Load(bytes + size_t{i} * Number::kSize));
      if constexpr (keep == Keep::Count) ++counts[place];
      if constexpr (keep == Keep::Mark) marks[place] = 1;
    }
  }

  template <Keep keep>
  void Add(ByteSpan values, const KRN_NullBits& nulls, const uint32_t* keys) {
    const auto count = static_cast<uint32_t>(values.size() / Number::kSize);
    const uint8_t* const bytes = values.data();
    // Every row has a value, at its number's entry after the spares.
    if (!nulls.HasAny()) return AddAt<keep>(bytes, keys, count, kSpareSlots);
    ENG_ForEachPlaced(keys, count, nulls,
                      [&](uint32_t from, const uint32_t* places, uint32_t size) {
                        AddAt<keep>(bytes + size_t{from} * Number::kSize, places, size);
                      });
  }

  ENG_RowValues mValues;
  SQL_Token mKind;
  // The first row whose value was counted or marked: 0 for an AVG, which counts all.
  uint32_t mCountedFrom;
  // The spares, and then by number, NULL's first: the sums, and an AVG's counts or a SUM's marks.
  std::vector<SumOf<Number>> mSums = std::vector<SumOf<Number>>(kSpareSlots + 1);
  std::vector<uint32_t> mCounts =
      std::vector<uint32_t>(mKind == SQL_Token::Avg ? kSpareSlots + 1 : 0);
  std::vector<uint8_t> mMarks = std::vector<uint8_t>(mKind == SQL_Token::Avg ? 0 : kSpareSlots + 1);
};

// MIN or MAX of a number field of the rows' table, read a stretch at a time beside the keys: each
// number keeps its best value and the first row that has it, and a NULL is never looked at. The
// rows come in their order, so a later row replaces the best only where it beats it.
template <class Number>
class ExtremeTally final : public ItemTally {
  using Value = typename Number::Value;

 public:
  ExtremeTally(const ENG_JoinSet_Ram& rows, const SQL_SelectExpr& item)
      : mRows(rows),
        mItem(item),
        mValues(rows, *item.field, item.entry),
        mDirection(item.kind == SQL_Token::Max ? 1 : -1) {
    const size_t room = ReserveNumbers(rows);
    mBest.reserve(room);
    mBestRows.reserve(room);
  }

  bool Take(uint32_t firstRow, RecID firstRecord, std::span<const uint32_t> numbers) override {
    return mValues.ReadRun(
        firstRecord, static_cast<uint32_t>(numbers.size()),
        [&](uint32_t offset, ByteSpan values, const KRN_NullBits& nulls) {
          const uint32_t* const keys = numbers.data() + offset;
          const uint8_t* const bytes = values.data();
          const uint32_t first = firstRow + offset;
          nulls.ForEachNotNull(
              static_cast<uint32_t>(values.size() / Number::kSize), [&](uint32_t i) {
                Offer(keys[i], first + i, Number::Load(bytes + size_t{i} * Number::kSize));
              });
        });
  }
  void Renumber(uint32_t added, uint32_t count) override {
    ItemTally::Renumber(mBest, added, count);
    ItemTally::Renumber(mBestRows, added, count);
  }
  // Each number's best moves into its group's place, which is never above the number, as the
  // totals' do; of two equal fractions, that of the earlier row stays.
  ResultWriter MakeWriter(const ENG_RowGroups& groups) override {
    const size_t groupCount = std::max(groups.GetCount(), 1U);
    for (size_t key = 0; key < mBestRows.size(); ++key) {
      const uint32_t group = groups.groupByKey[key];
      if (group == key) continue;
      const uint32_t row = std::exchange(mBestRows[key], 0);
      if (row != 0) Offer(group, row, mBest[key]);
    }
    mBestRows.resize(groupCount);
    mBest.resize(groupCount);
    // A group's value is its best row's, which is also kept: the column takes them all at once
    // where it holds them as they are.
    const ResultWriter rows = ShowRows({mRows, groups}, mItem, mBestRows);
    auto kept = std::make_shared<const std::pair<std::vector<Value>, std::vector<uint32_t>>>(
        std::move(mBest), std::move(mBestRows));
    const auto fill = [kept](std::span<uint8_t> values, uint32_t width, std::span<uint64_t> shown) {
      const std::vector<Value>& best = kept->first;
      const std::vector<uint32_t>& bestRows = kept->second;
      return FillValues(
          values, width, Number::kSize, shown, best.size(),
          [&](size_t group) { return bestRows[group] != 0; },
          [&](size_t group, uint8_t* at) { Number::Store(at, best[group]); });
    };
    return {rows.show, fill};
  }

 private:
  void Offer(uint32_t number, uint32_t row, Value value) {
    uint32_t& bestRow = mBestRows[number];
    if (bestRow != 0 && !Beats(value, mBest[number], row, bestRow)) return;
    bestRow = row;
    mBest[number] = value;
  }
  // Of equal integers either row shows the same; equal fractions may differ, as 0 and -0 do.
  bool Beats(Value value, Value best, uint32_t row, uint32_t bestRow) const {
    if constexpr (std::is_integral_v<Value>) {
      return mDirection > 0 ? value > best : value < best;
    } else {
      const int order = KRN_CompareNumbers(value, best) * mDirection;
      return order > 0 || (order == 0 && row < bestRow);
    }
  }

  const ENG_JoinSet_Ram& mRows;
  const SQL_SelectExpr& mItem;
  ENG_RowValues mValues;
  int mDirection;
  // By number, NULL's first: the best value, and its row, 0 where the number has none.
  std::vector<Value> mBest = std::vector<Value>(1);
  std::vector<uint32_t> mBestRows = std::vector<uint32_t>(1);
};

// A tally of the item's number field, of the field's number type; null for a record number.
template <template <class> class Tally>
std::unique_ptr<ItemTally> MakeNumberTally(const ENG_JoinSet_Ram& rows,
                                           const SQL_SelectExpr& item) {
  std::unique_ptr<ItemTally> tally;
  const KRN_FieldType type = item.field->GetType();
  if (KRN_IsRecordNumber(type)) return nullptr;
  KRN_VisitNumberType(
      type, [&]<class Number>(Number) { tally = std::make_unique<Tally<Number>>(rows, item); });
  return tally;
}

// The tally of an aggregate that can be added up while the rows are grouped; null for another.
std::unique_ptr<ItemTally> MakeTally(const ENG_JoinSet_Ram& rows, const SQL_SelectExpr& item) {
  if (item.distinct) return nullptr;
  switch (item.kind) {
    case SQL_Token::CountStar:
    case SQL_Token::Count:
      if (item.field && ENG_RowValues::CanBeNull(*item.field)) {
        return std::make_unique<ValueCountTally>(rows, item);
      }
      return std::make_unique<RowCountTally>(rows);
    case SQL_Token::Sum:
    case SQL_Token::Avg:
      return MakeNumberTally<TotalTally>(rows, item);
    case SQL_Token::Min:
    case SQL_Token::Max:
      return MakeNumberTally<ExtremeTally>(rows, item);
    default:
      return nullptr;
  }
}

struct Results {
  ENG_RowGroups groups;
  std::vector<ResultWriter> writers;  // one for each select item
};

// Where the rows can be grouped in one pass and every item either adds up in it or shows a group's
// first row, all is done in that pass: no number for each row is kept between two.
std::optional<Results> AccumulateWhileGrouping(const ENG_JoinSet_Ram& rows,
                                               const SQL_Query& query) {
  if (query.groupBy.empty() || rows.GetRowCount() == 0) return std::nullopt;
  std::vector<std::unique_ptr<ItemTally>> tallies(query.items.size());
  std::vector<ENG_GroupTally*> all;
  for (size_t i = 0; i < query.items.size(); ++i) {
    if (!query.items[i].IsAggregate()) continue;
    tallies[i] = MakeTally(rows, query.items[i]);
    if (!tallies[i]) return std::nullopt;
    all.push_back(tallies[i].get());
  }
  std::optional<ENG_RowGroups> groups = ENG_TallyGroups(rows, query.groupBy, all);
  if (!groups) return std::nullopt;

  Results results{*std::move(groups), {}};
  const GroupedRows input{rows, results.groups};
  for (size_t i = 0; i < query.items.size(); ++i) {
    const SQL_SelectExpr& item = query.items[i];
    if (tallies[i]) {
      results.writers.push_back(tallies[i]->MakeWriter(results.groups));
    } else if (std::optional<ResultWriter> keys = ShowKeys(results.groups, item, query.groupBy)) {
      results.writers.push_back(*std::move(keys));
    } else {
      results.writers.push_back(ShowRows(input, item, results.groups.firstRows));
    }
  }
  return results;
}

Results AccumulateAfterGrouping(const ENG_JoinSet_Ram& rows, const SQL_Query& query) {
  Results results{ENG_GroupRows(rows, query.groupBy), {}};
  const GroupedRows input{rows, results.groups};
  for (const SQL_SelectExpr& item : query.items) {
    results.writers.push_back(Evaluate(input, item, query.groupBy));
  }
  return results;
}

// ---- Totals of a wide range, a block of records at a time

// What an item adds up over the records of a range, a block at a time as the range marks them.
class BlockTally {
 public:
  virtual ~BlockTally() = default;
  // Adds to `ahead` where the values that Take reads next of the `count` records from `first` on
  // lie, which the marking then asks for as it goes; none where the item reads no values.
  virtual void Locate(RecID /*first*/, uint32_t /*count*/, KRN_ReadAhead& /*ahead*/) {}
  // The `count` records from `first` on, whose bits in `marks` are set where they are rows. Returns
  // false where the item cannot read them so.
  virtual bool Take(RecID first, uint32_t count, std::span<const uint64_t> marks) = 0;
  // Whether the result is the number of marked records, which MakeWriter is then given.
  virtual bool CountsRows() const { return false; }
  // The item's result, once every block has been seen, with the number of marked records where it
  // counts them.
  virtual ResultWriter MakeWriter(uint32_t rowCount) const = 0;
};

class MarkCountTally final : public BlockTally {
 public:
  bool Take(RecID, uint32_t, std::span<const uint64_t>) override { return true; }
  bool CountsRows() const override { return true; }
  ResultWriter MakeWriter(uint32_t rowCount) const override {
    return WriteCounts({rowCount}, /*zeroIsNull=*/false);
  }
};

// The marked records of a block, from record `offset` of it on, whose bits in `nulls` are clear:
// a word of marks and one of the null map at a time. Words that start where a word of the marks or
// of the null map does, as those of a piece of a whole block do, are taken as they are, and not
// shifted together from two.
KRN_COUNTS_BITS uint32_t CountMarkedValues(std::span<const uint64_t> marks, uint32_t offset,
                                           uint32_t count, const KRN_NullBits& nulls) {
  const uint32_t whole = count / 64;
  const KRN_NullBits marked{marks, offset};  // read a word at a time, as nulls are
  const uint64_t* const markWords = marked.FindWholeWords(0, whole);
  const uint64_t* const nullWords = nulls.FindWholeWords(0, whole);
  uint32_t found = 0;
  if (markWords && !nulls.HasAny()) {
    found = KRN_CountBits(std::span(markWords, whole));
  } else if (markWords && nullWords) {
    for (uint32_t i = 0; i < whole; ++i) {
      found += static_cast<uint32_t>(std::popcount(markWords[i] & ~nullWords[i]));
    }
  } else {
    for (uint32_t i = 0; i < whole; ++i) {
      found += static_cast<uint32_t>(
          std::popcount(marked.ReadWord(size_t{i} * 64) & ~nulls.ReadWord(size_t{i} * 64)));
    }
  }
  if (count % 64 == 0) return found;
  const size_t last = size_t{whole} * 64;
  return found + static_cast<uint32_t>(
                     std::popcount(marked.ReadWord(last, count % 64) & ~nulls.ReadWord(last)));
}

// COUNT of a field of the range's own table that can be NULL, whatever its type, where its NULLs
// are its null map's: the marked records whose null bits are clear, no value read.
class MarkedCountTally final : public BlockTally {
 public:
  explicit MarkedCountTally(const SQL_SelectExpr& item) : mReader(*item.field) {}

  bool Take(RecID first, uint32_t count, std::span<const uint64_t> marks) override {
    return mReader.ReadNullRun(first, count,
                               [&](uint32_t offset, uint32_t size, const KRN_NullBits& nulls) {
                                 mCount += CountMarkedValues(marks, offset, size, nulls);
                               });
  }
  ResultWriter MakeWriter(uint32_t /*rowCount*/) const override {
    return WriteCounts({mCount}, /*zeroIsNull=*/false);
  }

 private:
  KRN_ColumnReader mReader;
  uint32_t mCount = 0;
};

// SUM or AVG of a number field of the range's own table: each value whose record is not marked, or
// which is NULL, is left out. Integers, which wrap, are added by masks (integer_sums.h); fractions
// one by one in the order of the records, as the rows of the range would add them, so that they
// round the same.
template <class Number>
class MarkedTotalTally final : public BlockTally {
 public:
  explicit MarkedTotalTally(const SQL_SelectExpr& item)
      : mField(*item.field), mReader(*item.field), mKind(item.kind) {}

  // Only where the values lie is asked for: the null map, which the marking does not need, is not
  // read.
  void Locate(RecID first, uint32_t count, KRN_ReadAhead& ahead) override {
    KRN_LocateNumberRun(mField, first, count, [&](uint32_t offset, ByteSpan values) {
      ahead.Add(offset, values, Number::kSize);
    });
  }

  bool Take(RecID first, uint32_t count, std::span<const uint64_t> marks) override {
    return mReader.ReadRun(first, count,
                           [&](uint32_t offset, ByteSpan values, const KRN_NullBits& nulls) {
                             const auto size = static_cast<uint32_t>(values.size() / Number::kSize);
                             FindSkipped(marks, offset, size, nulls);
                             const KRN_NullBits skipped{mSkipped, 0};
                             if constexpr (kIsWhole<Number>) {
                               KRN_AddKeptIntegers<Number>(mTotal, values.data(), size, skipped);
                             } else {
                               skipped.ForEachNotNull(size, [&](uint32_t i) {
                                 mTotal.sum += static_cast<SumOf<Number>>(
                                     Number::Load(values.data() + size_t{i} * Number::kSize));
                                 ++mTotal.count;
                               });
                             }
                           });
  }
  ResultWriter MakeWriter(uint32_t /*rowCount*/) const override {
    return WriteTotals<Number>({mTotal}, mKind);
  }

 private:
  // The values left out of the `size` from record `offset` of the block on: those not marked, and
  // the NULLs. Words that start where a word of the marks or of the nulls does, as those of a run
  // of a whole block do, are taken as they are, and not shifted together from two.
  void FindSkipped(std::span<const uint64_t> marks, uint32_t offset, uint32_t size,
                   const KRN_NullBits& nulls) {
    mSkipped.resize((size_t{size} + 63) / 64);
    const size_t count = mSkipped.size();
    const KRN_NullBits marked{marks, offset};  // read a word at a time, as nulls are
    if (const uint64_t* const words = marked.FindWholeWords(0, count)) {
      for (size_t i = 0; i < count; ++i) mSkipped[i] = ~words[i];
    } else {
      for (size_t i = 0; i < count; ++i) mSkipped[i] = ~marked.ReadWord(i * 64);
    }
    if (!nulls.HasAny()) return;
    if (const uint64_t* const words = nulls.FindWholeWords(0, count)) {
      for (size_t i = 0; i < count; ++i) mSkipped[i] |= words[i];
    } else {
      for (size_t i = 0; i < count; ++i) mSkipped[i] |= nulls.ReadWord(i * 64);
    }
  }

  const KRN_BaseField& mField;
  KRN_ColumnReader mReader;
  SQL_Token mKind;
  Total<Number> mTotal;
  std::vector<uint64_t> mSkipped;
};

// The tally of an item over the records of `table`, the range's; null for one that needs rows.
std::unique_ptr<BlockTally> MakeBlockTally(const SQL_SelectExpr& item, const KRN_Table& table) {
  if (!item.IsAggregate() || item.distinct) return nullptr;
  if (item.kind == SQL_Token::CountStar) return std::make_unique<MarkCountTally>();
  const bool adds = item.kind == SQL_Token::Sum || item.kind == SQL_Token::Avg;
  if (!adds && item.kind != SQL_Token::Count) return nullptr;
  KRN_BaseField& field = *item.field;
  if (!adds && !ENG_RowValues::CanBeNull(field)) return std::make_unique<MarkCountTally>();
  if (field.GetTable() != &table || field.IsMethod()) return nullptr;
  // A BLOB's NULLs are not its null map's alone.
  if (!adds)
    return KRN_IsBlobKind(field.GetType()) ? nullptr : std::make_unique<MarkedCountTally>(item);
  if (KRN_IsRecordNumber(field.GetType())) return nullptr;
  std::unique_ptr<BlockTally> tally;
  KRN_VisitNumberType(field.GetType(), [&]<class Number>(Number) {
    tally = std::make_unique<MarkedTotalTally<Number>>(item);
  });
  return tally;
}

// Whether the marking asks for the items' values as it goes (column_range.h): where the table's
// key and an amount of four bytes each would not fit in the last-level cache, since their columns
// then come from memory. Those of a smaller table lie in that cache between queries, from where
// they come as fast unasked, and asking only costs: with a cache of 32 MiB, at 1,000,000 records
// the marking took a fifth longer with it, where at 10,000,000 the query took a fifth less.
bool AsksAhead(RecID highestRecord) {
  static const uint64_t asked = platform::GetLastLevelCacheSize() / (2 * sizeof(uint32_t));
  return highestRecord >= asked;
}

// The records are marked a block at a time: the marks of a block, 2 KiB, stay in the nearest cache
// while every item reads the block's values, and each column's values of the block, 64 KiB where
// they are four bytes, in the second. Blocks of 4,096 records paid more for each block's calls,
// and were no faster.
std::optional<Results> AccumulateOverRange(const SQL_Query& query) {
  if (query.from.size() != 1 || !query.groupBy.empty() || !query.from[0].condition) {
    return std::nullopt;
  }
  ENG_ObjectTable& table = query.from[0].table->GetTable();
  std::vector<std::unique_ptr<BlockTally>> tallies;
  for (const SQL_SelectExpr& item : query.items) {
    tallies.push_back(MakeBlockTally(item, table));
    if (!tallies.back()) return std::nullopt;
  }
  const std::unique_ptr<KRN_ColumnRange> range = table.FindWideRange(*query.from[0].condition);
  if (!range) return std::nullopt;

  // Each block's items are read once the next block is marked, and where the table is large, their
  // values are asked for while it is: so only a block with marks has its values read or asked for.
  struct Block {
    RecID first = 0;
    uint32_t count = 0;  // 0: no block waits
    std::array<uint64_t, ENG_kRangeBlock / 64> marks;
  };
  std::array<Block, 2> blocks;
  KRN_ReadAhead ahead;
  const bool asks = AsksAhead(range->GetHighestRecord());
  const bool countsRows = std::ranges::any_of(
      tallies, [](const std::unique_ptr<BlockTally>& tally) { return tally->CountsRows(); });
  uint32_t rowCount = 0;
  const auto take = [&](const Block& block) {
    const std::span<const uint64_t> words = std::span(block.marks).first((block.count + 63) / 64);
    if (countsRows) rowCount += KRN_CountBits(words);
    return std::ranges::all_of(tallies, [&](const std::unique_ptr<BlockTally>& tally) {
      return tally->Take(block.first, block.count, words);
    });
  };
  const RecID highest = range->GetHighestRecord();
  size_t turn = 0;  // the block to mark; the other waits to be read, where its count is not 0
  for (uint64_t start = 1; start <= highest; start += ENG_kRangeBlock) {
    Block& block = blocks[turn];
    Block& waiting = blocks[turn ^ 1];
    block.first = static_cast<RecID>(start);
    block.count = std::min(ENG_kRangeBlock, highest - block.first + 1);
    const std::span<uint64_t> words = std::span(block.marks).first((block.count + 63) / 64);
    ahead.Clear();
    if (asks && waiting.count != 0) {
      for (const std::unique_ptr<BlockTally>& tally : tallies) {
        tally->Locate(waiting.first, waiting.count, ahead);
      }
    }
    range->Mark(block.first, block.count, words, asks ? &ahead : nullptr);
    if (waiting.count != 0 && !take(waiting)) return std::nullopt;
    waiting.count = 0;
    // A block without a mark is not read.
    if (std::ranges::any_of(words, [](uint64_t word) { return word != 0; })) turn ^= 1;
  }
  if (blocks[turn ^ 1].count != 0 && !take(blocks[turn ^ 1])) return std::nullopt;
  Results results;
  for (const std::unique_ptr<BlockTally>& tally : tallies) {
    results.writers.push_back(tally->MakeWriter(rowCount));
  }
  return results;
}

// ---- The result table

// Whether a column's value is just the bytes of its size, which can be written a column at a time.
bool HasPlainValue(const KRN_BaseField& column) {
  const KRN_FieldType type = column.GetType();
  return KRN_VisitNumberType(type, [](auto) {}) || KRN_IsDateTimeKind(type);
}

// The values of a blank column for every group, where the item gives none, and its own where it
// does; NULL's bits where the blank column is NULL. Requires the column blank.
bool FillAtOnce(KRN_BaseField& column, uint32_t count, const ResultWriter& writer,
                std::vector<uint8_t>& values, std::vector<uint64_t>& nulls) {
  const ByteSpan blank = column.GetValueBytes();
  const uint32_t width = column.GetValueSize();
  std::vector<uint64_t> shown(nulls.size());
  if (width == 0 || blank.size() != width || !writer.fill(values, width, shown)) return false;
  if (std::ranges::any_of(blank, [](uint8_t byte) { return byte != 0; })) {
    for (uint32_t group = 0; group < count; ++group) {
      if ((shown[group / 64] >> group % 64 & 1) == 0) {
        std::copy(blank.begin(), blank.end(), values.data() + size_t{group} * width);
      }
    }
  }
  if (!column.IsNull()) return true;
  for (size_t word = 0; word < nulls.size(); ++word) nulls[word] = ~shown[word];
  if (count % 64 != 0) nulls.back() &= (uint64_t{1} << count % 64) - 1;
  return true;
}

// Writes the results of all groups into a column at once. Each is first given to the column's
// value, as a record at a time would be, and its bytes and null flag are gathered from there.
void WriteColumn(KRN_BaseField& column, RecID first, uint32_t count, const ResultWriter* writer) {
  const uint32_t size = column.GetValueSize();
  std::vector<uint8_t> values(size_t{count} * size);
  std::vector<uint64_t> nulls((count + 63) / 64);
  column.SetBlank();
  const bool blank = column.IsNull();
  if (writer && writer->fill && FillAtOnce(column, count, *writer, values, nulls)) {
    return column.WriteRecords(first, values, nulls);
  }
  for (uint32_t group = 0; group < count; ++group) {
    if (writer) {
      column.SetBlank();
      writer->show(group, column);
      std::copy_n(column.GetValueBytes().data(), size, values.data() + size_t{group} * size);
    }
    if (writer ? column.IsNull() : blank) nulls[group / 64] |= uint64_t{1} << group % 64;
  }
  column.WriteRecords(first, values, nulls);
}

void WriteResults(ENG_BaseObject& table, const Results& results) {
  const std::span<KRN_BaseField* const> columns = table.GetFieldList();
  const std::vector<ResultWriter>& writers = results.writers;
  const uint32_t count = std::max(results.groups.GetCount(), 1U);
  const bool byColumns =
      std::ranges::all_of(columns,
                          [](const KRN_BaseField* column) { return HasPlainValue(*column); }) &&
      table.AppendColumns(count, [&](KRN_BaseField& field, RecID first) {
        // A column without a result item, as a record at a time leaves it, stays blank; a record
        // number, which is the record, has nothing to store.
        const auto item = static_cast<size_t>(std::ranges::find(columns, &field) - columns.begin());
        if (item >= writers.size() && KRN_IsRecordNumber(field.GetType())) return;
        WriteColumn(field, first, count, item < writers.size() ? &writers[item] : nullptr);
      });
  if (byColumns) return;
  table.AppendRecords(count, [&](uint32_t group) {
    for (size_t i = 0; i < writers.size(); ++i) writers[i].show(group, *columns[i]);
  });
}

}  // namespace

void ENG_FillRows(ENG_BaseObject& table, const SQL_Query& query, const ENG_JoinSet_Ram& rows) {
  std::optional<Results> results = AccumulateWhileGrouping(rows, query);
  if (!results) results = AccumulateAfterGrouping(rows, query);
  WriteResults(table, *results);
}

bool ENG_FillTotalsOfRange(ENG_BaseObject& table, const SQL_Query& query) {
  const std::optional<Results> results = AccumulateOverRange(query);
  if (results) WriteResults(table, *results);
  return results.has_value();
}

}  // namespace korrindel
