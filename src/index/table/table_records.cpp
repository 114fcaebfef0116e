#include <algorithm>
#include <limits>
#include <optional>

#include "fields/saved_value.h"
#include "index/table/table.h"
#include "kernel/base/scope_exit.h"
#include "kernel/cache/cache.h"
#include "kernel/database/database_file.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

// Gives up what a failed add has written for the field. Its value stays, still to be stored, for
// another attempt. A BLOB kind sees to that itself, since its value refers to what was written.
void TakeBack(KRN_BaseField& field, RecID record) {
  field.SetChangedFlag(true);
  std::optional<KRN_SavedValue> saved;
  if (!KRN_IsBlobKind(field.GetType())) saved.emplace(field);
  field.TakeBackRecordValue(record);
}

}  // namespace

uint32_t KRN_Table::GetRecordCount() const { return mDataFile.GetHeader().recordCount; }

RecID KRN_Table::GetHighestRecord() const { return mDataFile.GetHeader().highestRecord; }

bool KRN_Table::RecordExists(RecID record) const { return mDataFile.HasRecord(record); }

// The count is that of the bits set up to the highest record, counted again when the table opens,
// and kept with them: where it equals the highest, every number up to that is a record, and no
// bit need be read.
bool KRN_Table::AllRecordsExist(std::span<const RecID> records) const {
  if (records.empty()) return true;
  const auto [low, high] = std::ranges::minmax(records);
  if (low == kNoRecord) return false;
  if (const auto [count, highest] = mDataFile.GetHeader(); count == highest) return high <= highest;
  size_t found = 0;
  mDataFile.FindSetBits(records, [&found](size_t) { ++found; });
  return found == records.size();
}

bool KRN_Table::AllRecordsExist(const KRN_BitSet& records) const {
  const auto [count, highest] = mDataFile.GetHeader();
  if (count == highest) return records.FindLast() <= highest;
  return records.IsWithin(*GetAllRecords());
}

std::unique_ptr<KRN_BitSet> KRN_Table::GetAllRecords() const { return mDataFile.ReadBitSet(); }

std::unique_ptr<KRN_BitSet> KRN_Table::MakeEmptySet() const {
  return std::make_unique<KRN_BitSet>(GetHighestRecord());
}

RecID KRN_Table::ChooseNewRecord() const {
  const auto [count, highest] = mDataFile.GetHeader();
  const RecID record = count == highest ? highest + 1 : mDataFile.FirstClear();
  const bool sound = count == highest || (count < highest && record <= highest);
  if (!sound || record == kNoRecord) throw xKRN_Exception(KRN_Error::TableIsCorrupted);
  return record;
}

RecID KRN_Table::AddRecord(bool check) {
  RequireKeys();
  if (check) CheckFieldsBeforeAdd();
  const RecID record = ChooseNewRecord();
  KRN_TableHeader& header = mDataFile.GetHeader();
  // Until the bitmap without a deleted record is stored, the disk holds the record as it was, which
  // new values written before the bitmap would make half new: the deletions are stored first.
  if (mDataFile.KeepsDeletions(record, record > header.highestRecord ? UINT32_MAX : record)) {
    StoreWhatWaits();
  }

  size_t written = 0;
  KRN_ScopeExit undo([&, before = header, previous = mCurrentRecord] {
    SetCurrentRecord(previous);
    UndoAddRecord(record, written, before);
  });
  header.highestRecord = std::max(header.highestRecord, record);
  // All fields move first, so that a formula finds the new values in those that are not written
  // yet.
  SetCurrentRecord(record);
  for (; written < mFields.size(); ++written) mFields[written]->WriteRecord(record);
  if (KRN_ULongFile* locks = mDataFile.GetLockFile()) locks->SetEntry(record, 0);
  ++header.recordCount;
  mDataFile.WriteHeader();
  mDataFile.SetBit(record, true);
  undo.Disarm();
  return record;
}

// The first of `count` records to append after the highest of `before`, once the deletions that
// wait past it are stored.
RecID KRN_Table::FirstToAppend(const KRN_TableHeader& before, uint32_t count) {
  RequireKeys();
  if (before.highestRecord > std::numeric_limits<RecID>::max() - count) {
    throw xKRN_Exception(KRN_Error::TableIsCorrupted);
  }
  const RecID first = before.highestRecord + 1;
  if (mDataFile.KeepsDeletions(first, UINT32_MAX)) StoreWhatWaits();
  return first;
}

