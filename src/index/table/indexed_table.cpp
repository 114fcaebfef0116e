/*
 * Changes index keys along with the stored values around the record operations of KRN_Table. An
 * add stores the record before its keys, a delete removes the keys before the record, and an
 * update leaves the order to KRN_ReplaceKeys. If the base class fails after keys were removed, the
 * affected indexes are dropped, since they can be rebuilt from the records. Opening and recovery
 * rebuild them through BuildMissingIndex.
 */
#include "index/table/indexed_table.h"

#include <utility>
#include <vector>

#include "fields/expression.h"
#include "index/secondary/secondary_index.h"
#include "index/table/index_upkeep.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/database.h"
#include "kernel/database/database_file.h"
#include "kernel/volume/data_file.h"

namespace korrindel {
namespace {

bool CanBeOpened(KRN_SecondaryIndex& index) {
  if (!index.Exists()) return false;
  try {
    KRN_FileCloser(index).Close();
    return true;
  } catch (const xKRN_Exception&) {
    return false;
  }
}

void BuildMissingIndex(KRN_BaseField& field) {
  KRN_SecondaryIndex* index = field.MakeIndex();
  // An index that opens is kept as it is; its contents are not compared with the records here.
  if (!index || CanBeOpened(*index)) {
    field.GetSortMap(/*create=*/false);
    return;
  }
  try {
    index->Rebuild();
  } catch (const xKRN_Exception&) {
    // The table is of use without it. The first search tries again, and reports the failure.
  }
}

// Leaves the changed flag set only where the value differs from the stored one, which those fields
// then hold as their old value.
void SettleChangedFlags(std::span<KRN_BaseField* const> fields) {
  for (KRN_BaseField* field : fields) {
    if (!field->IsStored() || !field->GetChangedFlag()) continue;
    // A field that holds 7 and is assigned 7 arrives with its flag set; the stored 7 is loaded as
    // the old value, IsChanged finds no difference, and the flag is cleared.
    field->LoadOldValue();
    field->SetChangedFlag(field->IsChanged());
  }
  // Formulas come in a second pass, so that they are asked only after the flags of the stored
  // fields are settled.
  for (KRN_BaseField* field : fields) {
    if (KRN_Expression* expression = field->GetExpression()) {
      field->SetChangedFlag(expression->IsChanged());
    }
  }
}

}  // namespace

void KRN_IndexedTable::OpenOrCreate() {
  KRN_Table::OpenOrCreate();
  BuildMissingIndexes();
}

void KRN_IndexedTable::Create() {
  KRN_Table::Create();
  for (KRN_BaseField* field : GetFields()) {
    try {
      if (field->IsIndexed()) field->CreateIndexFile();
    } catch (const xKRN_SXCorrupted&) {
      field->DropIndex();
    }
  }
}

void KRN_IndexedTable::DeleteFiles() {
  DeleteIndexes();
  KRN_Table::DeleteFiles();
}

RecID KRN_IndexedTable::AddRecord(bool check) {
  const RecID record = KRN_Table::AddRecord(check);
  // KRN_AddKeys works on the record as stored, so this must follow the base call. It raises
  // nothing for an index that fails, and the new record stands.
  for (KRN_BaseField* field : GetFields()) {
    if (KRN_HasIndexUpkeep(*field)) KRN_AddKeys(*field, record);
  }
  return record;
}

void KRN_IndexedTable::UpdateRecord(bool check) {
  const RecID record = GetCurrentRecord();
  if (!RecordExists(record) || (check && !CanModifyRecord(record))) return;

  // Runs on each way out from here, including when a duplicate is refused.
  const KRN_ScopeExit freeOldValues([this] {
    for (KRN_BaseField* field : GetFields()) field->FreeOldValueBuffer();
  });
  SettleChangedFlags(GetFields());
  std::vector<KRN_BaseField*> keyed;
  for (KRN_BaseField* field : GetFields()) {
    if (!field->GetChangedFlag()) continue;
    BeforeColumnChange(*field);
    if (field->IsIndexed()) keyed.push_back(field);
  }
  // The lock check was made above, so the base class need not repeat it. Uniqueness is checked
  // even when `check` is false.
  KRN_ReplaceKeys(keyed, record, [this] { KRN_Table::UpdateRecord(/*check=*/false); });
}

void KRN_IndexedTable::DeleteRecord(bool force) {
  const RecID record = GetCurrentRecord();
  if (!RecordExists(record) || (!force && !CanModifyRecord(record))) return;
  // Raises for a locked field before any key or value is touched.
  RequireKeys();

  // The fields may have been assigned since the record was loaded.
  for (KRN_BaseField* field : GetFields()) {
    if (field->GetIndex()) field->ReadRecord(record);
  }
  KRN_ScopeExit dropIndexes([this] { DeleteIndexes(); });
  // The keys must go first: the base class loads another record into the fields once this one is
  // deleted.
  for (KRN_BaseField* field : GetFields()) {
    if (KRN_HasIndexUpkeep(*field)) KRN_RemoveKeys(*field, record);
  }
  KRN_Table::DeleteRecord(/*force=*/true);
  dropIndexes.Disarm();
}

void KRN_IndexedTable::CheckFieldBeforeAdd(KRN_BaseField& field) {
  // No stored record has number 0, so any holder of the key counts as a conflict.
  KRN_CheckUnique(field, kNoRecord);
}

void KRN_IndexedTable::CheckFieldBeforeUpdate(KRN_BaseField& field) {
  KRN_CheckUnique(field, GetCurrentRecord());
}

void KRN_IndexedTable::BuildMissingIndexes() {
  if (!GetDataBase().BuildsMissingIndexes()) return;
  for (KRN_BaseField* field : GetFields()) {
    if (field->IsIndexed() && !field->IsLocked()) BuildMissingIndex(*field);
  }
}

void KRN_IndexedTable::Recover() {
  KRN_Table::Recover();
  if (!IsOpen() || !GetDataFile().GetVolume().IsWritable()) return;
  for (KRN_BaseField* field : GetFields()) {
    if (!field->IsIndexed() || field->IsLocked()) continue;
    // Without this, BuildMissingIndex would keep an index that still opens, though its keys may
    // not match the recovered records.
    field->DropIndex();
    BuildMissingIndex(*field);
  }
}

void KRN_IndexedTable::DeleteIndexes() {
  for (KRN_BaseField* field : GetFields()) field->DropIndex();
}

bool KRN_IndexedTable::DropNonUniqueIndexes() {
  bool keptUnique = false;
  for (KRN_BaseField* field : GetFields()) {
    // MakeIndex comes first so that an index whose object was not yet made is discarded too; null
    // means there is nothing to drop.
    if (!field->MakeIndex()) continue;
    if (field->IsUnique()) {
      keptUnique = true;
    } else {
      field->DiscardIndex();
    }
  }
  return keptUnique;
}

void KRN_IndexedTable::CreateIndexObjects() {
  for (KRN_BaseField* field : GetFields()) field->MakeIndex();
}

}  // namespace korrindel
