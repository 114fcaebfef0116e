// An ObjectPtr is a field and a link at once. Each value is the number of a record of the target,
// or 0, and the field's index finds the way back.
//
//   branch 1   the base object that has the field; One when the field is Unique
//   branch 2   the target; always One, and bearer of the deletion control
//
// A mirror is in nobody's list of links, and has the target and control of its source. A child's
// copy can be searched like the link itself, with the child as its first branch.

#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/link/link.h"
#include "fields/numeric/pointer_fields.h"

namespace korrindel {

class F_ObjectPTR final : public BF_TablePTR, public ENG_Link {
 public:
  // It becomes a link of the database when it gets its owner.
  explicit F_ObjectPTR(std::string_view name, ENG_BaseObject* target = nullptr,
                       ENG_DeletionControl control = ENG_DeletionControl::SetNull);
  F_ObjectPTR(KRN_MirrorTag tag, F_ObjectPTR& source);
  ~F_ObjectPTR() override;
  F_ObjectPTR(const F_ObjectPTR&) = delete;
  F_ObjectPTR& operator=(const F_ObjectPTR&) = delete;

  ENG_BaseObject* GetTarget() const { return GetOriginal().mTarget; }
  // Leaving a target sets every value to 0, which costs a field of several records its Unique flag.
  // A first target keeps the values.
  void SetTarget(ENG_BaseObject* target, bool store);

  ENG_DeletionControl GetDeletionControl() const { return GetOriginal().mDeletionControl; }
  void SetDeletionControl(ENG_DeletionControl control, bool store);

  // Points every record at the one whose primary key equals its foreign key; at the last, if there
  // are several. A record without a match keeps its pointer. The foreign key may be this field.
  // Raises WrongFieldType unless the keys are of one type, String and VarChar, or integers of one
  // width. Given `candidates`, only those records of the primary key can match.
  void ConvertFromRdb(KRN_BaseField& primaryKey, KRN_BaseField& foreignKey,
                      const KRN_BitSet* candidates = nullptr);

  // Sets the pointers of those records to 0.
  void ClearPointers(const KRN_Set& records);

  // ---- As a field. Where both bases have a name, it means the field's operation.

  using KRN_BaseField::StoreSchema;
  using KRN_BaseField::WriteStructure;

  const std::string& GetName() const override { return KRN_BaseField::GetName(); }
  void SetName(std::string_view name, bool store) override;
  void SetOwner(KRN_FieldOwner* owner) override;
  void Install() override;
  void DeleteSchema() override;
  // Raises WrongFieldType for a record that the target does not have.
  void CheckValue(KRN_Storing storing) override;

  // ---- As a link

  ENG_LinkType GetLinkType() const override { return ENG_LinkType::ObjectPtr; }
  ENG_BaseObject* GetBranchBaseObject(ENG_Branch branch) const override;
  ENG_BranchInfo GetBranchInfo(ENG_Branch branch) const override;
  // Only the RelType of the first branch can be changed here.
  void SetBranchInfo(ENG_Branch branch, ENG_BranchInfo info) override;

  // These make the first record current, and do nothing when there is no such record.
  bool LinkRecords(ENG_RecordPair pair) override;
  void UnlinkRecords(ENG_RecordPair pair) override;

  std::unique_ptr<ENG_LinkSearch> PrepareSearch(ENG_Branch from) override;
  std::unique_ptr<KRN_BitSet> FindAllLinked(ENG_Branch from) override;

  bool CanDeleteRecord(ENG_BaseObject& object) override;
  void OnDeleteRecord(ENG_Deletion& deletion, ENG_Branch branch, RecID record) override;
  void OnDeleteAllRecords(ENG_Deletion& deletion, ENG_Branch branch) override;
  void CheckCanDrop() override { RequireKey(); }
  void OnDropBaseObject(ENG_BaseObject& object) override;

 private:
  // The field that is no mirror.
  const F_ObjectPTR& GetOriginal() const;
  F_ObjectPTR& GetOriginal();

  void AttachTarget(ENG_BaseObject* target);
  void ClearAllPointers(bool store);
  // The rows of the field's table that point at the record, and at any record.
  KRN_ArraySet FindRowsPointingAt(RecID record);
  std::unique_ptr<KRN_BitSet> FindPointingRows();

  void StoreProperties(ENG_SysItem& schema, RecID item) const override;
  void LoadProperties(ENG_SysItem& schema, RecID item) override;
  void WriteProperties(KRN_FileStream& stream) const override;
  void ReadProperties(KRN_FileStream& stream) override;

  ENG_BaseObject* mHolder = nullptr;  // the owner, once the field is a link
  ENG_BaseObject* mTarget = nullptr;
  ENG_DeletionControl mDeletionControl;
};

// Teaches the field factory this class.
void ENG_RegisterObjectPtrClass();

}  // namespace korrindel