void KRN_Table::AppendRecords(uint32_t count, const std::function<void(uint32_t)>& setValues) {
  if (count == 0) return;
  KRN_TableHeader& header = mDataFile.GetHeader();
  const KRN_TableHeader before = header;
  const RecID first = FirstToAppend(before, count);
  RecID record = first;
  size_t written = 0;
  KRN_ScopeExit undo([&, previous = mCurrentRecord] {
    const auto attempt = [](auto step) { const KRN_ScopeExit quietly(step); };
    SetCurrentRecord(previous);
    // The records before go while the columns still hold their values: cutting the columns back
    // first would leave what these refer to, such as BLOB chains, to no record.
    for (RecID earlier = record; earlier-- > first;) {
      attempt([&] { mDataFile.SetBit(earlier, false); });
      for (KRN_BaseField* field : mFields) attempt([&] { TakeBack(*field, earlier); });
    }
    UndoAddRecord(record, written, before);
  });
  KRN_ULongFile* const locks = mDataFile.GetLockFile();
  for (uint32_t i = 0; i < count; ++i, ++record) {
    written = 0;
    setValues(i);
    header.highestRecord = record;
    SetCurrentRecord(record);
    for (; written < mFields.size(); ++written) mFields[written]->WriteRecord(record);
    if (locks) locks->SetEntry(record, 0);
    ++header.recordCount;
    mDataFile.SetBit(record, true);
  }
  written = 0;
  mDataFile.WriteHeader();
  undo.Disarm();
}

void KRN_Table::AppendColumns(
    uint32_t count, const std::function<void(KRN_BaseField& field, RecID first)>& writeColumn) {
  if (count == 0) return;
  KRN_TableHeader& header = mDataFile.GetHeader();
  const KRN_TableHeader before = header;
  const RecID first = FirstToAppend(before, count);
  bool marked = false;
  KRN_ScopeExit undo([&] {
    if (marked) {
      const KRN_ScopeExit quietly([&] { mDataFile.WriteBits(first, count, {}); });
    }
    UndoAddRecord(first, 0, before);
  });
  SetCurrentRecord(kNoRecord);
  for (KRN_BaseField* field : mFields) writeColumn(*field, first);
  if (KRN_ULongFile* locks = mDataFile.GetLockFile()) {
    for (RecID record = first; record - first < count; ++record) locks->SetEntry(record, 0);
  }
  const std::vector<uint64_t> present((count + 63) / 64, ~uint64_t{0});
  marked = true;
  mDataFile.WriteBits(first, count, present);
  header.highestRecord = first + count - 1;
  header.recordCount += count;
  mDataFile.WriteHeader();
  undo.Disarm();
}

// Whatever made the add fail may make a step fail here too, so each is tried on its own. The files
// are cut back only when the add went beyond the highest record: within, they keep their length,
// which in a damaged table may be far short of that record. No value waits beyond it, since the add
// stored the deletions there first.
void KRN_Table::UndoAddRecord(RecID record, size_t writtenFields, KRN_TableHeader before) {
  const auto attempt = [](auto step) { const KRN_ScopeExit quietly(step); };
  for (size_t i = 0; i < writtenFields; ++i) attempt([&] { TakeBack(*mFields[i], record); });
  mDataFile.GetHeader() = before;
  SetCurrentRecord(mCurrentRecord);
  if (record > before.highestRecord) {
    for (KRN_BaseField* field : mFields) {
      attempt([&] { field->ResizeFilesNow(before.highestRecord); });
    }
  }
  mDataFile.WriteHeader();
}

void KRN_Table::UpdateRecord(bool check) {
  if (!RecordExists(mCurrentRecord) || (check && !CanModifyRecord(mCurrentRecord))) return;
  for (const KRN_BaseField* field : mFields) {
    if (field->GetChangedFlag()) field->RequireKey();
  }
  for (KRN_BaseField* field : mFields) {
    if (field->GetChangedFlag()) field->WriteRecord(mCurrentRecord);
  }
}

void KRN_Table::DeleteRecord(bool force) {
  // Another table over the same records may have deleted this one already.
  const RecID record = mCurrentRecord;
  if (!RecordExists(record) || (!force && !CanModifyRecord(record))) return;
  RequireKeys();

  // The record goes before its values, so that a failure half way leaves no half record. What the
  // files store for it waits for the bitmap to be stored without it.
  mDataFile.SetBit(record, false);
  --mDataFile.GetHeader().recordCount;
  mDataFile.WriteHeader();
  for (KRN_BaseField* field : mFields) field->DeleteRecordValue(record);
  KeepValues(record);

  RecID neighbour = mDataFile.FindNext(record);
  if (neighbour == kNoRecord) {
    neighbour = mDataFile.FindPrev(record);
    TrimDeletedTail(neighbour);
  }
  if (!MoveTo(neighbour)) SetCurrentRecord(kNoRecord);
}

// The stored header and bitmap count the records beyond `last` until they are written back, and so
// the files are cut on the disk only after that. The fields' files keep the values that wait. The
// bitmap itself keeps its length, with the bits beyond clear, until it is stored: cut at once, it
// would leave those bits set in its stored bytes, which the next open would read as records.
void KRN_Table::TrimDeletedTail(RecID last) {
  mDataFile.GetHeader().highestRecord = last;
  mDataFile.WriteHeader();
  mCutsTail = true;
  mDataFile.ListKeeper(*this);
  mDataFile.GetCache().RunWhenStored(
      mDataFile, this, KRN_PendingStep::Cut, [this] { CutReleasedTail(); },
      [this] { ForgetValues(); });
  if (!mDataFile.KeepsValuesAfter(last)) {
    for (KRN_BaseField* field : mFields) field->CutFilesLater(last);
  }
  if (KRN_ULongFile* locks = mDataFile.GetLockFile()) locks->TruncateAt(last + 1);
}

