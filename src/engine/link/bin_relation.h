// A binary link relates any records of two base objects. It keeps every pair twice, in the index of
// each branch: the key is a record of that branch, and the entries under it are its partners. The
// index of a branch is a unique one when the other branch is One.
//
// The two files belong to the branches' tables and have the ordinals 12 and 21, as if they indexed
// the fields at those positions. See docs/file-format.md for what that rules out.

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/link/link.h"

namespace korrindel {

class KRN_SecondaryIndex;

// It is given two branches and opened; then its database adopts it.
class ENG_BinRelation final : public ENG_Link {
 public:
  ENG_BinRelation(ENG_DataBase& database, std::string_view name);
  ~ENG_BinRelation() override;
  ENG_BinRelation(const ENG_BinRelation&) = delete;
  ENG_BinRelation& operator=(const ENG_BinRelation&) = delete;

  // A third one raises AssertionFail.
  void AddBranch(ENG_BaseObject& object, ENG_BranchInfo info);
  // Creates the index files, or refills the one that is missing from the other. Raises
  // CantReadDomain without two branches.
  void Open();

  bool IsEmpty();
  // Deletes its files and its schema item, and has the database destroy it. Raises
  // RelationIsNotEmpty while it holds pairs.
  void Drop();

  ENG_LinkType GetLinkType() const override { return ENG_LinkType::Binary; }
  const std::string& GetName() const override { return mName; }
  ENG_BaseObject* GetBranchBaseObject(ENG_Branch branch) const override;
  ENG_BranchInfo GetBranchInfo(ENG_Branch branch) const override { return GetBranch(branch).info; }
  // Stores the change. Raises FieldIsUnique, before any change, when the pairs contradict a One.
  void SetBranchInfo(ENG_Branch branch, ENG_BranchInfo info) override;

  // Refuses a pair that it has, that a One forbids, or whose records do not exist.
  bool LinkRecords(ENG_RecordPair pair) override;
  void UnlinkRecords(ENG_RecordPair pair) override;

  std::unique_ptr<ENG_LinkSearch> PrepareSearch(ENG_Branch from) override;
  std::unique_ptr<KRN_BitSet> FindAllLinked(ENG_Branch from) override;

  // It never refuses: Restrict deletes the partners, as Cascade does. Where both branches are on
  // one base object, only the first has that power. Deleting all records deletes no partners.
  void OnDeleteRecord(ENG_Deletion& deletion, ENG_Branch branch, RecID record) override;
  void OnDeleteAllRecords(ENG_Deletion& deletion, ENG_Branch branch) override;
  void CheckCanDrop() override;
  void OnDropBaseObject(ENG_BaseObject& /*object*/) override { Drop(); }

 private:
  struct ENG_RelationBranch {
    ENG_BaseObject* object;
    ENG_BranchInfo info;
    std::unique_ptr<KRN_SecondaryIndex> index;
  };

  const ENG_RelationBranch& GetBranch(ENG_Branch branch) const;
  ENG_RelationBranch& GetBranch(ENG_Branch branch);
  KRN_SecondaryIndex& GetIndex(ENG_Branch branch) { return *GetBranch(branch).index; }
  bool IsOne(ENG_Branch branch) const { return GetBranchInfo(branch).relType == ENG_RelType::One; }
  bool IsReadOnly() const;

  void AddStoredBranch(std::string_view objectName, ENG_BranchInfo info);
  void MakeIndex(ENG_Branch branch);
  void RestoreIndex(ENG_Branch branch);
  void SetRelType(ENG_Branch branch, ENG_RelType type);

  KRN_ArraySet FindPartners(ENG_Branch from, RecID record);
  bool HasPair(ENG_RecordPair pair);
  bool CanLink(ENG_RecordPair pair);
  void RemovePair(ENG_Branch branch, RecID record, RecID partner);
  void DeleteData();

  void StoreProperties(ENG_SysItem& schema, RecID item) const override;
  void LoadProperties(ENG_SysItem& schema, RecID item) override;
  void WriteProperties(KRN_FileStream& stream) const override;
  void ReadProperties(KRN_FileStream& stream) override;

  std::string mName;
  std::vector<ENG_RelationBranch> mBranches;
};

}  // namespace korrindel
