#include <utility>

#include "engine/base_object.h"
#include "engine/data_base.h"
#include "engine/link/link.h"
#include "engine/object_table.h"
#include "engine/schema/sys_item.h"
#include "fields/field_factory.h"

namespace korrindel {
namespace {

using Kind = KRN_SchemaKind;

}  // namespace

ENG_SysItem& ENG_BaseObject::GetSchema() const { return *mDataBase.GetSysItem(); }

RecID ENG_BaseObject::StoreSchema() {
  if (IsTemporary() || IsSystem() || IsReadOnly()) return mSchemaID;
  ENG_SysItem& schema = GetSchema();
  if (mSchemaID == kNoRecord)
    mSchemaID = schema.AddItem(mDataBase.GetDataBaseRecord(), Kind::BaseObject);

  schema.SetProperty(mSchemaID, Kind::BaseObjectName, mName);
  schema.SetIntProperty(mSchemaID, Kind::BaseObjectID, mID);
  StoreKeyProperties();
  schema.SetProperty(mSchemaID, Kind::BaseObjectParent, GetParentName());
  schema.SetIntProperty(mSchemaID, Kind::BaseObjectInheritanceType,
                        static_cast<int32_t>(mInheritanceType));
  schema.SetIntProperty(mSchemaID, Kind::BaseObjectAbstract, mAbstract);
  for (KRN_BaseField* field : GetTable().GetUserFields()) field->StoreSchema();
  return mSchemaID;
}

// Children and binary links refer to a base object by its name.
void ENG_BaseObject::StoreName() {
  ENG_SysItem& schema = GetSchema();
  schema.SetProperty(mSchemaID, Kind::BaseObjectName, mName);
  for (const ENG_BaseObject* child : mChildren) {
    schema.SetProperty(child->mSchemaID, Kind::BaseObjectParent, mName);
  }
  for (ENG_Link* link : mLinks) {
    if (link->IsToBeStored()) link->StoreSchema();
  }
  schema.Flush();
}

ENG_BaseObject& ENG_BaseObject::Load(ENG_SysItem& schema, RecID item, ENG_BaseObject* parent) {
  const auto type =
      static_cast<uint8_t>(schema.GetIntProperty(item, Kind::BaseObjectInheritanceType));
  ENG_BaseObjectIdentity identity{
      .name = schema.GetPropertyValue(item, Kind::BaseObjectName),
      .id = schema.GetIntProperty(item, Kind::BaseObjectID),
      .parent = parent,
      .inheritanceType = ENG_InheritanceType{type},
      .abstract = schema.GetBoolProperty(item, Kind::BaseObjectAbstract)};
  if (schema.GetBoolProperty(item, Kind::BaseObjectEncrypted)) {
    identity.ownKeyCheckText = schema.GetPropertyValue(item, Kind::BaseObjectEncryptedExample);
  }
  // Item numbers are reused, so a child of type None may now follow a sibling that was made later.
  if (parent && identity.inheritanceType != ENG_InheritanceType::None) {
    parent->CheckChildType(identity.inheritanceType);
  }

  ENG_BaseObject& object = MakeStored(schema.GetDataBase(), std::move(identity));
  object.mSchemaID = item;
  object.LoadFields(schema);
  return object;
}

ENG_BaseObject& ENG_BaseObject::MakeStored(ENG_DataBase& database,
                                           ENG_BaseObjectIdentity identity) {
  if (identity.id < 0 || identity.id >= kSysItemID) throw xKRN_CantReadDomain();
  return MakePersistent(database, std::move(identity));
}

// Opening the tables compiles the formulas, which may name fields that come after them.
//
// A field is added with an item of its own, which is stored before the files of any field behind
// it move up, gets every property but its name before its files are made, and its name last.
//
// So a process killed before the item had its type leaves an item without one. It goes unless the
// database is read-only; where it stands before other fields, those take back their files from the
// numbers that they were moving to, which only an open that recovers may do. An item with a type
// and without a name is a field that was being dropped (DeleteField) or added: the open that
// recovers drops it before any file is opened, and one that does not recover refuses the database,
// as the files of the fields behind it may have moved.
void ENG_BaseObject::LoadFields(ENG_SysItem& schema) {
  const std::vector<RecID> items = schema.FindItems(mSchemaID, Kind::Field);
  const bool recovers = mDataBase.MustRecover();
  RecID untyped = kNoRecord;
  KRN_BaseField* unnamed = nullptr;
  for (const RecID item : items) {
    std::unique_ptr<KRN_BaseField> field = KRN_CreateFieldFromSchema(schema, item);
    const bool named = schema.FindProperty(item, Kind::FieldName) != kNoRecord;
    const bool typed = schema.FindProperty(item, Kind::FieldType) != kNoRecord;
    const bool movedUp = untyped != kNoRecord;
    // Without it, every field behind it would read the files of its neighbour.
    if (!field && (typed || movedUp || (item != items.back() && !recovers)))
      throw xKRN_CantReadDomain();
    if (!field) {
      untyped = item;
      continue;
    }
    if (!named && (unnamed || movedUp || !recovers)) throw xKRN_CantReadDomain();
    KRN_BaseField& added = GetTable().AddField(std::move(field), /*compile=*/false);
    if (movedUp) added.TakeBackFiles(added.GetFieldNumber() + 1);
    if (!named) unnamed = &added;
  }
  if (untyped != kNoRecord && !IsReadOnly()) schema.DeleteItem(untyped);
  if (unnamed) FinishDrop(*unnamed);
  OpenTables();
}

}  // namespace korrindel
