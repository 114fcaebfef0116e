// A link connects the records of two base objects, its branches. Both may be the same base object,
// which is why a question to a link names the branch that it is asked from.
//
//   F_ObjectPTR       a column of record numbers            object_ptr.h
//   ENG_BinRelation   pairs of record numbers, in indexes   bin_relation.h
//   ENG_RdbRelation   equal values of key fields            rdb_relation.h

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/link/deletion_control.h"
#include "kernel/base/types.h"
#include "kernel/sets/array_set.h"

namespace korrindel {

class ENG_BaseObject;
class ENG_DataBase;
class ENG_Deletion;
class ENG_SysItem;
class KRN_FileStream;

// The codes are stored.
enum class ENG_LinkType : uint8_t { ObjectPtr = 0, Binary = 1, Rdb = 2 };

// How many records of a branch one record of the other may be linked to. The codes are stored, and
// every code but 1 means many.
enum class ENG_RelType : uint16_t { Many = 0, One = 1 };

enum class ENG_Branch : uint8_t { First = 1, Second = 2 };

inline constexpr ENG_Branch kBothBranches[] = {ENG_Branch::First, ENG_Branch::Second};

constexpr ENG_Branch ENG_Opposite(ENG_Branch branch) {
  return branch == ENG_Branch::First ? ENG_Branch::Second : ENG_Branch::First;
}

struct ENG_BranchInfo {
  ENG_RelType relType = ENG_RelType::Many;
  // What becomes of the partners when a record of this branch is deleted.
  ENG_DeletionControl deletionControl = ENG_DeletionControl::SetNull;
};

// A record of the first branch and one of the second.
struct ENG_RecordPair {
  RecID first;
  RecID second;
};

// A series of questions to a link from one branch, as a join asks them. It reads what is stored,
// and leaves current records and values alone. Neither base object may change while it lives.
class ENG_LinkSearch {
 public:
  virtual ~ENG_LinkSearch() = default;

  // The record's partners in ascending order; none for record 0. They
  // lie in a buffer that the next call reuses.
  std::span<const RecID> FindLinked(RecID record) {
    mPartners.SetCount(0);
    if (record != kNoRecord) CollectPartners(record, mPartners);
    return mPartners.GetEntries();
  }

 private:
  virtual void CollectPartners(RecID record, KRN_ArraySet& partners) = 0;

  KRN_ArraySet mPartners;
};

class ENG_Link {
 public:
  ENG_Link(const ENG_Link&) = delete;
  ENG_Link& operator=(const ENG_Link&) = delete;
  virtual ~ENG_Link();

  // ---- Description

  virtual ENG_LinkType GetLinkType() const = 0;
  virtual const std::string& GetName() const = 0;
  const std::string& GetBranchName(ENG_Branch /*branch*/) const { return GetName(); }

  // Null where there is none, as for a pointer without a target.
  virtual ENG_BaseObject* GetBranchBaseObject(ENG_Branch branch) const = 0;
  virtual ENG_BranchInfo GetBranchInfo(ENG_Branch branch) const = 0;
  virtual void SetBranchInfo(ENG_Branch branch, ENG_BranchInfo info) = 0;

  // The first branch that stands on the base object.
  std::optional<ENG_Branch> FindBranch(const ENG_BaseObject& object) const;
  // A base object is connected with itself only when both branches stand on it.
  bool Connects(const ENG_BaseObject& a, const ENG_BaseObject& b) const;
  virtual bool HasManySide() const;

  // ---- Records

  // False, and no change, when the link does not admit the pair.
  virtual bool LinkRecords(ENG_RecordPair pair) = 0;
  virtual void UnlinkRecords(ENG_RecordPair pair) = 0;

  // Opens what the search needs, for as long as the result lives.
  virtual std::unique_ptr<ENG_LinkSearch> PrepareSearch(ENG_Branch from) = 0;
  // A single question. Null for record 0.
  std::unique_ptr<KRN_ArraySet> FindLinked(ENG_Branch from, RecID record);
  virtual uint32_t CountLinked(ENG_Branch from, RecID record);
  // Null for an ObjectPtr, and empty for any other link.
  std::unique_ptr<KRN_ArraySet> GetLinkedArraySet() const;
  // The records of the other branch that have a partner. Null for a link that stores nothing.
  virtual std::unique_ptr<KRN_BitSet> FindAllLinked(ENG_Branch from) = 0;

  // ---- Deletion. See ENG_Deletion, which changes nothing until all links have been heard.

  // Whether this link by itself lets the base object's current record go.
  virtual bool CanDeleteRecord(ENG_BaseObject& /*object*/) { return true; }
  // These tell the deletion what it entails when records of a branch go.
  virtual void OnDeleteRecord(ENG_Deletion& /*deletion*/, ENG_Branch /*branch*/, RecID /*record*/) {
  }
  virtual void OnDeleteAllRecords(ENG_Deletion& /*deletion*/, ENG_Branch /*branch*/) {}

  // For the base object of a branch that is being dropped. The first raises what stands against
  // that. The second may destroy the link.
  virtual void CheckCanDrop() {}
  virtual void OnDropBaseObject(ENG_BaseObject& /*object*/) {}

  // ---- Schema

  // Whether it is part of its database's stored schema.
  bool IsToBeStored() const { return mDataBase && !mDoNotStore; }
  void SetDoNotStore() { mDoNotStore = true; }

  // Writes the link's item, adding it when there is none, and returns it; 0 for a link that is not
  // to be stored. The caller flushes the schema.
  RecID StoreSchema();
  // Sets up the link that an item describes, once the base objects are loaded. Null when the item
  // is of another type, or names no field. Raises AssertionNull for a branch on an unknown base
  // object, and CantReadDomain for a missing branch.
  static ENG_Link* Load(ENG_DataBase& database, ENG_SysItem& schema, RecID item);

  // The same for the structure stream of old formats. An unknown type raises CantReadDomain, and an
  // unknown field AssertionNull.
  void WriteStructure(KRN_FileStream& stream) const;
  static ENG_Link& Read(ENG_DataBase& database, KRN_FileStream& stream);

 protected:
  ENG_Link() = default;

  // Enters the database's list of links, until it is destroyed.
  void Register(ENG_DataBase& database);
  ENG_DataBase& GetLinkDataBase() const { return *mDataBase; }
  // StoreSchema and its reverse, each with a flush.
  void StoreChange();
  void DeleteLinkItem();

 private:
  // What a kind keeps beside its type and name. Reading it makes the link ready for use.
  virtual void StoreProperties(ENG_SysItem& /*schema*/, RecID /*item*/) const {}
  virtual void LoadProperties(ENG_SysItem& /*schema*/, RecID /*item*/) {}
  virtual void WriteProperties(KRN_FileStream& /*stream*/) const {}
  virtual void ReadProperties(KRN_FileStream& /*stream*/) {}

  ENG_DataBase* mDataBase = nullptr;  // null unless it is registered
  RecID mLinkItem = kNoRecord;
  bool mDoNotStore = false;
};

}  // namespace korrindel
