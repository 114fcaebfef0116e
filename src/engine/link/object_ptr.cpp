/*
 * Implements a column of record numbers that also acts as a link. Questions from the holder read
 * the column, and those from the target go through the field's index. The target and the deletion
 * control belong to the original field, which mirrors reach through GetOriginal. mHolder is set
 * when the original gets its owner, and from then on the field stands in the link lists of holder
 * and target. Single links are changed through the current record, while clearing and conversion
 * rewrite many values in one task.
 */
#include "engine/link/object_ptr.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/data_base.h"
#include "engine/link/deletion.h"
#include "engine/link/index_search.h"
#include "engine/link/rdb_relation.h"
#include "engine/object_table.h"
#include "engine/schema/sys_item.h"
#include "fields/field_factory.h"
#include "index/formula/apply_formula.h"
#include "index/formula/use_formula.h"
#include "kernel/volume/file_stream.h"

namespace korrindel {
namespace {

// From a record to the one it points at.
class ForwardSearch final : public ENG_LinkSearch {
 public:
  explicit ForwardSearch(const F_ObjectPTR& field)
      : mField(field), mHolder(ENG_GetBaseObjectOf(field)) {}

 private:
  void CollectPartners(RecID record, KRN_ArraySet& partners) override {
    // An inherited field has its column in an ancestor's table, where the record may have another
    // row number.
    const RecID row = mHolder.MapToAncestorRow(record, *mField.GetTable());
    const RecID pointed = row == kNoRecord ? kNoRecord : mField.ReadPointer(row);
    // A pointer of 0 links nothing, so the result has one entry or none.
    if (pointed != kNoRecord) partners.Append(pointed);
  }

  const F_ObjectPTR& mField;
  const ENG_BaseObject& mHolder;
};

// From a record to those that point at it.
class BackwardSearch final : public ENG_IndexSearch {
 public:
  explicit BackwardSearch(F_ObjectPTR& field)
      : ENG_IndexSearch(*field.RequireIndex()),
        mTable(*field.GetTable()),
        mHolder(ENG_GetBaseObjectOf(field)) {}

 private:
  void CollectPartners(RecID record, KRN_ArraySet& partners) override {
    ENG_IndexSearch::CollectPartners(record, partners);
    // The index names rows of the table that has the column. For an inherited field these must be
    // turned into records of the holder before the caller sees them.
    mHolder.MapToDescendantTable(partners, mTable);
  }

  const KRN_Table& mTable;
  const ENG_BaseObject& mHolder;
};

// Marks the records that are pointed at.
class KRN_GetPointedFormula final : public KRN_SearchByFormula {
 public:
  explicit KRN_GetPointedFormula(KRN_BitSet& result) : KRN_SearchByFormula(result) {}

  void Test(RecID /*record*/, ByteSpan value, bool /*isNull*/) override {
    mResult.SetBit(KRN_Load<RecID>(value.data()));
  }
};

// Gives record n the pointer at index n.
class PointerListFormula final : public KRN_Formula {
 public:
  explicit PointerListFormula(std::vector<RecID> pointers) : mPointers(std::move(pointers)) {}

  void Compute(RecID record, KRN_BaseField& field) override {
    // The record number is used as the index without a check, so the list must reach up to the
    // highest record that the task visits.
    field.SetRawValue(KRN_AsKey(mPointers[record]));
  }

