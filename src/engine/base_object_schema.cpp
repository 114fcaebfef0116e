#include <utility>

#include "engine/base_object.h"
#include "engine/data_base.h"
#include "engine/link/link.h"
#include "engine/object_table.h"
#include "engine/schema/sys_item.h"
#include "fields/field_factory.h"
#include "kernel/volume/file_stream.h"

namespace korrindel {
namespace {

using Kind = KRN_SchemaKind;

constexpr uint32_t kDeepestNesting = 100;

std::string_view NameOf(const ENG_BaseObject* object) { return object ? object->GetName() : ""; }

}  // namespace

ENG_SysItem& ENG_BaseObject::GetSchema() const { return *mDataBase.GetSysItem(); }

// ---- The system tables

RecID ENG_BaseObject::StoreSchema() {
  if (IsTemporary() || IsSystem() || IsReadOnly()) return mSchemaID;
  ENG_SysItem& schema = GetSchema();
  if (mSchemaID == kNoRecord)
    mSchemaID = schema.AddItem(mDataBase.GetDataBaseRecord(), Kind::BaseObject);

  schema.SetProperty(mSchemaID, Kind::BaseObjectName, mName);
  schema.SetIntProperty(mSchemaID, Kind::BaseObjectID, mID);
  StoreKeyProperties();
  schema.SetProperty(mSchemaID, Kind::BaseObjectParent, NameOf(mParent));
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
void ENG_BaseObject::LoadFields(ENG_SysItem& schema) {
  for (const RecID item : schema.FindItems(mSchemaID, Kind::Field)) {
    std::unique_ptr<KRN_BaseField> field = KRN_CreateFieldFromSchema(schema, item);
    // Without it, every field behind it would read the files of its neighbour.
    if (!field) throw xKRN_CantReadDomain();
    GetTable().AddField(std::move(field), /*compile=*/false);
  }
  OpenTables();
}

// ---- The stream of old formats

ENG_BaseObject& ENG_BaseObject::ReadNested(ENG_DataBase& database, KRN_FileStream& stream,
                                           uint32_t depth) {
  if (depth > kDeepestNesting) throw xKRN_CantReadDomain();
  ENG_BaseObjectIdentity identity{
      .name = stream.ReadName(),
      .id = stream.ReadValue<int32_t>(),
      .parent = database.FindBaseObject(stream.ReadName()),
      .inheritanceType = ENG_InheritanceType{static_cast<uint8_t>(stream.ReadValue<uint16_t>())},
      .abstract = stream.ReadValue<uint16_t>() != 0};
  if (identity.parent) identity.parent->CheckChildType(identity.inheritanceType);

  ENG_BaseObject& object = MakeStored(database, std::move(identity));
  for (auto fields = stream.ReadValue<uint32_t>(); fields > 0; --fields) {
    object.GetTable().AddField(KRN_ReadFieldFromStream(stream), /*compile=*/false);
  }
  object.OpenTables();
  for (auto children = stream.ReadValue<uint32_t>(); children > 0; --children) {
    ReadNested(database, stream, depth + 1);
  }
  return object;
}

void ENG_BaseObject::WriteStructure(KRN_FileStream& stream) const {
  stream.WriteString(mName);
  stream.WriteValue<int32_t>(mID);
  stream.WriteString(NameOf(mParent));
  stream.WriteValue<uint16_t>(static_cast<uint16_t>(mInheritanceType));
  stream.WriteValue<uint16_t>(mAbstract);

  const std::span<KRN_BaseField* const> fields = GetTable().GetUserFields();
  stream.WriteValue<uint32_t>(static_cast<uint32_t>(fields.size()));
  for (const KRN_BaseField* field : fields) field->WriteStructure(stream);
  stream.WriteValue<uint32_t>(static_cast<uint32_t>(mChildren.size()));
  for (const ENG_BaseObject* child : mChildren) child->WriteStructure(stream);
}

}  // namespace korrindel
