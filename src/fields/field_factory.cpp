/*
 * Turns a type code into a field object, either a new one or a mirror of an existing one. Each
 * class has a row of function pointers, which FindClass reaches through an array indexed by the
 * code. ObjectPtr has a row of its own that is filled at run time, so its class must be registered
 * before such a field is created or cloned. The schema and stream readers both build the blank
 * field through KRN_CreateField and then let it load its own details.
 */
#include "fields/field_factory.h"

#include <array>
#include <cstdint>

#include "fields/binary/binary_fields.h"
#include "fields/boolean/boolean_field.h"
#include "fields/numeric/date_time_fields.h"
#include "fields/numeric/pointer_fields.h"
#include "fields/picture/picture_field.h"
#include "fields/text/text_field.h"
#include "kernel/database/schema.h"
#include "kernel/volume/file_stream.h"

namespace korrindel {
namespace {

using enum KRN_FieldType;

template <class Field>
std::unique_ptr<KRN_BaseField> Make(std::string_view name) {
  return std::make_unique<Field>(name);
}

struct FieldClass {
  KRN_FieldType type;
  KRN_FieldMaker make;  // null for a class that needs more than a name
  KRN_MirrorMaker mirror;
  KRN_MirrorPlacer placer;
};

template <class Field>
constexpr FieldClass Class(KRN_FieldType type) {
  // The mirror functions cast the source to Field unchecked, so the type given here must be the
  // one that Field's constructor sets.
  return {type, Make<Field>, KRN_MakeMirror<Field>, KRN_PlaceMirror<Field>};
}

constexpr FieldClass kFieldClasses[] = {
    Class<BF_BOOL>(Boolean),
    Class<BF_BYTE>(Byte),
    Class<BF_SHORT>(Short),
    Class<BF_USHORT>(UShort),
    Class<BF_Medium>(Medium),
    Class<BF_UMedium>(UMedium),
    Class<BF_LONG>(Long),
    Class<BF_ULONG>(ULong),
    Class<BF_LLong>(LLong),
    Class<BF_ULLong>(ULLong),
    Class<BF_FLOAT>(Float),
    Class<BF_DOUBLE>(Double),
    Class<BF_DATE>(Date),
    Class<BF_TIME>(Time),
    Class<BF_DateTime>(DateTime),
    Class<BF_STRING>(String),
    Class<BF_VarChar>(VarChar),
    Class<BF_FixedBinary>(FixedBinary),
    Class<BF_VarBinary>(VarBinary),
    Class<BF_BLOB>(BLOB),
    Class<BF_TEXT>(Text),
    Class<BF_Picture>(Picture),
    Class<F_ID>(ID),
    {TablePtr, nullptr, KRN_MakeMirror<BF_TablePTR>, KRN_PlaceMirror<BF_TablePTR>},
};

// Stays outside the constexpr table because registration changes it. Until then creating an
// ObjectPtr field gives null and cloning one raises AssertionNull.
FieldClass gObjectPtrClass{ObjectPtr, nullptr, nullptr, nullptr};

// Built at compile time, with a slot for each value of a byte, so a lookup needs no range check.
// Codes without a row, such as Sound or Movie, stay null.
constexpr auto kClassOfCode = [] {
  std::array<const FieldClass*, 256> classes{};
  for (const FieldClass& entry : kFieldClasses) classes[static_cast<uint8_t>(entry.type)] = &entry;
  return classes;
}();

const FieldClass* FindClass(KRN_FieldType type) {
  return type == ObjectPtr ? &gObjectPtrClass : kClassOfCode[static_cast<uint8_t>(type)];
}

}  // namespace

void KRN_RegisterObjectPtrClass(KRN_FieldMaker maker, KRN_MirrorMaker mirror,
                                KRN_MirrorPlacer placer) {
  gObjectPtrClass.make = maker;
  gObjectPtrClass.mirror = mirror;
  gObjectPtrClass.placer = placer;
}

std::unique_ptr<KRN_BaseField> KRN_CreateField(std::string_view name, KRN_FieldType type) {
  const FieldClass* entry = FindClass(type);
  // Both tests are needed: an unknown code has no row, while TablePtr has one without a maker, so
  // it can be cloned but not created by name.
  return entry && entry->make ? entry->make(name) : nullptr;
}

// A field's type is the one that the constructor of its class gave it.
std::unique_ptr<KRN_BaseField> KRN_CloneField(KRN_BaseField& source) {
  const FieldClass* entry = FindClass(source.GetType());
  if (!entry || !entry->mirror) throw xKRN_Exception(KRN_Error::AssertionNull);
  return entry->mirror(source);
}

KRN_Placed<KRN_BaseField> KRN_CloneField(KRN_BaseField& source, std::pmr::memory_resource& memory) {
  const FieldClass* entry = FindClass(source.GetType());
  if (!entry || !entry->placer) throw xKRN_Exception(KRN_Error::AssertionNull);
  return entry->placer(source, memory);
}

std::unique_ptr<KRN_BaseField> KRN_CreateFieldFromSchema(KRN_Schema& schema, RecID item) {
  const auto code = static_cast<uint8_t>(schema.GetIntProperty(item, KRN_SchemaKind::FieldType));
  std::unique_ptr<KRN_BaseField> field = KRN_CreateField(
      schema.GetPropertyValue(item, KRN_SchemaKind::FieldName), KRN_FieldType{code});
  if (field) {
    // The ID goes in first, as LoadSchema is handed the schema but not the item.
    field->SetSchemaID(item);
    field->LoadSchema(schema);
  }
  return field;
}

std::unique_ptr<KRN_BaseField> KRN_ReadFieldFromStream(KRN_FileStream& stream) {
  // Read in a statement of its own because the name precedes the type in the stream, and C++
  // leaves the order in which arguments are evaluated open.
  const std::string name = stream.ReadName();
  std::unique_ptr<KRN_BaseField> field = KRN_CreateField(name, stream.ReadValue<KRN_FieldType>());
  if (!field) throw xKRN_CantReadDomain();
  field->ReadStructure(stream);
  return field;
}

}  // namespace korrindel
