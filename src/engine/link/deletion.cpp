#include "engine/link/deletion.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "engine/base_object.h"
#include "engine/link/object_ptr.h"
#include "engine/object_table.h"
#include "index/secondary/secondary_index.h"

namespace korrindel {
namespace {

bool IsFree(const KRN_Table& table, RecID record) {
  return !table.IsReadOnly() && table.GetRecordLockOwner(record) == 0;
}

// Calls visit(ENG_Link&, ENG_Branch) for every branch that stands on the base object.
template <class Visitor>
void ForEachBranchOn(const ENG_BaseObject& object, Visitor visit) {
  for (ENG_Link* link : object.GetLinks()) {
    for (const ENG_Branch branch : kBothBranches) {
      if (link->GetBranchBaseObject(branch) == &object) visit(*link, branch);
    }
  }
}

// To a Unique field, 0 is a value like any other.
bool HasRoomForZeros(F_ObjectPTR& field, uint32_t count) {
  return !field.IsUnique() || (count == 1 && !field.RequireIndex()->FindKey(KRN_AsKey(kNoRecord)));
}

}  // namespace

size_t ENG_Deletion::RecordHash::operator()(const Record& record) const noexcept {
  return std::hash<const void*>()(record.object) * 31 + record.id;
}

// ---- Planning

bool ENG_Deletion::PlanRecord(ENG_BaseObject& object, RecID record) {
  if (!object.GetTable().RecordExists(record)) return false;
  mFirst = {&object, record};
  Visit(mFirst);
  return Complete();
}

bool ENG_Deletion::PlanAllRecords(ENG_BaseObject& object, bool dropping) {
  if (dropping) mDropped = &object;
  mEmptied.push_back(&object);
  // Emptying one base object may add others to the list.
  for (size_t next = 0; next < mEmptied.size();) Empty(*mEmptied[next++]);
  return Complete();
}

bool ENG_Deletion::Complete() {
  while (!mRefused && !mPending.empty()) {
    const Record record = mPending.back();
    mPending.pop_back();
    if (!IsEmptied(*record.object)) Visit(record);
  }
  return !mRefused &&
         std::ranges::all_of(mPointers, [this](Pointers& each) { return JudgePointers(each); });
}

void ENG_Deletion::Empty(ENG_BaseObject& object) {
  object.RequireKeys();
  ForEachBranchOn(
      object, [&](ENG_Link& link, ENG_Branch branch) { link.OnDeleteAllRecords(*this, branch); });
}

void ENG_Deletion::Take(ENG_BaseObject& object, const KRN_Set& records) {
  if (IsEmptied(object)) return;
  const KRN_Table& table = object.GetTable();
  records.ForEach([&](RecID id) {
    if (Record{&object, id} == mFirst || !table.RecordExists(id)) return;
    if (!IsFree(table, id)) mRefused = true;
    Reach({&object, id});
  });
}

void ENG_Deletion::TakeAll(ENG_BaseObject& object) {
  const std::unique_ptr<KRN_BitSet> records = object.GetAllRecords();
  // Emptying a table would leave the other rows of a chain behind.
  if (object.GetParent() || !object.GetChildren().empty()) return Take(object, *records);
  if (IsEmptied(object)) return;
  if (!records->ForEach([&](RecID id) { return IsFree(object.GetTable(), id); })) mRefused = true;
  mEmptied.push_back(&object);
}

void ENG_Deletion::AddPointers(F_ObjectPTR& field, KRN_ArraySet holders) {
  if (field.GetTarget() == mDropped) return;
  const auto known = std::ranges::find(mPointers, &field, &Pointers::field);
  if (known == mPointers.end()) {
    mPointers.push_back({&field, std::move(holders)});
  } else {
    known->holders.Append(holders.GetEntries());
  }
}

void ENG_Deletion::Reach(Record record) {
  if (record != mFirst && mReached.insert(record).second) mPending.push_back(record);
}

void ENG_Deletion::Visit(Record record) {
  ENG_BaseObject& object = *record.object;
  if (PassToChildren(record)) return;
  if (!object.GetTable().CanModifyRecord(record.id)) {
    mRefused = true;
    return;
  }
  object.RequireKeys();
  mRows.push_back(record);

  // The rows of the ancestors go too, and the links at them have their say as at any other row.
  AskLinks(record);
  if (object.GetInheritanceType() == ENG_InheritanceType::Whole) {
    for (ENG_BaseObject* above = object.GetParent(); above; above = above->GetParent()) {
      const Record row{above, object.MapToAncestorRow(record.id, above->GetTable())};
      if (mAncestorRows.insert(row).second) AskLinks(row);
    }
  }
}

void ENG_Deletion::AskLinks(Record record) {
  ForEachBranchOn(*record.object, [&](ENG_Link& link, ENG_Branch branch) {
    link.OnDeleteRecord(*this, branch, record.id);
  });
}

// True when a child deletes the whole record, so that nothing is left to do at this level.
bool ENG_Deletion::PassToChildren(Record record) {
  const ENG_InheritanceType mode = record.object->GetChildrenMode();
  if (mode == ENG_InheritanceType::None) return false;
  for (ENG_BaseObject* child : record.object->GetChildren()) {
    const RecID row = child->FindChildRow(record.id);
    if (row == kNoRecord) continue;
    Reach({child, row});
    if (mode == ENG_InheritanceType::Whole) return true;
  }
  if (mode == ENG_InheritanceType::Whole && record.object->IsAbstract())
    throw xENG_CorruptedChain();
  return false;
}

bool ENG_Deletion::IsEmptied(const ENG_BaseObject& object) const {
  return std::ranges::find(mEmptied, &object) != mEmptied.end();
}

bool ENG_Deletion::Goes(Record record) const {
  return record == mFirst || IsEmptied(*record.object) || mReached.contains(record) ||
         mAncestorRows.contains(record);
}

// Keeps the holders that survive, and says whether their pointers may be cleared.
bool ENG_Deletion::JudgePointers(Pointers& pointers) const {
  F_ObjectPTR& field = *pointers.field;
  ENG_BaseObject& object = ENG_GetBaseObjectOf(field);
  KRN_ArraySet survivors;
  for (const RecID id : pointers.holders) {
    if (Goes({&object, id})) continue;
    const bool restricts = field.GetDeletionControl() == ENG_DeletionControl::Restrict;
    if (restricts || !IsFree(object.GetTable(), id)) return false;
    survivors.Append(id);
  }
  pointers.holders = std::move(survivors);
  return pointers.holders.IsEmpty() || HasRoomForZeros(field, pointers.holders.GetCount());
}

// ---- Carrying it out

void ENG_Deletion::Run() {
  for (const Pointers& pointers : mPointers) pointers.field->ClearPointers(pointers.holders);
  for (const std::function<void()>& step : mSteps) step();
  DeleteRows();
  for (size_t i = 1; i < mEmptied.size(); ++i) {
    mEmptied[i]->DeleteAllRows();
    mEmptied[i]->Flush();
  }
}

// Children go before their parents, and the rows of a table in the order of its files. The first
// record goes last, which leaves its table on a neighbour that remains.
void ENG_Deletion::DeleteRows() {
  std::ranges::sort(mRows, {}, [this](const Record& row) {
    return std::tuple(row == mFirst, ~row.object->GetTables().size(), row.object->GetID(), row.id);
  });
  for (const Record& row : mRows) row.object->DeleteRows(row.id);
}

}  // namespace korrindel
