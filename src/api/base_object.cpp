/*
 * Passes record, search, sort and encryption calls on to the engine's table while mTable is set,
 * and otherwise answers 0, false, null or nothing at all. Existence checks, record locks, empty
 * sets and the highest record number go one step deeper, to the kernel table behind it. Searches
 * and sorts first translate the caller's fields into kernel fields. The constructor leaves mTable
 * null, so a new table is only a declaration until it is bound.
 */
#include "api/base_object.h"

#include "api/api.h"
#include "engine/base_object.h"
#include "engine/object_table.h"
#include "engine/search/search_set.h"
#include "kernel/base/ownership.h"

namespace korrindel {
namespace {

// Turns a null or unbound field into WrongFieldRef, so that no caller dereferences a missing
// kernel field.
KRN_BaseField& RequireKernelField(const APX_Field* field) {
  if (!field || !field->IsBound()) throw xKRN_Exception(KRN_Error::WrongFieldRef);
  return *field->GetKernelField();
}

}  // namespace

// ---- Life and identity

APX_BaseObject::APX_BaseObject(APX_DataBase& database, std::string_view name)
    : mDataBase(database), mName(name.substr(0, kMaxDeclaredNameLength)) {
  // Declared before the caller can add a field, which keeps RecID at the head of the list.
  Declare<APX_ULong>("RecID");
  APX_CurrentBaseObject = this;
}

APX_BaseObject::~APX_BaseObject() {
  if (APX_CurrentBaseObject == this) APX_CurrentBaseObject = nullptr;
  // The fields still exist at this point, so the host object is let go while the table is whole.
  mHostLink.TearDown(*this);
  // A field's host object may ask for its table as it is released, and so link another to it.
  KRN_DestroyAll(mFields);
  mHostLink.TearDown(*this);
}

void APX_BaseObject::SetName(std::string_view name) {
  if (mTable) mTable->SetName(name);
  // Read back from the engine, so a bound table shows the name as the engine holds it. If the
  // engine throws, the old name stays.
  mName = mTable ? mTable->GetName() : name;
}

// ---- Records

uint32_t APX_BaseObject::GetRecordCount() const { return mTable ? mTable->GetRecordCount() : 0; }

// With records 1, 2 and 5 in use this gives 5, not 3.
uint32_t APX_BaseObject::GetPhysicalRecordCount() const {
  return mTable ? mTable->GetTable().GetHighestRecord() : 0;
}

bool APX_BaseObject::RecordExists(RecID record) const {
  return mTable && mTable->GetTable().RecordExists(record);
}

RecID APX_BaseObject::GetRecID() const { return mTable ? mTable->GetCurrentRecord() : kNoRecord; }
bool APX_BaseObject::GoToRecID(RecID record) { return mTable && mTable->GoToRecord(record); }
bool APX_BaseObject::FirstRecord() { return mTable && mTable->FirstRecord(); }
bool APX_BaseObject::LastRecord() { return mTable && mTable->LastRecord(); }
bool APX_BaseObject::NextRecord() { return mTable && mTable->NextRecord(); }
bool APX_BaseObject::PrevRecord() { return mTable && mTable->PrevRecord(); }

void APX_BaseObject::SetBlank() {
  if (mTable) mTable->SetBlank();
}

RecID APX_BaseObject::AddRecord() {
  if (!mTable) return kNoRecord;
  // Each field is checked before anything is stored, so an error here leaves no record behind.
  for (KRN_BaseField* field : mTable->GetFieldList()) field->CheckValue(KRN_Storing::NewRecord);
  return mTable->AddRecord();
}

void APX_BaseObject::UpdateRecord() {
  if (!mTable) return;
  for (KRN_BaseField* field : mTable->GetFieldList()) {
    // An unchanged field is skipped, so an old value in it cannot hold up the update.
    if (field->GetChangedFlag()) field->CheckValue(KRN_Storing::Update);
  }
  mTable->UpdateRecord();
}

bool APX_BaseObject::DeleteRecord() { return mTable && mTable->DeleteRecord(); }

void APX_BaseObject::DeleteRecords(const KRN_Set& records) {
  if (mTable) mTable->DeleteRecords(records);
}

void APX_BaseObject::DeleteAllRecords() {
  if (mTable) mTable->DeleteAllRecords();
}

void APX_BaseObject::Flush() {
  if (mTable) mTable->Flush();
}

bool APX_BaseObject::LockRecord(RecID record) {
  return mTable && mTable->GetTable().LockRecord(record);
}

void APX_BaseObject::UnlockRecord(RecID record) {
  if (mTable) mTable->GetTable().UnlockRecord(record);
}

uint32_t APX_BaseObject::GetRecordLockOwner(RecID record) const {
  return mTable ? mTable->GetTable().GetRecordLockOwner(record) : 0;
}

// ---- Searches and sorts

std::unique_ptr<KRN_BitSet> APX_BaseObject::SelectAllRecords() const {
  return mTable ? mTable->GetAllRecords() : nullptr;
}

std::unique_ptr<KRN_BitSet> APX_BaseObject::MakeEmptySet() const {
  return mTable ? mTable->GetTable().MakeEmptySet() : nullptr;
}

std::unique_ptr<KRN_BitSet> APX_BaseObject::Search(const APX_SearchTree& tree) {
  if (!mTable) return nullptr;
  ENG_SearchSet search;
  // Levels count from 1, and the set already has its first. A tree of three levels therefore calls
  // AddLevel twice.
  for (size_t n = 1; n <= tree.levels.size(); ++n) {
    // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): a search set starts with one level
    ENG_SearchLevel& level = n == 1 ? *search.GetLevel(1) : search.AddLevel();
    for (const APX_SearchCondition& condition : *tree.GetLevel(n)) {
      level.SetCondition(RequireKernelField(condition.field), condition.value);
    }
  }
  return mTable->Search(search);
}

std::unique_ptr<KRN_ArraySet> APX_BaseObject::SortByField(std::unique_ptr<KRN_Set> records,
                                                          APX_Field& field, bool ascending) {
  const APX_SortKey key{&field, ascending};
  return SortByFields(std::move(records), {&key, 1});
}

// The set passed in is consumed, even when the result is null. An unbound table returns before it
// looks at the keys, so it raises nothing for them.
std::unique_ptr<KRN_ArraySet> APX_BaseObject::SortByFields(std::unique_ptr<KRN_Set> records,
                                                           std::span<const APX_SortKey> keys) {
  if (!mTable || !records) return nullptr;
  ENG_SortOrder order;
  for (const APX_SortKey& key : keys) {
    order.push_back({.ascending = key.ascending, .field = &RequireKernelField(key.field)});
  }
  std::optional<KRN_SortResult> sorted = mTable->SortRecords(*records, order);
  return sorted ? std::move(sorted->records) : nullptr;
}

// ---- Encryption

bool APX_BaseObject::IsEncrypted() const { return mTable && mTable->IsEncrypted(); }

// No copy of the key is kept here, so the call has no effect on an unbound table.
void APX_BaseObject::SetEncryption(const Key& key) {
  if (mTable) mTable->SetEncryption(key);
}

void APX_BaseObject::ChangeEncryption(const Key& oldKey, const Key& newKey) {
  if (mTable) mTable->ChangeEncryption(oldKey, newKey);
}

}  // namespace korrindel
