// How a database of an older format becomes a current one while it is opened.
//
// The volume headers get the current version last, when everything else is on the disk. Until then
// the next open starts over, so every step here must bear being repeated, also after it has been
// cut short. No index is built before the files that it would be built from are converted.

#include <algorithm>
#include <vector>

#include "engine/data_base.h"
#include "engine/object_table.h"
#include "engine/schema/sys_item.h"
#include "engine/schema/sys_item_description.h"
#include "fields/blob/blob_field.h"
#include "fields/blob/blob_file.h"
#include "fields/old_formats/old_blob_converter.h"
#include "fields/text/varchar_field.h"
#include "index/secondary/secondary_index.h"
#include "kernel/base/scope_exit.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

// Every column of the user's once: as the field of the base object that does not inherit it.
std::vector<KRN_BaseField*> ListColumns(const ENG_DataBase& database) {
  std::vector<KRN_BaseField*> columns;
  for (const auto& object : database.GetUserBaseObjects()) {
    const std::span<KRN_BaseField* const> fields = object->GetTable().GetUserFields();
    columns.insert(columns.end(), fields.begin(), fields.end());
  }
  return columns;
}

// An index that cannot be deleted is left for a new one in the temporary volume. That is no way out
// for a database that is being converted, whose next open would trust the old file.
void RetireIndex(KRN_BaseField& field) {
  field.DropIndex();
  KRN_SecondaryIndex* index = field.GetIndex();
  if (!index || !index->Exists()) return;
  if (!field.GetDataBase()->IsReadOnly()) throw xKRN_Exception(KRN_Error::SystemAccessDenied);
  index->MoveToWritableVolume();
}

// Whether the field has a store that format 393 kept differently.
bool NeedsRepair(const KRN_BaseField& field) {
  if (!field.GetDescription().secondFile) return false;
  return KRN_IsBlobKind(field.GetType()) || field.GetTable()->GetRecordCount() != 0;
}

bool WaitsForKey(const KRN_BaseField* field) { return field->IsLocked() && NeedsRepair(*field); }

void RepairStore(KRN_BaseField& field) {
  if (field.IsLocked() || !NeedsRepair(field)) return;
  if (!KRN_IsBlobKind(field.GetType())) return static_cast<BF_VarChar&>(field).ConvertOldPages();

  KRN_BLOBFile& store = *static_cast<BF_BLOB&>(field).GetStore();
  const KRN_FileCloser open(store);
  if (store.IsOpen()) store.RepairDeletedList();
}

void RepairStores(const ENG_BaseObject& object) {
  for (KRN_BaseField* field : object.GetTable().GetUserFields()) RepairStore(*field);
}

// An earlier attempt may have added rows to the dictionary that reached only some of its files.
void RemoveHalfAddedRows(ENG_SysItemDescription& dictionary) {
  ENG_ObjectTable& table = dictionary.GetTable();
  table.DeleteIndexes();
  for (KRN_BaseField* field : table.GetUserFields())
    field->ResizeFilesNow(table.GetHighestRecord());
  table.GetAllRecords()->ForEach([&](RecID row) {
    if (!dictionary.IsComplete(row)) dictionary.DeleteRows(row);
  });
}

}  // namespace

// Formats 1 and 18 go on through the conversions of their successors, which find the schema loaded.
void ENG_DataBase::LoadIfOfFormat(uint16_t version) {
  if (version != GetDescriptionVolume()->GetHeader().formatVersion) return;
  const KRN_ValueRestorer loading(KRN_LoadingFormatVersion, version);
  const KRN_ValueRestorer noBuilds(mBuildsMissingIndexes, false);
  LoadStructure();
}

void ENG_DataBase::FinishConversion() {
  Flush();
  mConvertingFrom393 = false;
  WriteVolumeHeaders();
  Flush();
}

// ---- The formats that keep their schema in a stream

bool ENG_DataBase::ConvertFrom1(bool /*readOnly*/) {
  LoadIfOfFormat(1);
  for (KRN_BaseField* field : ListColumns(*this)) {
    if (field->GetType() == KRN_FieldType::String) RetireIndex(*field);
  }
  return true;
}

bool ENG_DataBase::ConvertFrom18(bool readOnly) {
  LoadIfOfFormat(18);
  ConvertOldBLOBs();
  return !readOnly;
}

void ENG_DataBase::ConvertOldBLOBs() {
  for (KRN_BaseField* field : ListColumns(*this)) {
    if (field->GetType() != KRN_FieldType::BLOB || !field->IsStored()) continue;
    KRN_OldBLOBConverter converter(static_cast<BF_BLOB&>(*field));
    if (!IsReadOnly()) {
      converter.Run();
    } else if (converter.WasInterrupted()) {
      throw xKRN_CantReadDomain();  // a record might show the value of another
    }
  }
}

bool ENG_DataBase::ConvertStream(uint16_t version, bool readOnly) {
  LoadIfOfFormat(version);
  if (!readOnly) {
    MakeSystemTablesAnew();
    StoreStructure();
    UpdateBaseObjectLastID();
    if (GetStructureCiphers()) WriteStructureFlag();
    FinishConversion();
  }
  for (const auto& object : GetUserBaseObjects()) object->GetTable().BuildMissingIndexes();
  return true;
}

// What an earlier attempt has left of them may not even open.
void ENG_DataBase::MakeSystemTablesAnew() {
  for (const auto& object : GetBaseObjects().first(kSystemTableCount)) {
    object->GetTable().DeleteFiles();
    object->OpenTables();
  }
  GetSysItem()->GetDictionary().Fill();
}

// ---- Format 393

bool ENG_DataBase::ConvertFrom393(bool readOnly) {
  if (readOnly) return false;
  RepairSystemTables();
  LoadIfOfFormat(393);
  RepairAllStores();
  for (const auto& object : mBaseObjects) object->GetTable().BuildMissingIndexes();
  return true;
}

void ENG_DataBase::RepairSystemTables() {
  try {
    RepairStores(*GetSysItem());
  } catch (const xKRN_CorruptedVarChar&) {
    if (GetStructureCiphers()) throw xKRN_WrongStructureEncryptionKey();
    throw;
  }
  ENG_SysItemDescription& dictionary = GetSysItem()->GetDictionary();
  RepairStores(dictionary);
  RemoveHalfAddedRows(dictionary);
  dictionary.Reindex();
  dictionary.Repair();
}

void ENG_DataBase::RepairAllStores() {
  for (const auto& object : GetUserBaseObjects()) RepairStores(*object);
  mConvertingFrom393 = true;
  FinishUnlessKeysAreMissing();
}

void ENG_DataBase::ResumeConversion(KRN_BaseField& unlocked) {
  if (!mConvertingFrom393) return;
  RepairStore(unlocked);
  FinishUnlessKeysAreMissing();
}

void ENG_DataBase::FinishUnlessKeysAreMissing() {
  if (std::ranges::none_of(ListColumns(*this), WaitsForKey)) FinishConversion();
}

}  // namespace korrindel
