/*
 * Saves a field's definition in the database's schema and in structure streams, and loads it from
 * both. StoreSchema creates the schema item on first use; until then StoreProperty and
 * DeleteSchema have nothing to write to or delete. Loading hands the formula to SetMethod with
 * both switches off, so it is neither written back nor compiled yet.
 */
#include "fields/base_field.h"
#include "fields/field_owner.h"
#include "kernel/database/database.h"
#include "kernel/database/schema.h"
#include "kernel/volume/file_stream.h"

namespace korrindel {
namespace {

// Older structure streams have the Method flag, but not the formula.
constexpr uint32_t kFirstFormatWithMethodText = 384;

}  // namespace

KRN_Schema* KRN_BaseField::GetSchema() const {
  return mTable ? GetDataBase()->GetSystemItem() : nullptr;
}

KRN_Schema* KRN_BaseField::GetSchemaWithItem() const {
  return GetSchemaID() == kNoRecord ? nullptr : GetSchema();
}

void KRN_BaseField::StoreProperty(KRN_SchemaKind kind, std::string_view text) {
  if (KRN_Schema* schema = GetSchemaWithItem()) {
    schema->SetProperty(GetSchemaID(), kind, text);
    schema->Flush();
  }
}

void KRN_BaseField::StoreProperty(KRN_SchemaKind kind, int32_t number) {
  StoreProperty(kind, KRN_FormatSigned(number));
}

void KRN_BaseField::LoadSchema(KRN_Schema& schema) {
  const RecID item = GetSchemaID();
  ReadFlagProperties(schema);
  if (schema.GetBoolProperty(item, KRN_SchemaKind::FieldMethod)) {
    SetMethod(schema.GetPropertyText(item, KRN_SchemaKind::FieldMethodText), false, false);
  }
  if (schema.GetBoolProperty(item, KRN_SchemaKind::FieldEncrypted)) {
    mDescription->ownKeyCheckText =
        schema.GetPropertyValue(item, KRN_SchemaKind::FieldEncryptedExample);
    UpdateLock();
  }
}

RecID KRN_BaseField::StoreSchema() {
  KRN_Schema* schema = GetSchema();
  if (!schema || !mOwner) throw xKRN_Exception(KRN_Error::AssertionNull);
  if (GetSchemaID() == kNoRecord) {
    // The new item hangs under the owner's, so the owner must have been given its own ID before.
    SetSchemaID(schema->AddItem(mOwner->GetSchemaID(), KRN_SchemaKind::Field));
  }
  const RecID item = GetSchemaID();
  if (!mDefersName) schema->SetProperty(item, KRN_SchemaKind::FieldName, mName);
  schema->SetIntProperty(item, KRN_SchemaKind::FieldType, static_cast<int32_t>(mType));
  WriteKeyProperties(*schema);
  // The full mask also writes the flags that are off, so a value left from earlier cannot turn
  // them on at the next load.
  WriteFlagProperties(*schema, ~KRN_FieldFlags::None);
  WriteMethodProperties(*schema);
  return item;
}

void KRN_BaseField::DeleteSchema() {
  if (KRN_Schema* schema = GetSchemaWithItem()) schema->DeleteItem(GetSchemaID());
  SetSchemaID(kNoRecord);
}

void KRN_BaseField::WriteStructure(KRN_FileStream& stream) const {
  stream.WriteString(mName);
  stream.WriteValue<KRN_FieldType>(mType);
  stream.WriteValue<KRN_FieldFlags>(GetFlags());
  // The string is written even when there is no text, because the reader expects one after each
  // Method flag.
  if (IsMethod()) stream.WriteString(GetMethodText().value_or(""));
}

// Starts at the flags: the caller must already have read the name and type.
void KRN_BaseField::ReadStructure(KRN_FileStream& stream) {
  mDescription->flags = stream.ReadValue<KRN_FieldFlags>();
  // A stream of version 383 holds no formula here, and reading one would swallow the bytes that
  // follow; from 384 on it is read.
  if (IsMethod() && KRN_LoadingFormatVersion >= kFirstFormatWithMethodText) {
    SetMethod(stream.ReadString(), false, false);
  }
}

}  // namespace korrindel