// Also when no field keeps a value: the record is not taken again before its deletion is stored.
void KRN_Table::KeepValues(RecID record) {
  if (record > mKeptRecords.GetBitCount()) {
    KRN_BitSet grown(std::max(record, GetHighestRecord()));
    grown.Union(mKeptRecords);
    mKeptRecords = std::move(grown);
  }
  mDataFile.ListKeeper(*this);
  mDataFile.GetCache().RunWhenStored(
      mDataFile, this, KRN_PendingStep::Release, [this] { ReleaseValues(); },
      [this] { ForgetValues(); });
  mKeptRecords.SetBit(record);
  ++mKeptCount;
}

void KRN_Table::ReleaseValues() {
  for (RecID record = mKeptCount == 0 ? kNoRecord : mKeptRecords.FindNext(kNoRecord);
       record != kNoRecord; record = mKeptRecords.FindNext(record)) {
    for (KRN_BaseField* field : mFields) {
      if (!field->KeepsDeletedValues() || field->IsLocked()) continue;
      try {
        field->ReleaseRecordValue(record);
      } catch (const xKRN_Exception&) {
        // A damaged value stays, for the diagnosis to report; a failure of the disk leaves the
        // volume marked, and the next open reclaims it.
      }
    }
    mKeptRecords.ClearBit(record);
    --mKeptCount;
  }
  UnlistIfIdle();
}

// A column's files are shared by the tables over its records, and so are cut only once none keeps
// a value beyond the last record: the ledger gives up every value before it cuts.
void KRN_Table::CutReleasedTail() {
  if (std::exchange(mCutsTail, false)) {
    const RecID highest = GetHighestRecord();
    for (KRN_BaseField* field : mFields) field->CutFilesLater(highest);
    mDataFile.CutAfter(highest);
  }
  UnlistIfIdle();
}

void KRN_Table::UnlistIfIdle() {
  if (mKeptCount == 0 && !mCutsTail) mDataFile.UnlistKeeper(*this);
}

bool KRN_Table::KeepsDeletions(RecID from, RecID to) const {
  if (mKeptCount == 0) return false;
  const RecID kept = mKeptRecords.FindNext(from - 1);
  return kept != kNoRecord && kept <= to;
}

bool KRN_Table::KeepsValuesAfter(RecID record) const {
  const auto keeps = [](const KRN_BaseField* field) { return field->KeepsDeletedValues(); };
  return KeepsDeletions(record + 1, UINT32_MAX) &&
         std::any_of(mFields.begin(), mFields.end(), keeps);
}

void KRN_Table::ForgetValues() {
  mKeptRecords = KRN_BitSet();
  mKeptCount = 0;
  mCutsTail = false;
  mDataFile.UnlistKeeper(*this);
  if (KRN_Cache::HasPendingActions(mDataFile)) mDataFile.GetCache().DropPendingActions(this);
}

void KRN_Table::DeleteAllRecords() {
  if (IsReadOnly()) return;
  RequireKeys();
  Close();
  DeleteFiles();
  Create();
  Open();
}

void KRN_Table::SetCurrentRecord(RecID record) {
  mCurrentRecord = record;
  for (KRN_BaseField* field : mFields) field->SetCurrentRecord(record);
}

bool KRN_Table::MoveTo(RecID record, KRN_Error* readError) {
  if (record == kNoRecord) return false;
  mCurrentRecord = record;
  std::exception_ptr failure;
  // A field that fails must not leave the others showing the previous record.
  for (KRN_BaseField* field : mFields) {
    try {
      field->ReadRecord(record);
    } catch (const xKRN_Exception& error) {
      field->SetBlank();
      field->SetChangedFlag(false);
      if (readError) {
        *readError = error.GetCode();
      } else if (!failure) {
        failure = std::current_exception();
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
  return true;
}

bool KRN_Table::FirstRecord() {
  mCurrentRecord = kNoRecord;
  return GetRecordCount() != 0 && MoveTo(mDataFile.FindNext(kNoRecord));
}

bool KRN_Table::LastRecord() {
  mCurrentRecord = kNoRecord;
  return GetRecordCount() != 0 && MoveTo(mDataFile.FindPrev(UINT32_MAX));
}

bool KRN_Table::NextRecord(KRN_Error* readError) {
  return mCurrentRecord != kNoRecord && MoveTo(mDataFile.FindNext(mCurrentRecord), readError);
}

bool KRN_Table::PrevRecord() {
  return mCurrentRecord != kNoRecord && MoveTo(mDataFile.FindPrev(mCurrentRecord));
}

bool KRN_Table::GoToRecord(RecID record) {
  if (record == kNoRecord) SetCurrentRecord(kNoRecord);
  return RecordExists(record) && MoveTo(record);
}

}  // namespace korrindel
