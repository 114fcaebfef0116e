#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fields/column_reader.h"
#include "fields/numeric/integer_sums.h"
#include "kernel/sets/bit_set.h"
#include "kernel/sets/set.h"
#include "kernel/text/language.h"
#include "query/join/ram_join_set.h"

namespace korrindel {

class ENG_BaseObject;

// The values that one field has in the rows of a join set, read a batch at a time. On the missing
// side of an outer join a field is NULL if it can be, and else zero or empty.
class ENG_RowValues {
 public:
  // The tuple column holds records of the field's base object. Raises WrongEncryptionKey.
  ENG_RowValues(const ENG_JoinSet_Ram& rows, KRN_BaseField& field, uint32_t tupleColumn);

  KRN_BaseField& GetField() const { return mField; }
  bool CanBeNull() const { return CanBeNull(mField); }
  static bool CanBeNull(const KRN_BaseField& field) {
    return field.IsNullable() || KRN_IsBlobKind(field.GetType());
  }

  // Calls visit(row, ByteSpan) for every row whose value is not NULL, in order. The bytes are those
  // of KRN_BaseField::GetValueBytes.
  template <class Visitor>
  void ForEachValue(Visitor visit) {
    for (uint32_t done = 0; done < mRows.GetRowCount();) {
      const std::span<const RecID> records = ReadRecords(done + 1);
      const KRN_ValueBatch& values = mReader.ReadBatch(LeaveOutMissing(records));
      size_t next = 0;
      for (const RecID record : records) {
        ++done;
        if (record != kNoRecord) {
          if (!values.IsNull(next)) visit(done, values.GetBytes(next));
          ++next;
        } else if (!CanBeNull()) {
          visit(done, ByteSpan(mBlank));
        }
      }
    }
  }

  // Calls visit(firstRow, ByteSpan values, const KRN_NullBits& nulls) with the values of every
  // row, where the rows come in runs of consecutive records whose values the field keeps one after
  // the other: the values of consecutive rows from `firstRow` on, a piece at a time and in order,
  // as KRN_ColumnReader::ReadRun gives them. Returns true then, or false at once, having called
  // nothing.
  template <class Visitor>
  bool ForEachRun(Visitor visit) {
    return VisitRuns([this](RecID firstRecord, uint32_t count,
                            auto read) { return ReadRun(firstRecord, count, read); },
                     visit);
  }

  // Calls visit(uint32_t offset, ByteSpan values, const KRN_NullBits& nulls) as ForEachRun does,
  // for `count` rows of one run, whose records are consecutive from `firstRecord` on. Returns true
  // then, or false at once, having called nothing.
  template <class Visitor>
  bool ReadRun(RecID firstRecord, uint32_t count, Visitor visit) {
    return !mInherited && mReader.ReadRun(firstRecord, count, visit);
  }

  // Calls visit(firstRow, count, const KRN_NullBits& nulls) with which of the rows are NULL, where
  // the rows come in runs of consecutive records: `count` consecutive rows from `firstRow` on, a
  // piece at a time and in order, as KRN_ColumnReader::ReadNullRun gives them, no value read.
  // Returns true then, or false at once, having called nothing.
  template <class Visitor>
  bool ForEachNullRun(Visitor visit) {
    return VisitRuns([this](RecID firstRecord, uint32_t count,
                            auto read) { return ReadNullRun(firstRecord, count, read); },
                     visit);
  }

  // Calls visit(uint32_t offset, uint32_t count, const KRN_NullBits& nulls) as ForEachNullRun
  // does, for `count` rows of one run, whose records are consecutive from `firstRecord` on.
  template <class Visitor>
  bool ReadNullRun(RecID firstRecord, uint32_t count, Visitor visit) {
    return !mInherited && mReader.ReadNullRun(firstRecord, count, visit);
  }

