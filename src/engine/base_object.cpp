/*
 * Builds, renames and tears down base objects, and keeps the tree of parents and children together
 * with the chain of tables each object holds. Construction copies the parent's tables from the
 * root down, appends the own table and then enters the object in the parent's list; destruction
 * takes the tables down before leaving that list. A persistent object is handed to the database,
 * while a temporary one belongs to the caller and is only noted in mTemporaries. Throughout, the
 * own table is the last in mTables, and lookups by position in descendants rely on it.
 */
#include "engine/base_object.h"

#include <utility>

#include "engine/data_base.h"
#include "engine/object_table.h"
#include "engine/schema/sys_item.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/schema.h"

namespace korrindel {
namespace {

// Only an absent name gets the default, such as "Object 12" or, for a temporary object, "Object
// -3"; an empty name is kept.
std::string NameOrDefault(std::optional<std::string_view> name, int32_t id) {
  return name ? std::string(*name) : "Object " + std::to_string(id);
}

}  // namespace

// ---- Life and identity

ENG_BaseObject& ENG_BaseObject::Create(ENG_DataBase& database, std::optional<std::string_view> name,
                                       ENG_BaseObject* parent, ENG_InheritanceType type) {
  // Checked here because the constructor and AddChild do not check the type.
  if (parent) parent->CheckChildType(type);
  const int32_t id = database.NextBaseObjectID();
  return MakePersistent(database, {NameOrDefault(name, id), id, parent, type});
}

std::unique_ptr<ENG_BaseObject> ENG_BaseObject::CreateTemporary(
    ENG_DataBase& database, std::optional<std::string_view> name) {
  database.RequireOpen();
  const int32_t id = database.NextTemporaryBaseObjectID();
  auto object = std::make_unique<ENG_BaseObject>(
      Passkey(), database, ENG_BaseObjectIdentity{NameOrDefault(name, id), id});
  // Noted before the tables open: if opening throws, the destructor takes the entry out again and
  // deletes the files.
  database.mTemporaries.push_back(object.get());
  object->OpenTables();
  return object;
}

ENG_BaseObject& ENG_BaseObject::MakePersistent(ENG_DataBase& database,
                                               ENG_BaseObjectIdentity identity) {
  return database.AdoptBaseObject(
      std::make_unique<ENG_BaseObject>(Passkey(), database, std::move(identity)));
}

ENG_BaseObject::ENG_BaseObject(Passkey /*key*/, ENG_DataBase& database,
                               ENG_BaseObjectIdentity identity)
    : mDataBase(database),
      mParent(identity.parent),
      mName(KRN_KeptPropertyText(identity.name)),
      mOwnKeyCheckText(std::move(identity.ownKeyCheckText)),
      mID(identity.id),
      mInheritanceType(identity.inheritanceType),
      mAbstract(identity.abstract) {
  InheritDatabaseKeys();
  if (mParent) CloneParentTables();
  CreateTable();
  ListFields();
  // Last, because a constructor that throws runs no destructor, and the parent would keep a
  // pointer to a dead child.
  if (mParent) mParent->AddChild(*this);
}

ENG_BaseObject::~ENG_BaseObject() {
  DestroyTables();
  if (mParent) mParent->RemoveChild(*this);
}

// Afterwards the base object no longer refers to its database.
void ENG_BaseObject::DestroyTables() {
  // A repeated call finds no tables and so leaves mDataBase alone, which may be gone by then.
  if (IsTemporary() && !mTables.empty()) {
    std::erase(mDataBase.mTemporaries, this);
    const KRN_ScopeExit quietly([this] { DeleteFiles(); });
  }
  // Tables go from the back, so none outlives the one before it, which it was given as its
  // predecessor.
  mFields.Clear();
  while (!mTables.empty()) mTables.pop_back();
}

void ENG_BaseObject::DeleteFiles() {
  GetTable().Close();
  GetTable().DeleteFiles();
}

void ENG_BaseObject::CheckCanDrop() {
  if (IsSystem() || !mChildren.empty()) throw xKRN_Exception(KRN_Error::AssertionFail);
  RequireKey();
  CheckLinksCanDrop();
}

// The schema stops naming the table on the disk before its files go, so that a kill in between
// leaves files that no table names, never a table without its files. What is still unstored goes
// to the disk first: a full disk then fails the drop before it has changed anything.
void ENG_BaseObject::Drop() {
  if (IsReadOnly()) return;
  CheckCanDrop();
  if (GetRecordCount() != 0) ApplyDeletionToAll(/*dropping=*/true);
  DropLinks();
  // The caller still owns a temporary object, so it is not destroyed here.
  if (IsTemporary()) return DeleteFiles();

  mDataBase.Flush();
  ENG_SysItem& schema = GetSchema();
  schema.DeleteItem(mSchemaID);
  // Runs on every way out from here, also when Flush or DeleteFiles throws. The object is gone
  // afterwards, so nothing may use its members.
  const KRN_ScopeExit destroy([this] { mDataBase.DestroyBaseObject(*this); });
  schema.Flush();
  DeleteFiles();
}

bool ENG_BaseObject::IsReadOnly() const { return mDataBase.IsReadOnly() && !IsTemporary(); }

void ENG_BaseObject::SetName(std::string_view name) {
  name = KRN_KeptPropertyText(name);
  if (name == mName || IsReadOnly()) return;
  const ENG_BaseObject* holder = IsTemporary() ? nullptr : mDataBase.FindBaseObject(name);
  if (holder && holder != this) throw xENG_BaseObjectError();
  mName = name;
  if (mSchemaID != kNoRecord) StoreName();
}

// ---- The chain

void ENG_BaseObject::SetAbstract(bool abstract) {
  if (IsReadOnly()) return;
  mAbstract = abstract;
  GetSchema().SetIntProperty(mSchemaID, KRN_SchemaKind::BaseObjectAbstract, abstract);
}

void ENG_BaseObject::CheckChildType(ENG_InheritanceType type) const {
  if (mChildrenMode != ENG_InheritanceType::None && type != mChildrenMode) {
    throw xENG_WrongChildType();
  }
}

void ENG_BaseObject::AddChild(ENG_BaseObject& child) {
  using enum ENG_InheritanceType;
  mChildren.push_back(&child);
  const ENG_InheritanceType type = child.mInheritanceType;
  // A child of type None leaves the mode as it is. After children None and Part the mode is Part,
  // and a further None is refused.
  if (type == Whole || type == Part) mChildrenMode = type;
}

void ENG_BaseObject::RemoveChild(const ENG_BaseObject& child) {
  std::erase(mChildren, &child);
  // The mode falls back only with the last child: if the Part child leaves and a None child stays,
  // it remains Part.
  if (mChildren.empty()) mChildrenMode = ENG_InheritanceType::None;
}

void ENG_BaseObject::CloneParentTables() {
  ENG_ObjectTable* previous = nullptr;
  for (const auto& source : mParent->mTables) {
    previous =
        mTables.emplace_back(std::make_unique<ENG_ObjectTable>(*this, previous, *source)).get();
  }
}

void ENG_BaseObject::CreateTable() {
  // With a parent, GetTable() is still the last copy here, since the argument is evaluated before
  // the new table is appended.
  mTables.push_back(std::make_unique<ENG_ObjectTable>(*this, mParent ? &GetTable() : nullptr));
}

std::vector<ENG_BaseObject*> ENG_BaseObject::GetFamily() {
  std::vector<ENG_BaseObject*> family{this};
  // The list grows while it is walked, so the size is read anew each time; this gives parents
  // before children.
  for (size_t i = 0; i < family.size(); ++i) {
    const std::vector<ENG_BaseObject*>& children = family[i]->mChildren;
    family.insert(family.end(), children.begin(), children.end());
  }
  return family;
}

std::vector<ENG_ObjectTable*> ENG_BaseObject::GetTableCopies() {
  std::vector<ENG_ObjectTable*> copies;
  for (const ENG_BaseObject* member : GetFamily()) {
    // A descendant's chain starts with the same tables in the same order. If this object has 2
    // tables, its own is at index 1, and so is the copy in a child with 3.
    if (member != this) copies.push_back(member->mTables[mTables.size() - 1].get());
  }
  return copies;
}

void ENG_BaseObject::ForEachTable(void (KRN_Table::*operation)(), bool includeOwn) {
  for (const auto& table : mTables) {
    if (includeOwn || !table->IsOwnTable()) (*table.*operation)();
  }
}

void ENG_BaseObject::OpenTables() { ForEachTable(&KRN_Table::Init); }

void ENG_BaseObject::ReopenTables() { ForEachTable(&KRN_Table::Reopen); }

}  // namespace korrindel
