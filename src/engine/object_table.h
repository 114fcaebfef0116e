// One table in the chain of a base object: its own, or its copy of an ancestor's.
//
// Implicit fields stand before the user's. An own table has RecID, and every table but the root has
// TablePtr, which holds the record number of the matching row in the table before it. Adding a
// record adds those rows first, and moving to a record takes the tables before it along.

#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "fields/numeric/pointer_fields.h"
#include "index/table/indexed_table.h"

namespace korrindel {

class ENG_BaseObject;
class KRN_Task;

class ENG_ObjectTable final : public KRN_IndexedTable {
 public:
  // The own table of a base object, whose chain so far ends with `parent`.
  ENG_ObjectTable(ENG_BaseObject& owner, ENG_ObjectTable* parent);
  // A child's copy of `source`.
  ENG_ObjectTable(ENG_BaseObject& child, ENG_ObjectTable* parent, const ENG_ObjectTable& source);

  ENG_BaseObject& GetBaseObject() const { return mBaseObject; }
  bool IsOwnTable() const { return mRecID != nullptr; }
  // Null for the root.
  ENG_ObjectTable* GetParentTable() const { return mParent; }

  // Null for a copy, and for the root.
  F_ID* GetRecIDField() const { return mRecID; }
  BF_TablePTR* GetTablePtrField() const { return mTablePtr; }
  uint16_t GetImplicitFieldCount() const { return (mRecID != nullptr) + (mTablePtr != nullptr); }
  std::span<KRN_BaseField* const> GetUserFields() const {
    return GetFields().subspan(GetImplicitFieldCount());
  }

  // These three also keep the base object's list of fields.
  KRN_BaseField& AddField(std::unique_ptr<KRN_BaseField> field, bool compile = true) override;
  std::unique_ptr<KRN_BaseField> RemoveField(KRN_BaseField& field) override;
  std::unique_ptr<KRN_BaseField> ReplaceField(KRN_BaseField& old,
                                              std::unique_ptr<KRN_BaseField> field) override;
  // A mirror of a field of this copy's source, for this table to list.
  std::unique_ptr<KRN_BaseField> MakeCopyOf(KRN_BaseField& source) const;
  // This table's field that shows the same column; null when there is none.
  KRN_BaseField* FindCopyOf(const KRN_BaseField& source) const;
  // Gives the files of the fields from `first` on the ordinals of their positions plus `shift`, in
  // the order in which each field moves into the place that the one before it has left. Made anew,
  // a failure leaves all as they were; resumed, it leaves what was done.
  void RenumberFields(uint16_t first, int shift, KRN_Renumbering how = KRN_Renumbering::Anew);

  // A failure takes back the rows that were added to the tables before it. Even without `check` it
  // raises FieldIsUnique when the parent reuses a deleted row that another record here still names.
  RecID AddRecord(bool check = true) override;
  void BeforeColumnChange(const KRN_BaseField& field) override;
  void DeleteRecord(bool force = false) override;
  void DeleteAllRecords() override;
  void CheckFieldsBeforeAdd() override;
  // Runs a task that rewrites many values of one of its fields, and sees to what the task cannot
  // know of: the indexes of the descendants, and the values that their copies of the field show.
  void RewriteColumn(KRN_BaseField& field, KRN_Task& task);
  // Grows with every change that is made to the records through this object.
  uint64_t GetRevision() const { return mRevision; }

  bool FirstRecord() override { return Moved(KRN_IndexedTable::FirstRecord()); }
  bool LastRecord() override { return Moved(KRN_IndexedTable::LastRecord()); }
  bool NextRecord(KRN_Error* readError = nullptr) override {
    return Moved(KRN_IndexedTable::NextRecord(readError));
  }
  bool PrevRecord() override { return Moved(KRN_IndexedTable::PrevRecord()); }
  bool GoToRecord(RecID record) override { return Moved(KRN_IndexedTable::GoToRecord(record)); }
  // Moves the tables before this one to the rows of its current record, or to none.
  void SyncParents();
  // Whether that table stands before this one in its chain.
  bool Extends(const KRN_Table& table) const;
  // A record's row in this table or one before it; 0 when either does not exist.
  RecID FindRowIn(const KRN_Table& table, RecID record) const;

 private:
  std::unique_ptr<KRN_BitSet> CarryOver(std::unique_ptr<KRN_BitSet> found,
                                        const KRN_Table& other) const override;
  // A row that comes or goes may be one that the record of a descendant names.
  void BeforeRowsChange();
  bool Moved(bool found) {
    if (found && mParent) SyncParents();
    return found;
  }

  ENG_BaseObject& mBaseObject;
  ENG_BaseObject& mOrigin;  // the one whose own table lies over the same files
  ENG_ObjectTable* mParent;
  F_ID* mRecID = nullptr;
  BF_TablePTR* mTablePtr = nullptr;
  uint64_t mRevision = 0;
};

}  // namespace korrindel
