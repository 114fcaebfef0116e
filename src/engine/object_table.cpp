#include "engine/object_table.h"

#include <utility>
#include <vector>

#include "engine/base_object.h"
#include "engine/data_base.h"
#include "fields/field_factory.h"
#include "kernel/base/scope_exit.h"
#include "kernel/base/task.h"

namespace korrindel {
namespace {

KRN_FileID GetDataFileID(const ENG_BaseObject& object) {
  using enum KRN_FileKind;
  const KRN_FileKind kind = object.IsSystem()      ? SystemData
                            : object.IsTemporary() ? TemporaryData
                                                   : Data;
  return {static_cast<uint32_t>(object.GetID()), kind};
}

}  // namespace

// The implicit fields are no part of the base object's list, and so bypass AddField.
ENG_ObjectTable::ENG_ObjectTable(ENG_BaseObject& owner, ENG_ObjectTable* parent)
    : KRN_IndexedTable(owner.GetDataBase(), GetDataFileID(owner), &owner),
      mBaseObject(owner),
      mOrigin(owner),
      mParent(parent) {
  mRecID = &static_cast<F_ID&>(KRN_IndexedTable::AddField(std::make_unique<F_ID>("RecID")));
  if (!parent) return;
  mTablePtr = &static_cast<BF_TablePTR&>(KRN_IndexedTable::AddField(
      std::make_unique<BF_TablePTR>("TablePtr", parent, KRN_FieldFlags::Unique)));
}

ENG_ObjectTable::ENG_ObjectTable(ENG_BaseObject& child, ENG_ObjectTable* parent,
                                 const ENG_ObjectTable& source)
    : KRN_IndexedTable(child.GetDataBase(), source.GetFileID(), &child),
      mBaseObject(child),
      mOrigin(source.mOrigin),
      mParent(parent) {
  if (source.mTablePtr) {
    mTablePtr =
        &static_cast<BF_TablePTR&>(KRN_IndexedTable::AddField(MakeCopyOf(*source.mTablePtr)));
    mTablePtr->SetTargetTable(parent);
  }
  for (KRN_BaseField* field : source.GetUserFields()) {
    KRN_IndexedTable::AddField(MakeCopyOf(*field), /*compile=*/false);
  }
}

// ---- Fields

KRN_BaseField& ENG_ObjectTable::AddField(std::unique_ptr<KRN_BaseField> field, bool compile) {
  const uint16_t position = field ? FindFieldPosition(*field) : 0;
  KRN_BaseField& added = KRN_IndexedTable::AddField(std::move(field), compile);
  KRN_ScopeExit remove([&] { KRN_IndexedTable::RemoveField(added); });
  mBaseObject.ListField(*this, position, added);
  remove.Disarm();
  return added;
}

std::unique_ptr<KRN_BaseField> ENG_ObjectTable::RemoveField(KRN_BaseField& field) {
  std::unique_ptr<KRN_BaseField> removed = KRN_IndexedTable::RemoveField(field);
  if (removed) mBaseObject.UnlistField(field);
  return removed;
}

std::unique_ptr<KRN_BaseField> ENG_ObjectTable::ReplaceField(KRN_BaseField& old,
                                                             std::unique_ptr<KRN_BaseField> field) {
  const KRN_ScopeExit relist([this] { mBaseObject.ListFields(); });
  return KRN_IndexedTable::ReplaceField(old, std::move(field));
}

std::unique_ptr<KRN_BaseField> ENG_ObjectTable::MakeCopyOf(KRN_BaseField& source) const {
  std::unique_ptr<KRN_BaseField> copy = KRN_CloneField(source);
  copy->SetOwner(&mBaseObject);
  return copy;
}

KRN_BaseField* ENG_ObjectTable::FindCopyOf(const KRN_BaseField& source) const {
  for (KRN_BaseField* field : GetFields()) {
    if (field->SharesColumnWith(source)) return field;
  }
  return nullptr;
}

void ENG_ObjectTable::RenumberFields(uint16_t first, int shift, KRN_Renumbering how) {
  std::vector<std::pair<KRN_BaseField*, uint16_t>> oldNumbers;
  KRN_ScopeExit undo([&] {
    for (; !oldNumbers.empty(); oldNumbers.pop_back()) {
      oldNumbers.back().first->RenumberFiles(oldNumbers.back().second);
    }
  });
  if (how == KRN_Renumbering::Resumed) undo.Disarm();
  const int last = GetFieldCount();
  for (int step = 0; first + step <= last; ++step) {
    const auto position = static_cast<uint16_t>(shift > 0 ? last - step : first + step);
    KRN_BaseField* field = GetField(position);
    oldNumbers.emplace_back(field, field->GetFieldNumber());
    field->RenumberFiles(static_cast<uint16_t>(position + shift), how);
  }
  undo.Disarm();
}

// ---- Records

void ENG_ObjectTable::BeforeRowsChange() {
  ++mRevision;
  if (!IsOwnTable() || mOrigin.GetChildren().empty()) return;
  for (const KRN_BaseField* field : GetUserFields()) mOrigin.DropIndexesOfDescendantsOver(*field);
}

RecID ENG_ObjectTable::AddRecord(bool check) {
  BeforeRowsChange();
  if (!mParent) return KRN_IndexedTable::AddRecord(check);

  mParent->AddRecord(check);
  KRN_ScopeExit undo([this] {
    for (ENG_ObjectTable* table = mParent; table; table = table->mParent) {
      table->DeleteRecord(/*force=*/true);
    }
  });
  mTablePtr->SetFromTable(*mParent);
  CheckFieldBeforeAdd(*mTablePtr);
  const RecID record = KRN_IndexedTable::AddRecord(check);
  undo.Disarm();
  return record;
}

void ENG_ObjectTable::BeforeColumnChange(const KRN_BaseField& field) {
  ++mRevision;
  const bool inherited = !mOrigin.GetChildren().empty() && &field != mRecID;
  if (inherited) mOrigin.DropIndexesOfDescendantsOver(field);
}

void ENG_ObjectTable::RewriteColumn(KRN_BaseField& field, KRN_Task& task) {
  ++mRevision;
  mOrigin.DropIndexesOfDescendantsOver(field);
  task.Run();
  for (const ENG_ObjectTable* table : mOrigin.GetTableCopies()) {
    KRN_BaseField& copy = *table->FindCopyOf(field);
    const RecID record = table->GetCurrentRecord();
    if (!copy.GetChangedFlag() && RecordExists(record)) copy.ReadRecord(record);
  }
}

void ENG_ObjectTable::DeleteRecord(bool force) {
  BeforeRowsChange();
  KRN_IndexedTable::DeleteRecord(force);
}

void ENG_ObjectTable::DeleteAllRecords() {
  BeforeRowsChange();
  KRN_IndexedTable::DeleteAllRecords();
}

void ENG_ObjectTable::CheckFieldsBeforeAdd() {
  for (KRN_BaseField* field : GetUserFields()) KRN_IndexedTable::CheckFieldBeforeAdd(*field);
}

bool ENG_ObjectTable::Extends(const KRN_Table& table) const {
  return mParent && (mParent == &table || mParent->Extends(table));
}

RecID ENG_ObjectTable::FindRowIn(const KRN_Table& table, RecID record) const {
  if (!RecordExists(record)) return kNoRecord;
  return this == &table ? record : mParent->FindRowIn(table, mTablePtr->ReadPointer(record));
}

std::unique_ptr<KRN_BitSet> ENG_ObjectTable::CarryOver(std::unique_ptr<KRN_BitSet> found,
                                                       const KRN_Table& other) const {
  if (&other == this) return found;
  KRN_ArraySet rows(*found);
  mBaseObject.MapToDescendantTable(rows, other);
  return std::make_unique<KRN_BitSet>(GetHighestRecord(), rows);
}

void ENG_ObjectTable::SyncParents() {
  if (!mParent) return;
  const RecID row = GetCurrentRecord() == kNoRecord ? kNoRecord : mTablePtr->GetValue();
  if (mParent->GoToRecord(row)) return;

  // A row that is gone must not show, or be updated, as whichever one was current before.
  for (ENG_ObjectTable* table = mParent; table; table = table->mParent) {
    table->GoToRecord(kNoRecord);
    if (row != kNoRecord) table->BlankAllFields();
  }
}

}  // namespace korrindel
