#include "query/join/ram_join_set.h"

#include <algorithm>
#include <utility>

#include "kernel/base/reserve.h"
#include "kernel/sets/set.h"

namespace korrindel {

ENG_JoinSet_Ram::ENG_JoinSet_Ram(uint32_t width, std::vector<RecID> entries)
    : mEntries(std::move(entries)),
      mWidth(width),
      mRowCount(static_cast<uint32_t>(mEntries.size() / width)) {}

ENG_JoinSet_Ram::ENG_JoinSet_Ram(const KRN_Set& records)
    : mWidth(1), mRowCount(records.GetCount()) {
  Reserve(mRowCount);
  records.ForEachBatch([this](std::span<const RecID> batch) {
    mEntries.insert(mEntries.end(), batch.begin(), batch.end());
  });
}

std::vector<RecID> ENG_JoinSet_Ram::GetColumn(uint32_t column) const {
  std::vector<RecID> records;
  KRN_Reserve(records, mRowCount);
  for (uint32_t i = 0; i < mRowCount; ++i) records.push_back(GetRow(i + 1)[column]);
  return records;
}

std::span<const RecID> ENG_JoinSet_Ram::ReadColumn(uint32_t column, uint32_t firstRow,
                                                   std::span<RecID> buffer) const {
  const size_t count = std::min<size_t>(buffer.size(), mRowCount - (firstRow - 1));
  if (mWidth == 1 && mGapRows == 0) return std::span(mEntries).subspan(firstRow - 1, count);
  for (uint32_t i = 0; i < count; ++i) buffer[i] = GetRow(firstRow + i)[column];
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
  KRN_Reserve(mEntries, (size_t{rowCount} + mGapRows) * mWidth);
}

void ENG_JoinSet_Ram::AppendRow(std::span<const RecID> tuple) {
  mEntries.insert(mEntries.end(), tuple.begin(), tuple.end());
  ++mRowCount;
}

void ENG_JoinSet_Ram::RemoveRow(uint32_t row) {
  if (row == 0 || row > mRowCount) return;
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
  if (to < from) {
    std::copy_backward(to, from, from + gap);
  } else {
    std::copy(from + gap, to + gap, from);
  }
}

}  // namespace korrindel
