// The rows of a query's result. A row is a tuple of record numbers, one for each result table; 0
// stands for the missing side of an outer join. Rows count from 1, and tuple columns from 0.
//
// The tuples lie one after the other in one array. Removed rows leave a single gap there, which
// moves to wherever the next row is removed, so that deleting along the rows takes linear time.
//
// A set of one column made from a bit set whose members mostly come in runs keeps just the runs,
// each as its first row and first record, and lists the tuples only when a row is asked for as a
// tuple or the set changes. Scans read such a set run by run (ForEachRun), without a list.

#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "kernel/base/types.h"

namespace korrindel {

class KRN_BitSet;
class KRN_Set;

class ENG_JoinSet_Ram {
 public:
  // `entries` holds the rows one after the other. Requires width >= 1.
  explicit ENG_JoinSet_Ram(uint32_t width = 1, std::vector<RecID> entries = {});
  // One row for each record, in the order of the set.
  explicit ENG_JoinSet_Ram(const KRN_Set& records);
  // The same, in the order of the records, which the set keeps in runs where they lie close
  // together, and otherwise keeps to stand for the rows, as long as it is not larger than they.
  explicit ENG_JoinSet_Ram(std::unique_ptr<KRN_BitSet> records);
  // The same for the records from 1 to `count`, all of them members, as a table without a deleted
  // record has: what a bit set of them gives, without the bit set.
  static ENG_JoinSet_Ram OfFirstRecords(uint32_t count);

  uint32_t GetWidth() const { return mWidth; }
  uint32_t GetRowCount() const { return mRowCount; }

  // The row must exist. Valid until the set changes.
  std::span<const RecID> GetRow(uint32_t row) const {
    List();
    return {&mEntries[OffsetOf(row)], mWidth};
  }
  // The same as GetRow(row)[column], without listing the runs. A single run, which the records of
  // a table without a deleted one make, needs no search.
  RecID GetRecord(uint32_t row, uint32_t column) const {
    if (mRuns.empty()) {
      List();
      return mEntries[OffsetOf(row) + column];
    }
    const Run& run = mRuns.size() == 1 ? mRuns.front() : FindRun(row);
    return run.firstRecord + (row - run.firstRow);
  }
  // One tuple column of every row.
  std::vector<RecID> GetColumn(uint32_t column) const;
  // The same for as many rows from `firstRow` on as the buffer takes, or as there are. The records
  // lie in the buffer or in the set.
  std::span<const RecID> ReadColumn(uint32_t column, uint32_t firstRow,
                                    std::span<RecID> buffer) const;
  // Calls visit(RecID) with the record of each row in one tuple column, in order, as long as it
  // returns true. Returns whether it always did.
  template <class Visitor>
  bool ForEachInColumn(uint32_t column, Visitor visit) const {
    bool going = true;
    const bool kept = ForEachRun([&](uint32_t, RecID first, uint32_t count) {
      for (RecID record = first; going && record < first + count; ++record) going = visit(record);
    });
    if (kept) return going;
    List();
    const uint32_t before = std::min(mRowsBeforeGap, mRowCount);
    const auto visitRows = [&](size_t firstRow, size_t count) {
      const RecID* entry = mEntries.data() + firstRow * mWidth + column;
      for (size_t i = 0; going && i < count; ++i, entry += mWidth) going = visit(*entry);
    };
    visitRows(0, before);
    visitRows(size_t{before} + mGapRows, mRowCount - before);
    return going;
  }
  // Calls visit(uint32_t firstRow, RecID firstRecord, uint32_t count) for each run of rows whose
  // records are consecutive, in order, and returns true; or returns false at once when the set
  // keeps no runs.
  template <class Visitor>
  bool ForEachRun(Visitor&& visit) const {
    if (mRuns.empty()) return false;
    for (size_t i = 0; i < mRuns.size(); ++i) {
      const uint32_t end = i + 1 < mRuns.size() ? mRuns[i + 1].firstRow : mRowCount + 1;
      visit(mRuns[i].firstRow, mRuns[i].firstRecord, end - mRuns[i].firstRow);
    }
    return true;
  }
  // The records of a tuple column as a bit set, where no two rows hold the same one, none holds 0
  // and the rows have not changed since the set was made or given; else null. A set of one column
  // made from a bit set whose members lie too scattered for runs has them.
  const KRN_BitSet* GetMembers(uint32_t column) const {
    return column == mMembersColumn ? mMembers.get() : nullptr;
  }
  // Gives those members of a column, which must be as GetMembers tells.
  void SetMembers(uint32_t column, std::shared_ptr<const KRN_BitSet> members) {
    mMembersColumn = column;
    mMembers = std::move(members);
  }
  // A new set of the given rows, in the given order.
  ENG_JoinSet_Ram SelectRows(std::span<const uint32_t> rows) const;

  void Reserve(uint32_t rowCount);
  // The tuple must not lie in this set.
  void AppendRow(std::span<const RecID> tuple);
  // The same with the entries of whole tuples, one after the other.
  void AppendRows(std::span<const RecID> entries);
  // The later rows move up. Nothing happens when there is no such row.
  void RemoveRow(uint32_t row);
  void Clear() { *this = ENG_JoinSet_Ram(mWidth); }

 private:
  // From a set of `count` members.
  ENG_JoinSet_Ram(const KRN_Set& records, uint32_t count);

  struct Run {
    uint32_t firstRow;
    RecID firstRecord;
  };

  size_t OffsetOf(uint32_t row) const {
    return (size_t{row} - 1 + (row > mRowsBeforeGap ? mGapRows : 0)) * mWidth;
  }
  // The run that holds the row, which must exist.
  const Run& FindRun(uint32_t row) const;
  // Turns the runs, or the members that stand for the rows, into entries.
  void List() const {
    if (!mRuns.empty() || mUnlisted) ListRows();
  }
  void ListRows() const;
  void MoveGapBehind(uint32_t row);

  mutable std::vector<RecID> mEntries;
  mutable std::vector<Run> mRuns;  // when not empty, the rows; mEntries is then empty
  std::shared_ptr<const KRN_BitSet> mMembers;
  // The members are the rows, which are listed in mEntries when a row is first asked for: a sum
  // over the members needs no list.
  mutable bool mUnlisted = false;
  uint32_t mMembersColumn = 0;
  uint32_t mWidth;
  uint32_t mRowCount;
  uint32_t mRowsBeforeGap = 0;
  uint32_t mGapRows = 0;
};

}  // namespace korrindel
