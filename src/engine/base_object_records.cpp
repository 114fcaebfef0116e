// DeleteRecord, which has the links to consult, is in link/.

#include <algorithm>

#include "engine/base_object.h"
#include "engine/data_base.h"
#include "engine/delete_records.h"
#include "engine/object_table.h"
#include "fields/expression.h"
#include "index/table/index_upkeep.h"
#include "kernel/base/scope_exit.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

// The formulas of a table may read the rows before it, so those must still be as they were when it
// takes a record's keys out of its indexes.
template <class Change>
void ForEachUpwards(ENG_ObjectTable& own, Change change) {
  for (ENG_ObjectTable* table = &own; table; table = table->GetParentTable()) change(*table);
}

}  // namespace

uint32_t ENG_BaseObject::GetRecordCount() const {
  return mTables.empty() ? 0 : GetTable().GetRecordCount();
}

std::unique_ptr<KRN_BitSet> ENG_BaseObject::GetAllRecords() const {
  return GetTable().GetAllRecords();
}

RecID ENG_BaseObject::GetCurrentRecord() const { return GetTable().GetCurrentRecord(); }

bool ENG_BaseObject::FirstRecord() { return GetTable().FirstRecord(); }

bool ENG_BaseObject::LastRecord() { return GetTable().LastRecord(); }

bool ENG_BaseObject::PrevRecord() { return GetTable().PrevRecord(); }

bool ENG_BaseObject::NextRecord(bool tolerant) {
  KRN_Error ignored = KRN_Error::None;
  return GetTable().NextRecord(tolerant ? &ignored : nullptr);
}

bool ENG_BaseObject::GoToRecord(RecID record) { return GetTable().GoToRecord(record); }

// Not TablePtr, which ties the rows of the current record together.
void ENG_BaseObject::SetBlank() {
  GetTable().GetRecIDField()->SetBlank();
  for (KRN_BaseField* field : mFields.GetFields()) field->SetBlank();
}

void ENG_BaseObject::DiscardEdits() {
  SetBlank();
  GoToRecord(GetCurrentRecord());
}

RecID ENG_BaseObject::AddRecord() {
  if (IsReadOnly()) return kNoRecord;
  KRN_ScopeExit dropData([this] {
    for (KRN_BaseField* field : mFields.GetFields()) {
      if (KRN_IsBlobKind(field->GetType())) field->SetBlank();
    }
  });
  for (const auto& table : mTables) table->CheckFieldsBeforeAdd();
  dropData.Disarm();
  return GetTable().AddRecord(/*check=*/false);
}

bool ENG_BaseObject::IsPlain() const {
  return mTables.size() == 1 &&
         std::ranges::none_of(GetTable().GetFields(),
                              [](KRN_BaseField* field) { return KRN_HasIndexUpkeep(*field); });
}

void ENG_BaseObject::AppendRecords(uint32_t count, const std::function<void(uint32_t)>& setValues) {
  if (IsReadOnly()) return;
  if (!IsPlain()) {
    for (uint32_t i = 0; i < count; ++i) {
      SetBlank();
      setValues(i);
      AddRecord();
    }
    return;
  }
  KRN_ScopeExit dropData([this] {
    for (KRN_BaseField* field : mFields.GetFields()) {
      if (KRN_IsBlobKind(field->GetType())) field->SetBlank();
    }
  });
  GetTable().AppendRecords(count, [&](uint32_t i) {
    SetBlank();
    setValues(i);
    GetTable().CheckFieldsBeforeAdd();
  });
  dropData.Disarm();
}

bool ENG_BaseObject::AppendColumns(
    uint32_t count, const std::function<void(KRN_BaseField& field, RecID first)>& writeColumn) {
  if (IsReadOnly() || !IsPlain()) return false;
  GetTable().AppendColumns(count, writeColumn);
  return true;
}

void ENG_BaseObject::UpdateRecord() {
  if (IsReadOnly() || GetCurrentRecord() == kNoRecord) return;
  RequireKey();
  // Each table checks for itself, but by then others would have been written.
  if (mParent) {
    for (KRN_BaseField* field : mFields.GetFields()) {
      KRN_Expression* formula = field->GetExpression();
      const bool changed = formula ? formula->IsChanged() : field->GetChangedFlag();
      if (changed) field->GetTable()->CheckFieldBeforeUpdate(*field);
    }
  }
  ForEachUpwards(GetTable(), [](KRN_Table& table) { table.UpdateRecord(/*check=*/true); });
}

void ENG_BaseObject::DeleteRecords(const KRN_Set& records) {
  if (IsReadOnly()) return;
  const KRN_BitSet members(GetTable().GetHighestRecord(), records);
  ENG_DeleteRecords(*this, members, "Deletion of BaseObject records").Run();
}

void ENG_BaseObject::DeleteAllRecords() {
  if (IsReadOnly()) return;
  GetTable().RequireKeys();
  ApplyDeletionToAll(/*dropping=*/false);
  DeleteAllRows();
  Flush();
}

void ENG_BaseObject::DeleteRows(RecID record) {
  ENG_ObjectTable& own = GetTable();
  const bool exists =
      own.GetCurrentRecord() == record ? own.RecordExists(record) : own.GoToRecord(record);
  if (!exists) return;
  if (mParent && mInheritanceType == ENG_InheritanceType::Whole) {
    RequireKeys();
    own.SyncParents();
    ForEachUpwards(own, [](KRN_Table& table) { table.DeleteRecord(/*force=*/true); });
  } else {
    own.DeleteRecord(/*force=*/true);
  }
  own.SyncParents();
}

void ENG_BaseObject::DeleteAllRows() {
  // The copies must not hold the files open while those are made anew.
  const std::vector<ENG_ObjectTable*> copies = GetTableCopies();
  KRN_ScopeExit reopen([&] {
    for (ENG_ObjectTable* copy : copies) copy->Open();
  });
  for (ENG_ObjectTable* copy : copies) copy->Close();
  GetTable().DeleteAllRecords();
  reopen.RunNow();
  GetTable().SyncParents();
}

void ENG_BaseObject::Flush() {
  if (!IsReadOnly()) ForEachTable(&KRN_Table::Flush);
}

}  // namespace korrindel