 private:
  std::vector<RecID> mPointers;
};

void RewriteColumn(KRN_BaseField& field, KRN_Task& task) {
  // The cast is unchecked: the field must be in a table that is an ENG_ObjectTable.
  static_cast<ENG_ObjectTable*>(field.GetTable())->RewriteColumn(field, task);
}

bool IsInteger(KRN_FieldType type) {
  using enum KRN_FieldType;
  // The visitor does nothing. Only the answer whether the type is a number type is wanted.
  return type != Boolean && type != Float && type != Double &&
         KRN_VisitNumberType(type, [](auto) {});
}

bool AreComparableKeys(const KRN_BaseField& a, const KRN_BaseField& b) {
  if (a.GetType() == b.GetType()) return true;
  if (KRN_IsStringKind(a.GetType())) return KRN_IsStringKind(b.GetType());
  // The signs need not agree, but the widths must, because a key is looked up by its bytes. Two
  // integers of 4 bytes can be matched, one of 2 and one of 4 cannot.
  return IsInteger(a.GetType()) && IsInteger(b.GetType()) && a.GetValueSize() == b.GetValueSize();
}

}  // namespace

void ENG_RegisterObjectPtrClass() {
  KRN_RegisterObjectPtrClass(
      [](std::string_view name) -> std::unique_ptr<KRN_BaseField> {
        return std::make_unique<F_ObjectPTR>(name);
      },
      KRN_MakeMirror<F_ObjectPTR>, KRN_PlaceMirror<F_ObjectPTR>);
}

F_ObjectPTR::F_ObjectPTR(std::string_view name, ENG_BaseObject* target, ENG_DeletionControl control)
    : BF_TablePTR(name, KRN_FieldType::ObjectPtr, nullptr, KRN_FieldFlags::None),
      mDeletionControl(control) {
  // There is no holder yet, so this only notes the target. SetOwner enters the field in the
  // target's list.
  AttachTarget(target);
}

// A mirror takes over neither mHolder nor mTarget. Its destructor therefore leaves the lists
// alone, and GetTarget asks the original.
F_ObjectPTR::F_ObjectPTR(KRN_MirrorTag tag, F_ObjectPTR& source)
    : BF_TablePTR(tag, source), mDeletionControl(source.mDeletionControl) {}

F_ObjectPTR::~F_ObjectPTR() {
  if (!mHolder) return;
  mHolder->DetachLink(*this);
  if (mTarget) mTarget->DetachLink(*this);
}

const F_ObjectPTR& F_ObjectPTR::GetOriginal() const {
  // A field that is its own source is the original. From a mirror of a mirror, the loop takes one
  // more step to get there.
  const KRN_BaseField* field = &GetSource();
  while (field != &field->GetSource()) field = &field->GetSource();
  return static_cast<const F_ObjectPTR&>(*field);
}

F_ObjectPTR& F_ObjectPTR::GetOriginal() {
  return const_cast<F_ObjectPTR&>(std::as_const(*this).GetOriginal());
}

// ---- Target and control

void F_ObjectPTR::AttachTarget(ENG_BaseObject* target) {
  // The old target must be left while mTarget still names it. A target that is the holder itself
  // is passed over in both lines, as SetOwner has already put the field in that list.
  if (mHolder && mTarget && mTarget != mHolder) mTarget->DetachLink(*this);
  if (mHolder && target && target != mHolder) target->AttachLink(*this);
  mTarget = target;
  SetTargetTable(target ? &target->GetTable() : nullptr);
  SpreadSettings();
}

void F_ObjectPTR::SetTarget(ENG_BaseObject* target, bool store) {
  // Only the original has the holder and target that the steps below depend on.
  if (F_ObjectPTR& original = GetOriginal(); &original != this) {
    return original.SetTarget(target, store);
  }
  // With a read-only holder, the call returns without a change and without an error.
  if (target == mTarget || (mHolder && mHolder->IsReadOnly())) return;
  // The old numbers would otherwise name arbitrary records of the new target. They are cleared
  // while the old target is still attached.
  if (mTarget && GetTable()) ClearAllPointers(store);
  AttachTarget(target);
  if (store) StoreChange();
}

void F_ObjectPTR::SetDeletionControl(ENG_DeletionControl control, bool store) {
  F_ObjectPTR& original = GetOriginal();
  original.mDeletionControl = control;
  if (store) original.StoreChange();
}

// ---- Values

void F_ObjectPTR::ClearPointers(const KRN_Set& records) {
  if (records.IsEmpty()) return;
  const ByteSpan zero(KRN_AsKey(kNoRecord), sizeof(RecID));
  KRN_ApplyFormula task(*this, std::make_unique<KRN_ReplaceFormula>(zero), records);
  task.LeaveChangesInCache();
  RewriteColumn(*this, task);
}

void F_ObjectPTR::ClearAllPointers(bool store) {
  // This comes first, so that a refusal leaves the flag and the values as they were.
  RequireKey();
  // Every pointer is about to become 0, and a Unique field cannot hold 0 twice. With three records
  // the flag has to go before the values are written; with one record it can stay.
  if (IsUnique() && GetTable()->GetRecordCount() > 1) ClearFlags(KRN_FieldFlags::Unique, store);
  ClearPointers(*FindPointingRows());
}

// All matches are found before the first is written, since the foreign key may be this field.
void F_ObjectPTR::ConvertFromRdb(KRN_BaseField& primaryKey, KRN_BaseField& foreignKey,
                                 const KRN_BitSet* candidates) {
  if (!AreComparableKeys(primaryKey, foreignKey)) throw xKRN_Exception(KRN_Error::WrongFieldType);
  const ENG_BaseObject& holder = ENG_GetBaseObjectOf(foreignKey);
  if (holder.IsReadOnly()) return;

  const KRN_Table& table = *GetTable();
  // The list is indexed by row number, and rows count from 1. A highest record of 5 needs 6
  // entries, the first of which is unused.
  std::vector<RecID> pointers(size_t{table.GetHighestRecord()} + 1);
  std::unique_ptr<KRN_BitSet> matched = table.MakeEmptySet();
  auto search = ENG_RdbRelation(primaryKey, foreignKey).PrepareSearch(ENG_Branch::First);
  ENG_GetBaseObjectOf(primaryKey).GetAllRecords()->ForEach([&](RecID pointed) {
    if (candidates && !candidates->Contains(pointed)) return;
    for (const RecID record : search->FindLinked(pointed)) {
      const RecID row = holder.MapToAncestorRow(record, table);
      // A later match overwrites an earlier one. If records 3 and 7 both have the key of row 2,
      // the entry for row 2 is first 3 and then 7.
      pointers[row] = pointed;
      matched->SetBit(row);
    }
  });
  // A search forbids changes to its base objects while it lives, so it must end before the column
  // is rewritten.
  search.reset();

  auto formula = std::make_unique<PointerListFormula>(std::move(pointers));
  // Only matched rows are visited. The zeros that the list holds for the others are thus not
  // written, and those rows keep their pointers.
  KRN_ApplyFormula task(*this, std::move(formula), std::move(matched), "Replacing...");
  RewriteColumn(*this, task);
}

KRN_ArraySet F_ObjectPTR::FindRowsPointingAt(RecID record) {
  KRN_ArraySet rows;
  // The index is keyed by the pointers' values, so looking up a record's number gives the rows
  // that point at it.
  RequireIndex()->AppendRecordsOf(KRN_AsKey(record), rows);
  return rows;
}

std::unique_ptr<KRN_BitSet> F_ObjectPTR::FindPointingRows() {
  if (GetTable()->GetRecordCount() == 0) return GetTable()->MakeEmptySet();
  // The range begins just above 0 and has no upper end. Of the values 0, 4, 0 and 7, it takes the
  // rows with 4 and 7.
  return FindRange({.low = KRN_AsKey(kNoRecord), .lowInclusive = false});
}

// ---- As a field

void F_ObjectPTR::SetName(std::string_view name, bool store) {
  KRN_BaseField::SetName(name, store);
  // The link goes by the field's name, so its schema item has to follow, after the field itself is
  // renamed.
  if (store) StoreChange();
}

void F_ObjectPTR::SetOwner(KRN_FieldOwner* owner) {
  KRN_BaseField::SetOwner(owner);
  // Only an original becomes a link, and only once. A second call with an owner changes neither
  // mHolder nor the lists.
  if (mHolder || !owner || &GetSource() != this) return;
  mHolder = static_cast<ENG_BaseObject*>(owner);
  Register(mHolder->GetDataBase());
  // This must be set before Install, which would otherwise store an item for the link.
  if (mHolder->IsTemporary() || mHolder->IsSystem()) SetDoNotStore();
  mHolder->AttachLink(*this);
  // The constructor could not do this for want of a holder. A link from a base object to itself is
  // entered once, by the line above.
  if (mTarget && mTarget != mHolder) mTarget->AttachLink(*this);
}

void F_ObjectPTR::Install() {
  KRN_BaseField::Install();
  // The qualifier is needed, since StoreSchema alone means the field's operation in this class.
  ENG_Link::StoreSchema();
}

void F_ObjectPTR::DeleteSchema() {
  KRN_BaseField::DeleteSchema();
  DeleteLinkItem();
}

// A pointer at a record that is yet to be added would take that record when it comes. A new record
// of a table that points at its own may point at itself.
void F_ObjectPTR::CheckValue(KRN_Storing storing) {
  const ENG_BaseObject* target = GetTarget();
  // Without a target there is nothing to check against, so any number passes.
  if (!target || IsNull()) return;
  const RecID record = GetValue();
  const KRN_Table& table = target->GetTable();
  if (record == kNoRecord || table.RecordExists(record)) return;
  // If the table would next give out number 8, a new record may hold 8 but not 9. An existing
  // record may hold neither.
  if (storing == KRN_Storing::NewRecord && &table == GetTable() &&
      record == table.ChooseNewRecord()) {
    return;
  }
  throw xKRN_Exception(KRN_Error::WrongFieldType);
}

// ---- As a link

ENG_BaseObject* F_ObjectPTR::GetBranchBaseObject(ENG_Branch branch) const {
  if (branch != ENG_Branch::First) return GetTarget();
  // A mirror or a child's copy has no mHolder, so the base object is found through its table. A
  // field that has neither yet gives null.
  return mHolder || !GetTable() ? mHolder : &ENG_GetBaseObjectOf(*this);
}

ENG_BranchInfo F_ObjectPTR::GetBranchInfo(ENG_Branch branch) const {
  if (branch != ENG_Branch::First) return {ENG_RelType::One, GetDeletionControl()};
  // The deletion control is left at its default, SetNull, because the link's real control is borne
  // by the second branch.
  return {IsUnique() ? ENG_RelType::One : ENG_RelType::Many};
}

void F_ObjectPTR::SetBranchInfo(ENG_Branch branch, ENG_BranchInfo info) {
  if (branch != ENG_Branch::First) return;
  if (info.relType == ENG_RelType::One) {
    SetFlags(KRN_FieldFlags::Unique, /*store=*/true);
  } else {
    ClearFlags(KRN_FieldFlags::Unique, /*store=*/true);
  }
}

bool F_ObjectPTR::LinkRecords(ENG_RecordPair pair) {
  KRN_Table& table = *GetTable();
  // Both checks precede GoToRecord, so a refusal here leaves the current record as it was.
  if (!table.RecordExists(pair.first) || !table.CanModifyRecord(pair.first)) return false;
  table.GoToRecord(pair.first);
  // Unique admits one pointer at each record. If record 2 already points at 5, the pair of 3 and 5
  // is refused, though record 3 has become current by then.
  if (IsUnique() && RequireIndex()->FindKey(KRN_AsKey(pair.second))) return false;
  SetValue(pair.second);
  table.UpdateRecord();
  return true;
}

void F_ObjectPTR::UnlinkRecords(ENG_RecordPair pair) {
  KRN_Table& table = *GetTable();
  if (!table.RecordExists(pair.first) || !table.CanModifyRecord(pair.first)) return;
  table.GoToRecord(pair.first);
  // A record has a single pointer, so pair.second is not consulted: the value becomes 0 whatever
  // it was.
  SetValue(kNoRecord);
  table.UpdateRecord();
}

std::unique_ptr<ENG_LinkSearch> F_ObjectPTR::PrepareSearch(ENG_Branch from) {
  if (from == ENG_Branch::First) return std::make_unique<ForwardSearch>(*this);
  return std::make_unique<BackwardSearch>(*this);
}

std::unique_ptr<KRN_BitSet> F_ObjectPTR::FindAllLinked(ENG_Branch from) {
  if (from != ENG_Branch::First) return FindPointingRows();
  // Without a target there is no table to size the set by, so the answer is an empty set.
  if (!GetTarget()) return std::make_unique<KRN_BitSet>();
  std::unique_ptr<KRN_BitSet> pointed = GetTarget()->GetTable().MakeEmptySet();
  auto formula = std::make_unique<KRN_GetPointedFormula>(*pointed);
  KRN_UseFormula(*this, std::move(formula), GetTable()->GetAllRecords()).Run();
  return pointed;
}

// ---- Deletion

bool F_ObjectPTR::CanDeleteRecord(ENG_BaseObject& object) {
  const RecID record = object.GetCurrentRecord();
  const bool restricts = GetDeletionControl() == ENG_DeletionControl::Restrict;
  if (!restricts || &object != GetTarget() || record == kNoRecord) return true;
  // A record that points at itself does not stand in its own way, since that pointer goes with it.
  // If record 4 is pointed at by itself alone, it may go; if record 6 points at it too, it may
  // not.
  return FindRowsPointingAt(record).ForEach(
      [&](RecID row) { return &object == mHolder && row == record; });
}

void F_ObjectPTR::OnDeleteRecord(ENG_Deletion& deletion, ENG_Branch branch, RecID record) {
  // When a holder's record goes, its pointer goes with it, and the target's record is not
  // affected.
  if (branch == ENG_Branch::First) return;
  KRN_ArraySet holders = FindRowsPointingAt(record);
  if (holders.IsEmpty()) return;
  // Cascade passes the holders on to be deleted too. Restrict is treated like SetNull here, as it
  // has its say in CanDeleteRecord.
  if (mDeletionControl == ENG_DeletionControl::Cascade) {
    deletion.Take(*mHolder, holders);
  } else {
    deletion.AddPointers(*this, std::move(holders));
  }
}

void F_ObjectPTR::OnDeleteAllRecords(ENG_Deletion& deletion, ENG_Branch branch) {
  // If the base object points at itself, the records with the pointers are all going as well, so
  // nothing remains to be cleared or taken.
  if (branch == ENG_Branch::First || mHolder == mTarget) return;
  const std::unique_ptr<KRN_BitSet> holders = FindPointingRows();
  if (holders->IsEmpty()) return;
  if (mDeletionControl != ENG_DeletionControl::Cascade) {
    deletion.AddPointers(*this, KRN_ArraySet(*holders));
  } else if (holders->GetCount() == mHolder->GetRecordCount()) {
    // Every record of the holder points at something, so the whole base object can be emptied
    // instead of passing on a set.
    deletion.TakeAll(*mHolder);
  } else {
    deletion.Take(*mHolder, *holders);
  }
}

void F_ObjectPTR::OnDropBaseObject(ENG_BaseObject& object) {
  // If the holder is dropped, only the link's schema item is removed here. If the target is
  // dropped, the field stays, with its pointers cleared and no target. A base object that is both
  // takes the first way.
  if (&object == mHolder) {
    DeleteLinkItem();
  } else {
    SetTarget(nullptr, /*store=*/true);
  }
}

// ---- Schema

void F_ObjectPTR::StoreProperties(ENG_SysItem& schema, RecID item) const {
  schema.SetIntProperty(item, KRN_SchemaKind::BaseObjectID, mHolder->GetID());
  schema.SetIntProperty(item, KRN_SchemaKind::LinkTarget, mTarget ? mTarget->GetID() : 0);
  schema.SetIntProperty(item, KRN_SchemaKind::LinkDeletionControl,
                        static_cast<int32_t>(mDeletionControl));
}

void F_ObjectPTR::LoadProperties(ENG_SysItem& schema, RecID item) {
  const int32_t targetID = schema.GetIntProperty(item, KRN_SchemaKind::LinkTarget);
  // SetTarget would clear the pointers on a change of target and could store the item again.
  // Loading must leave the stored values alone.
  AttachTarget(mHolder->GetDataBase().FindBaseObjectByID(targetID));
  mDeletionControl = static_cast<ENG_DeletionControl>(
      schema.GetIntProperty(item, KRN_SchemaKind::LinkDeletionControl));
}

// The last word says whether the field owns its target, which only a database ever does.
void F_ObjectPTR::WriteProperties(KRN_FileStream& stream) const {
  // Read takes this name before it calls ReadProperties, which expects the remaining three values
  // in this order.
  stream.WriteString(mHolder->GetName());
  stream.WriteString(mTarget ? mTarget->GetName() : "");
  stream.WriteValue<uint16_t>(static_cast<uint16_t>(mDeletionControl));
  stream.WriteValue<uint16_t>(0);
}

// The holder's name was read to find this field.
void F_ObjectPTR::ReadProperties(KRN_FileStream& stream) {
  const std::string targetName = stream.ReadName();
  // An empty name is how WriteProperties marks a pointer without a target.
  AttachTarget(targetName.empty() ? nullptr : mHolder->GetDataBase().FindBaseObject(targetName));
  mDeletionControl = static_cast<ENG_DeletionControl>(stream.ReadValue<uint16_t>());
  // The value is not used, but it must be read so that the stream stands at whatever follows this
  // link.
  stream.ReadValue<uint16_t>();
}

}  // namespace korrindel