  // Calls visit(ByteSpan) with the value of every row that ForEachValue visits, but in the order of
  // the records, so that the field's blocks are read one after the other however the rows are
  // ordered. It suits what does not depend on the order of the values.
  template <class Visitor>
  void ForEachValueByRecords(Visitor visit) {
    const uint32_t missing = OrderRecords();
    if (!CanBeNull()) {
      for (uint32_t i = 0; i < missing; ++i) visit(ByteSpan(mBlank));
    }
    uint32_t position = 0;
    for (std::span<const RecID> batch; !(batch = ReadInOrder(position)).empty();) {
      const KRN_ValueBatch& values = mReader.ReadBatch(batch);
      for (size_t i = 0; i < batch.size(); ++i) {
        if (!values.IsNull(i)) visit(values.GetBytes(i));
      }
    }
  }

  // Calls visit(ByteSpan values, KRN_NullBits skipped) with the values of a stretch of
  // consecutive records at a time, in order, as KRN_ColumnReader::ReadRun gives them, where the
  // records that are no row's, and those whose value is NULL, are skipped: the values kept are
  // those that ForEachValueByRecords visits. Returns true then, or false at once, having called
  // nothing, where a record lies in two rows, a row has no record or the rows lie too far apart to
  // be marked, or where the field keeps no such runs.
  using MarkedRunVisitor = std::function<void(ByteSpan values, KRN_NullBits skipped)>;
  bool ForEachMarkedRun(const MarkedRunVisitor& visit);

  // The same with visit(row, std::string_view), which gets what the value is compared by: the start
  // of a text, or all bytes of anything else.
  template <class Visitor>
  void ForEachKey(Visitor visit) {
    const bool isBlob = KRN_IsBlobKind(mField.GetType());
    const uint32_t length = KRN_HoldsText(mField.GetType()) ? kMaxKeyTextLength : kUnlimitedLength;
    ForEachValue([&](uint32_t row, ByteSpan value) {
      if (isBlob) return visit(row, std::string_view(ReadData(row, length)));
      visit(row, AsText(value).substr(0, length));
    });
  }
  // Below, at or above 0, as in the field's index; by bytes where that has none.
  int CompareKeys(std::string_view a, std::string_view b) const;

  // Makes the row's value the current one of another field.
  void CopyValue(uint32_t row, KRN_BaseField& target);

 private:
  // Reads each run of the rows by read(firstRecord, count, visitor), which gives the visitor each
  // piece of it by its offset in the run, and hands the pieces on to visit by their rows. True
  // where the rows lie in runs and each was read; false at once where the first read is refused.
  template <class Read, class Visitor>
  bool VisitRuns(Read read, Visitor& visit) {
    bool readAll = true;
    const bool kept = mRows.ForEachRun([&](uint32_t firstRow, RecID firstRecord, uint32_t count) {
      readAll = readAll && read(firstRecord, count,
                                [&](uint32_t offset, const auto& piece, const KRN_NullBits& nulls) {
                                  visit(firstRow + offset, piece, nulls);
                                });
    });
    return kept && readAll;
  }

  // The rows of the field's own table, which for an inherited field is an ancestor's.
  RecID GetRecord(uint32_t row) const;
  // The row in the field's table of a record of the base object's: the same but for an inherited
  // field.
  RecID MapToFieldTable(RecID record) const;
  std::span<const RecID> ReadRecords(uint32_t firstRow);
  std::span<const RecID> LeaveOutMissing(std::span<const RecID> records);
  // Makes ReadInOrder give the records of the present rows, ascending, and returns the number of
  // missing rows.
  uint32_t OrderRecords();
  // Where the records are distinct and lie close enough together, a bit for each of them in
  // mMarks, and the number of missing rows; else none, with no marks.
  std::optional<uint32_t> MarkRecords();
  // Else they are sorted in mPresent.
  uint32_t ListRecordsInOrder();
  // The next of those records, as many as a batch takes from `position` on; empty after the last.
  std::span<const RecID> ReadInOrder(uint32_t& position);
  std::string ReadData(uint32_t row, uint32_t maxLength);

  const ENG_JoinSet_Ram& mRows;
  KRN_BaseField& mField;
  const uint32_t mTupleColumn;
  const ENG_BaseObject& mObject;
  const bool mInherited;
  KRN_ColumnReader mReader;
  const std::vector<uint8_t> mBlank;
  std::vector<RecID> mRecords;
  std::vector<RecID> mPresent;
  KRN_BitSet mMarks;
};

}  // namespace korrindel
