#include <algorithm>
#include <cassert>

#include "fields/base_field.h"
#include "fields/column_files.h"
#include "index/secondary/secondary_index.h"
#include "index/table/table.h"
#include "kernel/base/scope_exit.h"
#include "kernel/cache/cache.h"
#include "kernel/database/bit_set_file.h"
#include "kernel/database/database.h"
#include "kernel/database/database_file.h"

namespace korrindel {
namespace {

KRN_FileID WithOrdinal(KRN_FileID id, uint16_t ordinal) {
  id.ordinal = ordinal;
  return id;
}

}  // namespace

KRN_DataFile& KRN_BaseField::GetVolume(bool blobStore) const {
  KRN_DataBase& database = mTable->GetDataBase();
  if (mTable->GetFileID().kind == KRN_FileKind::SystemData) return *database.GetDescriptionVolume();
  if (IsOwnerTemporary()) return *database.GetIndexVolume(/*writable=*/true);
  return blobStore ? *database.GetBLOBVolume() : *database.GetDataVolume();
}

KRN_ByteOrder KRN_BaseField::GetByteOrder() const {
  const auto& file = mDescription->valueFile;
  return file ? file->GetByteOrder() : KRN_ByteOrder::Native;
}

void KRN_BaseField::MakeFiles(uint16_t fieldNumber) {
  ForgetKeyReader();
  mDescription->fieldNumber = fieldNumber;
  if (IsStored()) {
    const KRN_FileID id = KRN_GetValueFileID(mTable->GetFileID(), fieldNumber);
    MakeValueFiles(id, KRN_GetSecondFileID(id, mType));
  }
  MakeNullsFile();
  if (GetCiphers()) InstallCiphers(GetCiphers());
  InheritOwnerKeys();
}

void KRN_BaseField::MakeValueFiles(KRN_FileID valueID, KRN_FileID /*secondID*/) {
  mDescription->valueFile = std::make_unique<KRN_EmbededFile>(GetVolume(), valueID);
}

void KRN_BaseField::MakeNullsFile() {
  if (!mTable || !NeedsNullMap() || mDescription->nullMap) return;
  const KRN_FileID values = KRN_GetValueFileID(mTable->GetFileID(), GetFieldNumber());
  mDescription->nullMap = std::make_unique<KRN_BitSetFile>(GetVolume(), KRN_GetNullMapID(values));
}

// For a column that becomes Nullable. No record is null at first.
void KRN_BaseField::CreateNullMap() {
  MakeNullsFile();
  KRN_BitSetFile* nullMap = mDescription->nullMap.get();
  if (!NeedsNullMap() || !nullMap || !mTable->GetDataFile().Exists()) return;
  nullMap->Delete();  // what an interrupted change may have left
  nullMap->Create();
  KRN_FileCloser open(*nullMap);
  nullMap->Resize(mTable->GetHighestRecord());
  open.Close();
  if (AreFilesWanted()) nullMap->Open();
}

void KRN_BaseField::DeleteNullMap() {
  if (const auto nullMap = std::move(mDescription->nullMap)) nullMap->Delete();
}

void KRN_BaseField::CreateFiles() {
  RequireKey();
  mDescription->ForEachFile([](KRN_EmbededFile& file) { file.Create(); });
}

bool KRN_BaseField::HasStoredFiles() const {
  const auto files = mDescription->GetFiles();
  return std::any_of(files.begin(), files.end(), [](const KRN_EmbededFile* file) {
    return file && file->Exists() && file->GetLength() != 0;
  });
}

bool KRN_BaseField::AreFilesWanted() const {
  const std::vector<KRN_BaseField*>& fields = mDescription->fields;
  return std::any_of(fields.begin(), fields.end(),
                     [](const KRN_BaseField* field) { return field->mWantsFiles; });
}

void KRN_BaseField::OpenWantedFiles() {
  if (IsLocked() || !AreFilesWanted()) return;
  mDescription->ForEachFile([](KRN_EmbededFile& file) {
    if (!file.IsOpen()) file.Open();
  });
}

void KRN_BaseField::OpenFiles() {
  mWantsFiles = true;
  OpenWantedFiles();
  MakeIndex();
}

void KRN_BaseField::CloseFiles() {
  mWantsFiles = false;
  if (AreFilesWanted()) return;
  ForgetKeyReader();
  for (KRN_BaseField* field : mDescription->fields) {
    if (field->mValue.unclaimed) field->SetBlank();
  }
  mDescription->ForEachFile([](KRN_EmbededFile& file) { file.Close(); });
  mDescription->sharedChains.reset();
}

void KRN_BaseField::FlushFiles() {
  mDescription->ForEachFile([](KRN_EmbededFile& file) { file.Flush(); });
}

void KRN_BaseField::DeleteFiles() {
  ForgetKeyReader();
  // A reference would outlive the store that it refers into.
  if (KRN_IsBlobKind(mType)) {
    for (KRN_BaseField* field : mDescription->fields) {
      field->mValue.unclaimed = false;
      field->SetBlank();
    }
  }
  mDescription->ForEachFile([](KRN_EmbededFile& file) { file.Delete(); });
  mDescription->replacedChains.clear();
  mDescription->sharedChains.reset();
}

void KRN_BaseField::StoreWhatWaits() {
  mDescription->ForEachFile([](KRN_EmbededFile& file) {
    if (KRN_Cache::HasPendingActions(file)) file.GetCache().StoreAndRunPending(file);
  });
}

void KRN_BaseField::ResizeFilesNow(uint32_t recordCount) { SizeFiles(recordCount, false); }

void KRN_BaseField::CutFilesLater(uint32_t recordCount) { SizeFiles(recordCount, true); }

void KRN_BaseField::SizeFiles(uint32_t recordCount, bool cutLater) {
  RequireKey();
  if (!cutLater) AssertNothingWaitsPast(recordCount);
  const KRN_FieldDescription& column = *mDescription;
  if (column.valueFile && !column.unfitSlots) {
    std::optional<KRN_FileCloser> openSecond;
    if (column.secondFile) openSecond.emplace(*column.secondFile);
    const KRN_FileCloser openValues(*column.valueFile);
    if (cutLater) {
      CutValueFilesLater(recordCount);
    } else {
      ResizeValueFilesNow(recordCount);
    }
  }
  if (column.nullMap) {
    const KRN_FileCloser open(*column.nullMap);
    if (cutLater) {
      column.nullMap->CutAfter(recordCount);
    } else {
      column.nullMap->Resize(recordCount);
    }
  }
}

// A value file is written back before the table that counts its records, so a failure in between
// leaves values of records that the table does not have.
void KRN_BaseField::ReclaimUnheld(RecID highest) {
  const KRN_FieldDescription& column = *mDescription;
  if (IsMethod() || IsLocked() || !column.valueFile) return;
  const KRN_FileCloser open(*column.valueFile);
  if (!column.valueFile->GetVolume().IsWritable()) return;
  const uint64_t expected = uint64_t{GetValueSize()} * highest;
  if (column.valueFile->GetLength() > expected && HoldsSlotsOf(highest, /*mayHoldMore=*/true) &&
      !HasValueFileLength(expected)) {
    ResizeFilesNow(highest);
  }
}

void KRN_BaseField::CheckSlotWidth(bool mayHoldMore) {
  KRN_FieldDescription& column = *mDescription;
  if (!HasSchemaWidth() || !mTable || IsMethod() || IsLocked() || !column.valueFile) return;
  const KRN_FileCloser open(*column.valueFile);
  column.unfitSlots = !HoldsSlotsOf(mTable->GetHighestRecord(), mayHoldMore);
}

// The cache's ledger gives up the values of a deleted record once the bitmap without it is stored,
// and cuts the columns past it only then: a cut at once would leave the disk with the record and
// not its values, or would take away what the ledger is still to give up.
void KRN_BaseField::AssertNothingWaitsPast([[maybe_unused]] uint32_t recordCount) const {
  assert(!mTable || recordCount == UINT32_MAX ||
         !mTable->GetDataFile().KeepsDeletions(recordCount + 1, UINT32_MAX));
}

void KRN_BaseField::ResizeValueFilesNow(uint32_t recordCount) {
  AssertNothingWaitsPast(recordCount);
  mDescription->valueFile->SetLength(uint64_t{GetValueSize()} * recordCount);
}

void KRN_BaseField::CutValueFilesLater(uint32_t recordCount) {
  mDescription->valueFile->CutLater(uint64_t{GetValueSize()} * recordCount);
}

void KRN_BaseField::RenumberFiles(uint16_t fieldNumber, KRN_Renumbering how) {
  const uint16_t oldNumber = GetFieldNumber();
  if (fieldNumber == oldNumber) return;
  ForgetKeyReader();
  DropSortMap();

  const bool resumed = how == KRN_Renumbering::Resumed;
  std::vector<KRN_EmbededFile*> renumbered;
  KRN_ScopeExit undo([&] {
    for (KRN_EmbededFile* file : renumbered) file->Rename(WithOrdinal(file->GetID(), oldNumber));
  });
  if (resumed) undo.Disarm();
  const auto renumber = [&](KRN_EmbededFile& file) {
    const KRN_FileID id = WithOrdinal(file.GetID(), fieldNumber);
    if (!(resumed ? file.RenameOrFollow(id) : file.Rename(id))) throw xKRN_FieldError();
    renumbered.push_back(&file);
  };
  mDescription->ForEachFile(renumber);
  if (KRN_SecondaryIndex* index = MakeIndex()) renumber(*index);
  undo.Disarm();
  mDescription->fieldNumber = fieldNumber;
}

void KRN_BaseField::DeleteSetAside() {
  const auto deleteLeftover = [](KRN_EmbededFile& file) {
    KRN_EmbededFile(file.GetVolume(), WithOrdinal(file.GetID(), kSetAsideNumber)).Delete();
  };
  mDescription->ForEachFile(deleteLeftover);
  if (KRN_SecondaryIndex* index = MakeIndex()) deleteLeftover(*index);
}

void KRN_BaseField::TakeBackFiles(uint16_t fieldNumber) {
  const auto takeBack = [fieldNumber](KRN_EmbededFile& file) {
    const KRN_FileID own = file.GetID();
    const KRN_FileID moved = WithOrdinal(own, fieldNumber);
    if (file.Exists() || !KRN_EmbededFile(file.GetVolume(), moved).Exists()) return;
    if (!file.RenameOrFollow(moved) || !file.ChangeID(own)) throw xKRN_FieldError();
  };
  mDescription->ForEachFile(takeBack);
  if (KRN_SecondaryIndex* index = MakeIndex()) takeBack(*index);
}

// What an interrupted addition left under this ordinal, which no schema names, goes first. The item
// gets every property but its name before the files are made, and the name last, so an item with
// a name names a whole field, and one without it a field whose files an open after a crash deletes
// again (ENG_BaseObject::LoadFields).
void KRN_BaseField::Install() {
  DropIndex();
  DeleteFiles();
  const bool stored = !IsOwnerTemporary();
  if (stored) {
    DeleteSetAside();
    const KRN_ValueRestorer deferName(mDefersName, true);
    StoreSchema();
    WriteOutFiles();
  }
  CreateFiles();
  ResizeFilesNow(mTable->GetHighestRecord());
  OpenFiles();
  BuildIndex();
  if (!stored) return;
  WriteOutFiles();
  StoreSchema();
}

void KRN_BaseField::WriteOutFiles() {
  if (KRN_DataBase* database = GetDataBase()) database->Flush();
}

}  // namespace korrindel
