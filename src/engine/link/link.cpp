/*
 * Does what links of different kinds have in common: entering the database's list, telling
 * branches apart, answering single questions about records, and storing and reading descriptions.
 * A description is the type and the name, followed by what the kind itself writes through its
 * virtual methods. On the way back, a Binary relation is made anew, while an ObjectPtr is looked
 * up among the links of its base object. mLinkItem ties a link to its schema item, and decides
 * whether storing adds an item or rewrites one.
 */
#include "engine/link/link.h"

#include <algorithm>
#include <utility>

#include "engine/data_base.h"
#include "engine/link/bin_relation.h"
#include "engine/schema/sys_item.h"
#include "kernel/base/error.h"
#include "kernel/volume/file_stream.h"

namespace korrindel {
namespace {

// An ObjectPtr is not made by its link's description: it came with the fields of its base object.
ENG_Link* FindObjectPtr(const ENG_BaseObject* holder, std::string_view name) {
  if (!holder) return nullptr;
  for (ENG_Link* link : holder->GetLinks()) {
    // A base object also lists the links that point at it, so one from elsewhere may bear the same
    // name. The field is the holder's own only if the first branch stands on it.
    const bool isOwnField = link->GetLinkType() == ENG_LinkType::ObjectPtr &&
                            link->GetBranchBaseObject(ENG_Branch::First) == holder;
    if (isOwnField && link->GetName() == name) return link;
  }
  return nullptr;
}

// The database gets the link only when describe(ENG_Link&) has succeeded.
template <class Describe>
ENG_Link& MakeBinRelation(ENG_DataBase& database, std::string_view name, Describe describe) {
  auto relation = std::make_unique<ENG_BinRelation>(database, name);
  describe(*relation);
  return database.AdoptLink(std::move(relation));
}

}  // namespace

ENG_Link::~ENG_Link() {
  if (mDataBase) mDataBase->UnregisterLink(*this);
}

void ENG_Link::Register(ENG_DataBase& database) {
  // mDataBase is set last. If the registration throws, the destructor does not try to undo it.
  database.RegisterLink(*this);
  mDataBase = &database;
}

// ---- Description

std::optional<ENG_Branch> ENG_Link::FindBranch(const ENG_BaseObject& object) const {
  for (const ENG_Branch branch : kBothBranches) {
    if (GetBranchBaseObject(branch) == &object) return branch;
  }
  return std::nullopt;
}

bool ENG_Link::Connects(const ENG_BaseObject& a, const ENG_BaseObject& b) const {
  // For a link from A to B, Connects(B, A) finds the second branch and then A opposite it, so it
  // is true. Connects(A, A) finds B opposite and is false.
  const std::optional<ENG_Branch> branch = FindBranch(a);
  return branch && GetBranchBaseObject(ENG_Opposite(*branch)) == &b;
}

bool ENG_Link::HasManySide() const {
  return std::ranges::any_of(kBothBranches, [this](ENG_Branch branch) {
    return GetBranchInfo(branch).relType != ENG_RelType::One;
  });
}

// ---- Records

std::unique_ptr<KRN_ArraySet> ENG_Link::FindLinked(ENG_Branch from, RecID record) {
  if (record == kNoRecord) return nullptr;
  auto partners = std::make_unique<KRN_ArraySet>();
  // The entries lie in a buffer of the search, which is destroyed at the end of this statement.
  // They must be taken over within it.
  partners->Append(PrepareSearch(from)->FindLinked(record));
  return partners;
}

uint32_t ENG_Link::CountLinked(ENG_Branch from, RecID record) {
  return static_cast<uint32_t>(PrepareSearch(from)->FindLinked(record).size());
}

std::unique_ptr<KRN_ArraySet> ENG_Link::GetLinkedArraySet() const {
  return GetLinkType() == ENG_LinkType::ObjectPtr ? nullptr : std::make_unique<KRN_ArraySet>();
}

// ---- Schema

RecID ENG_Link::StoreSchema() {
  if (!IsToBeStored()) return kNoRecord;
  ENG_SysItem& schema = *mDataBase->GetSysItem();
  // The first call adds an item, and later ones rewrite the same one.
  if (mLinkItem == kNoRecord) {
    mLinkItem = schema.AddItem(mDataBase->GetDataBaseRecord(), KRN_SchemaKind::Link);
  }
  schema.SetIntProperty(mLinkItem, KRN_SchemaKind::LinkType, static_cast<int32_t>(GetLinkType()));
  schema.SetProperty(mLinkItem, KRN_SchemaKind::LinkName, GetName());
  StoreProperties(schema, mLinkItem);
  return mLinkItem;
}

void ENG_Link::StoreChange() {
  if (StoreSchema() != kNoRecord) mDataBase->GetSysItem()->Flush();
}

void ENG_Link::DeleteLinkItem() {
  if (mLinkItem == kNoRecord) return;
  ENG_SysItem& schema = *mDataBase->GetSysItem();
  schema.DeleteItem(mLinkItem);
  // Without this, a later StoreSchema would write to the deleted item instead of adding a new one.
  mLinkItem = kNoRecord;
  schema.Flush();
}

ENG_Link* ENG_Link::Load(ENG_DataBase& database, ENG_SysItem& schema, RecID item) {
  const auto type =
      static_cast<ENG_LinkType>(schema.GetIntProperty(item, KRN_SchemaKind::LinkType));
  const std::string name = schema.GetPropertyValue(item, KRN_SchemaKind::LinkName);
  const auto describe = [&](ENG_Link& link) {
    // Remembering the item makes a later StoreSchema update it rather than add a second.
    link.mLinkItem = item;
    link.LoadProperties(schema, item);
  };
  if (type == ENG_LinkType::Binary) return &MakeBinRelation(database, name, describe);
  if (type != ENG_LinkType::ObjectPtr) return nullptr;

  const int32_t holderID = schema.GetIntProperty(item, KRN_SchemaKind::BaseObjectID);
  ENG_Link* link = FindObjectPtr(database.FindBaseObjectByID(holderID), name);
  if (link) describe(*link);
  return link;
}

void ENG_Link::WriteStructure(KRN_FileStream& stream) const {
  stream.WriteValue<ENG_LinkType>(GetLinkType());
  stream.WriteString(GetName());
  WriteProperties(stream);
}

ENG_Link& ENG_Link::Read(ENG_DataBase& database, KRN_FileStream& stream) {
  const auto type = stream.ReadValue<ENG_LinkType>();
  const std::string name = stream.ReadName();
  const auto describe = [&](ENG_Link& link) { link.ReadProperties(stream); };
  if (type == ENG_LinkType::Binary) return MakeBinRelation(database, name, describe);
  // Load can pass over an unknown type, but here no length tells where the next description
  // begins.
  if (type != ENG_LinkType::ObjectPtr) throw xKRN_CantReadDomain();

  // The holder's name is the first thing that an ObjectPtr writes after its own name. Reading it
  // here leaves the stream where ReadProperties goes on.
  ENG_Link* link = FindObjectPtr(database.FindBaseObject(stream.ReadName()), name);
  if (!link) throw xKRN_Exception(KRN_Error::AssertionNull);
  describe(*link);
  return *link;
}

}  // namespace korrindel
