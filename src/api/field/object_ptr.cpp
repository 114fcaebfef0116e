#include "api/field/object_ptr.h"

#include "api/base_object.h"
#include "api/data_base.h"
#include "engine/base_object.h"
#include "engine/link/object_ptr.h"

namespace korrindel {
namespace {

ENG_BaseObject* EngineTableOf(const APX_BaseObject* table) {
  return table ? table->GetEngineTable() : nullptr;
}

}  // namespace

F_ObjectPTR* APX_ObjectPtr::GetPointer() const {
  return GetKernelOf<APX_ObjectPtr>() ? static_cast<F_ObjectPTR*>(GetOriginal().GetKernelField())
                                      : nullptr;
}

// ---- Target and control

APX_BaseObject* APX_ObjectPtr::GetTarget() const {
  const F_ObjectPTR* pointer = GetPointer();
  return pointer ? GetOwner()->GetDataBase().FindWrapper(pointer->GetTarget()) : mTarget;
}

void APX_ObjectPtr::SetTarget(APX_BaseObject* target, bool store) {
  if (GetOwner()) GetOwner()->GetDataBase().RequireBaseObject(target);
  if (F_ObjectPTR* pointer = GetPointer()) pointer->SetTarget(EngineTableOf(target), store);
  mTarget = target;
}

ENG_DeletionControl APX_ObjectPtr::GetDeletionControl() const {
  const F_ObjectPTR* pointer = GetPointer();
  return pointer ? pointer->GetDeletionControl() : mDeletionControl;
}

void APX_ObjectPtr::SetDeletionControl(ENG_DeletionControl control, bool store) {
  if (F_ObjectPTR* pointer = GetPointer()) pointer->SetDeletionControl(control, store);
  mDeletionControl = control;
}

void APX_ObjectPtr::ApplySettings(KRN_BaseField& field) const {
  auto& pointer = static_cast<F_ObjectPTR&>(field);
  pointer.SetTarget(EngineTableOf(mTarget), /*store=*/false);
  pointer.SetDeletionControl(mDeletionControl, /*store=*/false);
}

void APX_ObjectPtr::CopySettings(const KRN_BaseField& field) {
  const auto& pointer = static_cast<const F_ObjectPTR&>(field);
  mTarget = GetOwner()->GetDataBase().FindWrapper(pointer.GetTarget());
  mDeletionControl = pointer.GetDeletionControl();
}

// ---- Values

void APX_ObjectPtr::ConvertFromRDB(APX_Field& primaryKey, APX_Field& foreignKey) {
  F_ObjectPTR* pointer = GetPointer();
  if (!pointer || !primaryKey.IsBound() || !foreignKey.IsBound()) return;
  if (foreignKey.GetOwner() != GetOwner()) throw xKRN_Exception(KRN_Error::WrongFieldRef);
  if (pointer->GetTarget() && pointer->GetTarget() != EngineTableOf(primaryKey.GetOwner())) {
    throw xKRN_Exception(KRN_Error::WrongLink);
  }
  pointer->ConvertFromRdb(*primaryKey.GetOriginal().GetKernelField(),
                          *foreignKey.GetOriginal().GetKernelField());
}

// ---- As a link

ENG_Link* APX_ObjectPtr::GetEngineLink() const { return GetPointer(); }

APX_BaseObject* APX_ObjectPtr::GetBranchTable(ENG_Branch branch) const {
  return branch == ENG_Branch::First ? GetOwner() : GetTarget();
}

ENG_BranchInfo APX_ObjectPtr::GetBranchInfo(ENG_Branch branch) const {
  if (branch != ENG_Branch::First) return {ENG_RelType::One, GetDeletionControl()};
  return {HasFlags(KRN_FieldFlags::Unique) ? ENG_RelType::One : ENG_RelType::Many};
}

void APX_ObjectPtr::SetBranchInfo(ENG_Branch branch, ENG_RelType relType) {
  if (branch != ENG_Branch::First) return;
  relType == ENG_RelType::One ? SetFlags(KRN_FieldFlags::Unique)
                              : ClearFlags(KRN_FieldFlags::Unique);
}

}  // namespace korrindel
