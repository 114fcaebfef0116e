/*
 * Turns the rows of a join set into records of the field's own table and hands those to a column
 * reader in batches. Access by row goes through ReadRecords, which keeps row order. Access by
 * record goes through OrderRecords and then ReadInOrder, backed either by a bit per record in
 * mMarks or by a sorted list in mPresent. Both paths share mRecords as their buffer, so a returned
 * span lasts until the next batch is read.
 */
#include "query/join/row_values.h"

#include <algorithm>
#include <iterator>

#include "engine/base_object.h"
#include "engine/object_table.h"
#include "fields/blob/blob_field.h"
#include "kernel/base/radix_sort.h"
#include "kernel/base/reserve.h"
#include "kernel/sets/set.h"

namespace korrindel {

// mInherited is worked out from mObject, so mObject must stay declared before it. mBlank is as
// many zero bytes as a value has, or no bytes for a field with a language.
ENG_RowValues::ENG_RowValues(const ENG_JoinSet_Ram& rows, KRN_BaseField& field,
                             uint32_t tupleColumn)
    : mRows(rows),
      mField(field),
      mTupleColumn(tupleColumn),
      mObject(ENG_GetBaseObjectOf(field)),
      mInherited(field.GetTable() != &mObject.GetTable()),
      mReader(field),
      mBlank(field.GetLanguage() ? 0 : field.GetValueSize()),
      mRecords(std::min<size_t>(rows.GetRowCount(), KRN_Set::kBatchSize)) {}

int ENG_RowValues::CompareKeys(std::string_view a, std::string_view b) const {
  const KRN_FieldType type = mField.GetType();
  if (KRN_HoldsText(type)) return mField.GetLanguage()->Compare(a, b);
  if (KRN_IsBlobKind(type) || KRN_IsBinaryKind(type)) return KRN_CompareBytes(a, b);
  // Raw values are compared without their lengths, so both keys must be whole values here.
  return mField.CompareRawValues(AsBytes(a).data(), AsBytes(b).data());
}

void ENG_RowValues::CopyValue(uint32_t row, KRN_BaseField& target) {
  if (const RecID record = GetRecord(row)) {
    return mReader.Read(record, [&](KRN_BaseField& value) { target.SetFromField(value); });
  }
  // A row without a record leaves the target blank, which is final if this field can be NULL.
  // Otherwise the zero bytes of mBlank are set as a value that is explicitly not NULL.
  target.SetBlank();
  if (CanBeNull()) return;
  target.SetFieldValue({.bytes = KRN_ValueBytes(mBlank),
                        .length = static_cast<uint32_t>(mBlank.size()),
                        .null = false});
}

RecID ENG_RowValues::GetRecord(uint32_t row) const {
  const RecID record = mRows.GetRecord(row, mTupleColumn);
  return MapToFieldTable(record);
}

RecID ENG_RowValues::MapToFieldTable(RecID record) const {
  return mInherited ? mObject.MapToAncestorRow(record, *mField.GetTable()) : record;
}

std::span<const RecID> ENG_RowValues::ReadRecords(uint32_t firstRow) {
  const std::span<const RecID> records = mRows.ReadColumn(mTupleColumn, firstRow, mRecords);
  if (!mInherited) return records;
  // GetRecord asks the join set again for each row, so overwriting mRecords does no harm even
  // where `records` lies in it.
  for (uint32_t i = 0; i < records.size(); ++i) mRecords[i] = GetRecord(firstRow + i);
  return std::span(mRecords).first(records.size());
}

std::span<const RecID> ENG_RowValues::LeaveOutMissing(std::span<const RecID> records) {
  // With nothing missing, the same span goes back uncopied. Otherwise the copy goes to mPresent,
  // so the caller can still walk the full batch beside it.
  if (std::ranges::find(records, kNoRecord) == records.end()) return records;
  mPresent.clear();
  std::ranges::remove_copy(records, std::back_inserter(mPresent), kNoRecord);
  return mPresent;
}

uint32_t ENG_RowValues::OrderRecords() {
  mMarks.Allocate(0);
  mPresent.clear();
  if (const std::optional<uint32_t> missing = MarkRecords()) return *missing;
  return ListRecordsInOrder();
}

// The marks take a bit for each record of the table, the list and its scratch space eight bytes for
// each row: the marks serve where they take no more room.
std::optional<uint32_t> ENG_RowValues::MarkRecords() {
  const RecID highest = mField.GetTable()->GetHighestRecord();
  // With 1,000 rows, a highest record of 64,063 still passes (64,063 / 64 = 1,000), and 64,064
  // does not.
  if (highest / 64 > mRows.GetRowCount()) return std::nullopt;
  if (const KRN_BitSet* members = mRows.GetMembers(mTupleColumn); members && !mInherited) {
    mMarks = *members;
    return 0;
  }
  mMarks.Allocate(highest);
  uint32_t missing = 0;
  const bool distinct = mRows.ForEachInColumn(mTupleColumn, [&](RecID entry) {
    const RecID record = MapToFieldTable(entry);
    missing += record == kNoRecord;
    // Missing rows may repeat and are just counted. A record met twice ends the marking, since one
    // bit cannot stand for two rows.
    return record == kNoRecord || mMarks.SetBitIfClear(record);
  });
  if (distinct) return missing;
  // ReadInOrder takes the list when the marks have no bits, so half-filled marks must not stay
  // behind.
  mMarks.Allocate(0);
  return std::nullopt;
}

// Keeps duplicates: rows with records 7, none, 3, 7 give the list 3, 7, 7 and return 1.
uint32_t ENG_RowValues::ListRecordsInOrder() {
  KRN_Reserve(mPresent, mRows.GetRowCount());
  for (uint32_t done = 0; done < mRows.GetRowCount();) {
    const std::span<const RecID> records = ReadRecords(done + 1);
    std::ranges::remove_copy(records, std::back_inserter(mPresent), kNoRecord);
    done += static_cast<uint32_t>(records.size());
  }
  if (!std::ranges::is_sorted(mPresent)) {
    std::vector<RecID> scratch;
    KRN_RadixSort(std::span(mPresent), scratch, [](RecID record) { return record; });
  }
  return mRows.GetRowCount() - static_cast<uint32_t>(mPresent.size());
}

std::span<const RecID> ENG_RowValues::ReadInOrder(uint32_t& position) {
  if (mMarks.GetBitCount() != 0) return mMarks.ReadBatch(position, mRecords);
  // At the end of the list the count is 0, and the empty batch stops the caller's loop.
  const size_t count = std::min<size_t>(mRecords.size(), mPresent.size() - position);
  const std::span<const RecID> batch = std::span(mPresent).subspan(position, count);
  position += static_cast<uint32_t>(count);
  return batch;
}

// The run reaches from the first word of the marks that has a member to their last member. The
// records between which are not rows, deleted ones among them, are read too, and skipped.
bool ENG_RowValues::ForEachMarkedRun(const MarkedRunVisitor& visit) {
  if (mInherited || mField.IsMethod()) return false;
  mMarks.Allocate(0);
  mPresent.clear();
  // An empty optional also differs from 0, so this catches refused marks as well as missing rows.
  if (MarkRecords() != 0) {
    mMarks.Allocate(0);
    return false;
  }
  const RecID last = mMarks.FindLast();
  if (last == kNoRecord) return true;
  // Record r has bit r - 1. If the first marked record is 200, the run starts at 193, whose bit
  // 192 begins a word.
  const RecID first = (mMarks.FindNext(kNoRecord) - 1) / 64 * 64 + 1;
  const KRN_NullBits marks{mMarks.GetWords(), 0};  // read a word at a time, as nulls are
  const uint32_t width = mField.GetValueSize();
  std::vector<uint64_t> skipped;
  return mReader.ReadRun(first, last - first + 1,
                         [&](uint32_t offset, ByteSpan values, const KRN_NullBits& nulls) {
                           const size_t count = values.size() / width;
                           const size_t firstBit = size_t{first} - 1 + offset;
                           skipped.resize((count + 63) / 64);
                           if (firstBit % 64 == 0 && !nulls.HasAny()) {
                             // The marks' own words, as a run that starts a word has them.
                             const std::span<const uint64_t> words = mMarks.GetWords();
                             for (size_t i = 0, at = firstBit / 64; i < skipped.size(); ++i) {
                               // Past the end of the marks no record is a row's, so all 64 bits
                               // say skip.
                               skipped[i] = at + i < words.size() ? ~words[at + i] : ~uint64_t{0};
                             }
                             return visit(values, {skipped, 0});
                           }
                           for (size_t i = 0; i < skipped.size(); ++i) {
                             // A piece at offset 100 of a run from record 193 starts at bit 292,
                             // inside a word, so the marks are read from that bit on. A record is
                             // skipped if it is unmarked or NULL.
                             skipped[i] = ~marks.ReadWord(firstBit + i * 64);
                             if (nulls.HasAny()) skipped[i] |= nulls.ReadWord(i * 64);
                           }
                           visit(values, {skipped, 0});
                         });
}

// The cast is unchecked, so the field must be of a blob kind, as ForEachKey makes sure before
// calling.
std::string ENG_RowValues::ReadData(uint32_t row, uint32_t maxLength) {
  return mReader.Read(GetRecord(row), [maxLength](KRN_BaseField& value) {
    return static_cast<BF_BLOB&>(value).ReadAllData(maxLength);
  });
}

}  // namespace korrindel
