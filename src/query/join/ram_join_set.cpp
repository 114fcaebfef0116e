/*
 * Keeps rows in one of three forms: listed entries with at most one gap, runs of consecutive
 * records, or a bit set that stands for rows not yet listed. ListRows turns the last two into the
 * first, even from const methods, and appending or removing a row calls List before it touches the
 * entries. The bit set can outlive the listing as the members of a column, until a row is appended
 * or removed.
 */
#include "query/join/ram_join_set.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "kernel/base/reserve.h"
#include "kernel/sets/bit_set.h"
#include "kernel/sets/set.h"

namespace korrindel {
namespace {

// Runs take twice the room of a record each, and are kept when they hold eight records on average.
constexpr uint32_t kMinRecordsPerRun = 8;

}  // namespace

ENG_JoinSet_Ram::ENG_JoinSet_Ram(uint32_t width, std::vector<RecID> entries)
    : mEntries(std::move(entries)),
      mWidth(width),
      mRowCount(static_cast<uint32_t>(mEntries.size() / width)) {}

ENG_JoinSet_Ram::ENG_JoinSet_Ram(const KRN_Set& records)
    : ENG_JoinSet_Ram(records, records.GetCount()) {}

ENG_JoinSet_Ram::ENG_JoinSet_Ram(const KRN_Set& records, uint32_t count)
    : mWidth(1), mRowCount(count) {
  Reserve(mRowCount);
  records.ForEachBatch([this](std::span<const RecID> batch) {
    mEntries.insert(mEntries.end(), batch.begin(), batch.end());
  });
}

ENG_JoinSet_Ram::ENG_JoinSet_Ram(std::unique_ptr<KRN_BitSet> records) : mWidth(1), mRowCount(0) {
  const uint32_t count = records->GetCount();
  // Of 80 records at most 10 runs are worth keeping, and counting to 11 is enough to tell. Fewer
  // than 8 records allow no run at all, so they are not kept as runs.
  const uint32_t mostRuns = count / kMinRecordsPerRun;
  const uint32_t runCount = records->CountRuns(mostRuns + 1);
  if (runCount > mostRuns) {
    // Kept where a bit for each record takes no more than half the room of the list.
    if (records->GetBitCount() / 64 > count) {
      *this = ENG_JoinSet_Ram(*records, count);
      return;
    }
    mMembers = std::move(records);
    mRowCount = count;
    mUnlisted = true;
    return;
  }
  KRN_Reserve(mRuns, runCount);
  records->ForEachRun([this](RecID first, uint32_t count) {
    // Records 5 to 14 and 20 to 29 give the runs {1, 5} and {11, 20}: mRowCount still holds the
    // rows before this run when it is pushed.
    mRuns.push_back({mRowCount + 1, first});
    mRowCount += count;
  });
}

ENG_JoinSet_Ram ENG_JoinSet_Ram::OfFirstRecords(uint32_t count) {
  ENG_JoinSet_Ram rows;
  if (count < kMinRecordsPerRun) {
    rows.mEntries.resize(count);
    std::iota(rows.mEntries.begin(), rows.mEntries.end(), RecID{1});
  } else {
    rows.mRuns.push_back({1, 1});
  }
  rows.mRowCount = count;
  return rows;
}

const ENG_JoinSet_Ram::Run& ENG_JoinSet_Ram::FindRun(uint32_t row) const {
  const auto after = std::ranges::upper_bound(mRuns, row, {}, &Run::firstRow);
  return *(after - 1);
}

void ENG_JoinSet_Ram::ListRows() const {
  KRN_Reserve(mEntries, mRowCount);
  if (mUnlisted) {
    mMembers->ForEachBatch([this](std::span<const RecID> batch) {
      mEntries.insert(mEntries.end(), batch.begin(), batch.end());
    });
    mUnlisted = false;
    return;
  }
  ForEachRun([this](uint32_t, RecID first, uint32_t count) {
    for (RecID record = first; record < first + count; ++record) mEntries.push_back(record);
  });
  // Emptying the runs marks the set as listed; otherwise the next List would append the rows
  // again.
  mRuns.clear();
  mRuns.shrink_to_fit();
}

std::vector<RecID> ENG_JoinSet_Ram::GetColumn(uint32_t column) const {
  std::vector<RecID> records;
  KRN_Reserve(records, mRowCount);
  for (uint32_t i = 0; i < mRowCount; ++i) records.push_back(GetRecord(i + 1, column));
  return records;
}

std::span<const RecID> ENG_JoinSet_Ram::ReadColumn(uint32_t column, uint32_t firstRow,
                                                   std::span<RecID> buffer) const {
  // `firstRow` may be at most one past the last row, where the count is 0; beyond that the
  // subtraction would wrap.
  const size_t count = std::min<size_t>(buffer.size(), mRowCount - (firstRow - 1));
  if (mUnlisted) ListRows();
  if (mRuns.empty() && mWidth == 1 && mGapRows == 0) {
    return std::span(mEntries).subspan(firstRow - 1, count);
  }
  if (!mRuns.empty() && count != 0) {
    const auto lastRow = static_cast<uint32_t>(firstRow + count - 1);
    for (auto run = mRuns.begin() + (&FindRun(firstRow) - mRuns.data());
         run != mRuns.end() && run->firstRow <= lastRow; ++run) {
      // With the runs {1, 5} and {11, 20}, four rows from row 9 on take records 13 and 14 from the
      // first and 20 and 21 from the second.
      const uint32_t from = std::max(run->firstRow, firstRow);
      const uint32_t to = run + 1 != mRuns.end() ? std::min(run[1].firstRow - 1, lastRow) : lastRow;
      std::iota(&buffer[from - firstRow], &buffer[to - firstRow] + 1,
                run->firstRecord + (from - run->firstRow));
    }
    return buffer.first(count);
  }
  // The column's entries, one every mWidth, of the rows before the gap and then of those after it.
  const auto copyRows = [&](size_t from, size_t to) {
    if (from >= to) return;
    const RecID* entry =
        mEntries.data() + OffsetOf(static_cast<uint32_t>(firstRow + from)) + column;
    for (size_t i = from; i < to; ++i, entry += mWidth) buffer[i] = *entry;
  };
  // Signed, since the difference falls below 0 when the reading starts well behind the gap. With 5
  // rows before the gap, reading from row 3 takes up to 3 rows there, from row 9 none.
  const auto beforeGap = static_cast<size_t>(
      std::clamp<int64_t>(int64_t{mRowsBeforeGap} + 1 - firstRow, 0, static_cast<int64_t>(count)));
  copyRows(0, beforeGap);
  copyRows(beforeGap, count);
  return buffer.first(count);
}

ENG_JoinSet_Ram ENG_JoinSet_Ram::SelectRows(std::span<const uint32_t> rows) const {
  std::vector<RecID> entries;
  KRN_Reserve(entries, rows.size() * mWidth);
  for (const uint32_t row : rows) {
    for (const RecID record : GetRow(row)) entries.push_back(record);
  }
  return ENG_JoinSet_Ram(mWidth, std::move(entries));
}

void ENG_JoinSet_Ram::Reserve(uint32_t rowCount) {
  List();
  KRN_Reserve(mEntries, (size_t{rowCount} + mGapRows) * mWidth);
}

void ENG_JoinSet_Ram::AppendRow(std::span<const RecID> tuple) {
  // List goes first, since it may still read the members that the next line lets go.
  List();
  mMembers.reset();
  mEntries.insert(mEntries.end(), tuple.begin(), tuple.end());
  ++mRowCount;
}

void ENG_JoinSet_Ram::AppendRows(std::span<const RecID> entries) {
  List();
  mMembers.reset();
  mEntries.insert(mEntries.end(), entries.begin(), entries.end());
  mRowCount += static_cast<uint32_t>(entries.size() / mWidth);
}

void ENG_JoinSet_Ram::RemoveRow(uint32_t row) {
  if (row == 0 || row > mRowCount) return;
  List();
  mMembers.reset();
  // The gap now ends right before the row, so that widening it by one row swallows the row without
  // moving anything more.
  MoveGapBehind(row - 1);
  ++mGapRows;
  --mRowCount;
}

void ENG_JoinSet_Ram::MoveGapBehind(uint32_t row) {
  RecID* const from = mEntries.data() + size_t{mRowsBeforeGap} * mWidth;
  RecID* const to = mEntries.data() + size_t{row} * mWidth;
  const size_t gap = size_t{mGapRows} * mWidth;
  mRowsBeforeGap = row;
  if (gap == 0) return;
  // When the gap moves towards the front, the rows between slide right, so the last entry is
  // copied first, lest overlapping entries be overwritten unread. The other way they slide left,
  // first entry first.
  if (to < from) {
    std::copy_backward(to, from, from + gap);
  } else {
    std::copy(from + gap, to + gap, from);
  }
}

}  // namespace korrindel
