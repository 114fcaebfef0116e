// The table's files, fields and locks. Its records are in table_records.cpp.

#include "index/table/table.h"

#include <algorithm>
#include <string>

#include "kernel/base/scope_exit.h"
#include "kernel/base/sync.h"
#include "kernel/cache/cache.h"
#include "kernel/database/database.h"
#include "kernel/database/database_file.h"

namespace korrindel {

KRN_Table::KRN_Table(KRN_DataBase& database, KRN_FileID id, KRN_FieldOwner* owner)
    : mDataFile(database.OpenDataBaseFile(id)), mOwner(owner) {}

KRN_Table::~KRN_Table() {
  try {
    KRN_Table::Close();
  } catch (...) {
    // What could not be written is lost either way; an owner who cares has flushed.
  }
  ForgetValues();
  // Each field leaves the list first, since its destructor may look for it there.
  while (!mFields.empty()) {
    const std::unique_ptr<KRN_BaseField> field(mFields.back());
    mFields.pop_back();
  }
  GetDataBase().ReleaseDataBaseFile(mDataFile);
}

KRN_DataBase& KRN_Table::GetDataBase() const { return mDataFile.GetDataBase(); }

KRN_FileID KRN_Table::GetFileID() const { return mDataFile.GetID(); }

bool KRN_Table::IsReadOnly() const { return mDataFile.IsReadOnly(); }

void KRN_Table::Init() {
  if (mPrepared) return;
  InitHook();
  OpenOrCreate();
  mPrepared = true;
}

// Values without the data file that counts their records are damage: a new data file would count
// none of them, and the next record would be written over the first one's values.
void KRN_Table::OpenOrCreate() {
  if (!mDataFile.Exists()) {
    if (std::any_of(mFields.begin(), mFields.end(),
                    [](const KRN_BaseField* field) { return field->HasStoredFiles(); })) {
      throw xKRN_DataFileError();
    }
    Create();
  }
  Open();
}

void KRN_Table::Create() {
  RequireKeys();
  for (KRN_BaseField* field : mFields) field->CreateFiles();
  mDataFile.Create();
  mDataFile.GetHeader() = {};
  const KRN_FileCloser open(mDataFile);
  mDataFile.WriteHeader();
  // A lasting table's header is stored before anything names the table; a temporary table goes
  // with the process, and its header with it.
  if (!mDataFile.GetID().IsTemporary()) mDataFile.Flush();
  mCurrentRecord = kNoRecord;
}

void KRN_Table::Open() {
  // Another table over the same records may have deleted the file, which closes it for all.
  if (!mOpen || !mDataFile.IsOpen()) mDataFile.Open();
  mOpen = mDataFile.IsOpen();
  mDataFile.ReadHeader();
  mCurrentRecord = kNoRecord;
  for (KRN_BaseField* field : mFields) {
    field->SetCurrentRecord(kNoRecord);
    try {
      field->OpenFiles();
      field->CompileMethod();
    } catch (const xKRN_Exception&) {
      // The other columns stay usable, and this one reports its trouble when it is read.
    }
  }
}

void KRN_Table::Recover() {
  if (!mOpen || !mDataFile.GetVolume().IsWritable()) return;
  RecoverFiles();
  GiveUpUncounted();
  ReclaimUnheld();
}

void KRN_Table::RecoverFiles() {
  if (!mOpen) return;
  for (KRN_BaseField* field : mFields) {
    try {
      field->RecoverFiles();
    } catch (const xKRN_Exception&) {
      // The field reports its trouble when it is read.
    }
  }
}

void KRN_Table::CheckSlotWidths(bool foundOpen) {
  if (!mOpen) return;
  for (KRN_BaseField* field : mFields) {
    try {
      field->CheckSlotWidth(foundOpen);
    } catch (const xKRN_Exception&) {
      // A file that cannot be opened gives its code when it is read.
    }
  }
}

// The header and the bitmap are written back apart: a kill can store the bits of records added
// after the highest that the header counts, or keep those of deleted records beyond it. Neither
// was flushed, and both go, so that no index is built from their values and no new record takes
// their keys. The header then says what the bitmap counts.
void KRN_Table::GiveUpUncounted() {
  const RecID highest = GetHighestRecord();
  for (RecID record = mDataFile.FindNext(highest); record != kNoRecord;
       record = mDataFile.FindNext(record)) {
    mDataFile.SetBit(record, false);
  }
  if (mDataFile.GetStoredHeader().recordCount != mDataFile.GetHeader().recordCount ||
      mDataFile.GetStoredHeader().highestRecord != highest) {
    mDataFile.WriteHeader();
  }
}

// Values that a table keeps for its deletions are named by no record, and yet are not free.
void KRN_Table::ReclaimUnheld() {
  if (KRN_Cache::HasPendingActions(mDataFile)) return;
  const RecID highest = GetHighestRecord();
  for (KRN_BaseField* field : mFields) {
    try {
      field->ReclaimUnheld(highest);
    } catch (const xKRN_Exception&) {
      // What is not reclaimed stays unused.
    }
  }
}

bool KRN_Table::DiagnoseHeader(std::string& details) const {
  const KRN_TableHeader& stored = mDataFile.GetStoredHeader();
  const KRN_TableHeader& counted = mDataFile.GetHeader();
  if (stored.recordCount != counted.recordCount) {
    details += "(!) Table says it has " + std::to_string(stored.recordCount) +
               " records but its bitmap has " + std::to_string(counted.recordCount) + "\n";
  }
  if (stored.highestRecord != counted.highestRecord) {
    details += "(!) Table says its highest record is " + std::to_string(stored.highestRecord) +
               " but its bitmap ends at " + std::to_string(counted.highestRecord) + "\n";
  }
  return stored.recordCount == counted.recordCount && stored.highestRecord == counted.highestRecord;
}

bool KRN_Table::DiagnoseChains(std::string& details) const {
  const uint32_t number = GetFileID().number;
  return GetDataBase().DiagnoseChains(
      [&](KRN_FileID id) -> std::optional<std::string> {
        if (id.number != number || GetField(id.ordinal)) return std::nullopt;
        std::string name(KRN_NameOfFile(id));
        if (id.ordinal != 0) name += " of ordinal " + std::to_string(id.ordinal);
        return name;
      },
      details);
}

void KRN_Table::Close() {
  try {
    StoreWhatWaits();
  } catch (const xKRN_Exception&) {
    // The values stay in the files, for the next open after the failure to reclaim. The failure
    // is the flush's to report.
    for (KRN_BaseField* field : mFields) field->ForgetReplacedValues();
  }
  ForgetValues();
  for (KRN_BaseField* field : mFields) field->CloseFiles();
  if (!std::exchange(mOpen, false)) return;
  mDataFile.Close();
  DeleteLockFile();
}

void KRN_Table::Reopen() {
  Close();
  Open();
}

void KRN_Table::Flush() {
  mDataFile.Flush();
  StoreWhatWaits();
  for (KRN_BaseField* field : mFields) field->FlushFiles();
  GetDataBase().FlushDataVolumes();
}

void KRN_Table::StoreWhatWaits() {
  mDataFile.GetCache().StoreAndRunPending(mDataFile);
  for (KRN_BaseField* field : mFields) field->StoreWhatWaits();
}

void KRN_Table::DeleteFiles() {
  for (KRN_BaseField* field : mFields) field->DeleteFiles();
  DeleteLockFile();
  mDataFile.Delete();
  mDataFile.GetHeader() = {};
  mCurrentRecord = kNoRecord;
  mOpen = false;
}

KRN_BaseField* KRN_Table::GetField(uint16_t position) const {
  return position >= 1 && position <= mFields.size() ? mFields[position - 1] : nullptr;
}

uint16_t KRN_Table::GetFieldPosition(const KRN_BaseField& field) const {
  const auto found = std::find(mFields.begin(), mFields.end(), &field);
  return found == mFields.end() ? 0 : static_cast<uint16_t>(found - mFields.begin() + 1);
}

uint16_t KRN_Table::FindFieldPosition(const KRN_BaseField& field) const {
  const RecID item = field.GetSchemaID();
  uint16_t before = GetFieldCount();
  while (item != kNoRecord && before > 0 && GetField(before)->GetSchemaID() >= item) --before;
  return before + 1;
}

KRN_BaseField& KRN_Table::AddField(std::unique_ptr<KRN_BaseField> field, bool compile) {
  if (!field) throw xKRN_Exception(KRN_Error::AssertionNull);
  // A field that the values of deleted records do not reach keeps none for them.
  StoreWhatWaits();
  const uint16_t position = FindFieldPosition(*field);
  field->JoinTable(*this, position, compile);
  mFields.insert(mFields.begin() + (position - 1), field.get());
  return *field.release();
}

std::unique_ptr<KRN_BaseField> KRN_Table::RemoveField(KRN_BaseField& field) {
  return std::unique_ptr<KRN_BaseField>(std::erase(mFields, &field) != 0 ? &field : nullptr);
}

std::unique_ptr<KRN_BaseField> KRN_Table::ReplaceField(KRN_BaseField& old,
                                                       std::unique_ptr<KRN_BaseField> field) {
  const uint16_t position = GetFieldPosition(old);
  if (position == 0 || !field) throw xKRN_Exception(KRN_Error::AssertionNull);
  KRN_BaseField& successor = *field.release();
  std::unique_ptr<KRN_BaseField> replaced(std::exchange(mFields[position - 1], &successor));
  successor.mWantsFiles = old.mWantsFiles;
  successor.JoinTable(*this, position, /*compile=*/true);
  if (RecordExists(mCurrentRecord)) successor.ReadRecord(mCurrentRecord);
  return replaced;
}

void KRN_Table::ForEachField(void (KRN_Table::*operation)(KRN_BaseField&), uint16_t firstPosition) {
  for (size_t i = firstPosition - 1; i < mFields.size(); ++i) (this->*operation)(*mFields[i]);
}

void KRN_Table::BlankAllFields() {
  for (KRN_BaseField* field : mFields) field->SetBlank();
}

void KRN_Table::RequireKeys() const {
  for (const KRN_BaseField* field : mFields) field->RequireKey();
}

bool KRN_Table::CanModifyRecord(RecID record) const {
  if (IsReadOnly()) return false;
  const uint32_t holder = GetRecordLockOwner(record);
  return holder == 0 || holder == KRN_GetCurrentThreadId();
}

uint32_t KRN_Table::GetRecordLockOwner(RecID record) const {
  KRN_ULongFile* locks = mDataFile.GetLockFile();
  return locks ? locks->GetEntry(record) : 0;
}

bool KRN_Table::LockRecord(RecID record) {
  const bool inRange = record != kNoRecord && record <= GetHighestRecord();
  if (!inRange) throw xKRN_Exception(KRN_Error::EndOfFile);
  if (!mDataFile.GetLockFile()) OpenLockFile();
  if (const uint32_t holder = GetRecordLockOwner(record)) return holder == KRN_GetCurrentThreadId();
  mDataFile.GetLockFile()->SetEntry(record, KRN_GetCurrentThreadId());
  return true;
}

void KRN_Table::UnlockRecord(RecID record) {
  KRN_ULongFile* locks = mDataFile.GetLockFile();
  if (!locks) return;
  if (locks->GetEntry(record) != KRN_GetCurrentThreadId()) {
    throw xKRN_Exception(KRN_Error::AssertionFail);
  }
  locks->SetEntry(record, 0);
}

void KRN_Table::OpenLockFile() {
  auto locks = std::make_unique<KRN_ULongFile>(*GetDataBase().GetIndexVolume(/*writable=*/true),
                                               GetFileID().WithKind(KRN_FileKind::RecordLocks));
  locks->Delete();  // an earlier run's
  locks->Create();
  locks->Open();
  locks->SetLength(uint64_t{GetHighestRecord()} * sizeof(uint32_t));
  mDataFile.SetLockFile(std::move(locks));
}

void KRN_Table::DeleteLockFile() {
  if (KRN_ULongFile* locks = mDataFile.GetLockFile()) locks->Delete();
  mDataFile.SetLockFile(nullptr);
}

}  // namespace korrindel
