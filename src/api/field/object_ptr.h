// An ObjectPtr is a field whose value is a record number of its target, or 0. It is also the link
// between its own table, the first branch, and the target, the second.

#pragma once

#include <string>
#include <string_view>

#include "api/field/link.h"
#include "api/field/scalar_fields.h"

namespace korrindel {

class F_ObjectPTR;

class APX_ObjectPtr final : public APX_ULong, public APX_Link {
 public:
  using Kernel = F_ObjectPTR;
  static constexpr KRN_FieldType kType = KRN_FieldType::ObjectPtr;
  static constexpr bool Covers(KRN_FieldType type) { return type == kType; }

  explicit APX_ObjectPtr(std::string_view name, APX_BaseObject* target = nullptr,
                         ENG_DeletionControl control = ENG_DeletionControl::SetNull)
      : APX_ULong(name, kType, KRN_FieldFlags::Indexed),
        mTarget(target),
        mDeletionControl(control) {}

  APX_BaseObject* GetTarget() const;
  // Leaving a target sets every stored pointer to 0. The target must pass
  // APX_DataBase::RequireBaseObject.
  void SetTarget(APX_BaseObject* target, bool store = true);

  ENG_DeletionControl GetDeletionControl() const;
  void SetDeletionControl(ENG_DeletionControl control, bool store = true);

  // Points every record at the one whose primary key equals its foreign key, if all three fields
  // are bound. Raises, before any change, WrongFieldRef for a foreign key of another table,
  // WrongLink for a primary key outside the target, and WrongFieldType for keys that do not suit
  // each other.
  void ConvertFromRDB(APX_Field& primaryKey, APX_Field& foreignKey);

  ENG_Link* GetEngineLink() const override;
  bool IsRelation() const override { return false; }
  const std::string& GetName() const override { return APX_Field::GetName(); }
  APX_BaseObject* GetBranchTable(ENG_Branch branch) const override;
  ENG_BranchInfo GetBranchInfo(ENG_Branch branch) const override;
  // The first branch is One when the field is Unique. The second always is.
  void SetBranchInfo(ENG_Branch branch, ENG_RelType relType) override;

 private:
  friend class APX_DataBase;

  void ApplySettings(KRN_BaseField& field) const override;
  void CopySettings(const KRN_BaseField& field) override;
  // The table's own kernel field, also for a cursor's column; null while unbound.
  F_ObjectPTR* GetPointer() const;

  APX_BaseObject* mTarget;  // this and the control count only while the field is unbound
  ENG_DeletionControl mDeletionControl;
};

}  // namespace korrindel
