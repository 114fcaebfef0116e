#include "fields/field_factory.h"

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
  KRN_FieldMaker make;
};

constexpr FieldClass kFieldClasses[] = {
    {Boolean, Make<BF_BOOL>},
    {Byte, Make<BF_BYTE>},
    {Short, Make<BF_SHORT>},
    {UShort, Make<BF_USHORT>},
    {Medium, Make<BF_Medium>},
    {UMedium, Make<BF_UMedium>},
    {Long, Make<BF_LONG>},
    {ULong, Make<BF_ULONG>},
    {LLong, Make<BF_LLong>},
    {ULLong, Make<BF_ULLong>},
    {Float, Make<BF_FLOAT>},
    {Double, Make<BF_DOUBLE>},
    {Date, Make<BF_DATE>},
    {Time, Make<BF_TIME>},
    {DateTime, Make<BF_DateTime>},
    {String, Make<BF_STRING>},
    {VarChar, Make<BF_VarChar>},
    {FixedBinary, Make<BF_FixedBinary>},
    {VarBinary, Make<BF_VarBinary>},
    {BLOB, Make<BF_BLOB>},
    {Text, Make<BF_TEXT>},
    {Picture, Make<BF_Picture>},
    {ID, Make<F_ID>},
};

KRN_FieldMaker gObjectPtrMaker = nullptr;

}  // namespace

void KRN_RegisterObjectPtrClass(KRN_FieldMaker maker) { gObjectPtrMaker = maker; }

std::unique_ptr<KRN_BaseField> KRN_CreateField(std::string_view name, KRN_FieldType type) {
  for (const FieldClass& entry : kFieldClasses) {
    if (entry.type == type) return entry.make(name);
  }
  return type == ObjectPtr && gObjectPtrMaker ? gObjectPtrMaker(name) : nullptr;
}

std::unique_ptr<KRN_BaseField> KRN_CloneField(KRN_BaseField& source) {
  std::unique_ptr<KRN_BaseField> mirror = source.GetType() == TablePtr
                                              ? std::make_unique<BF_TablePTR>("", nullptr)
                                              : KRN_CreateField("", source.GetType());
  if (!mirror) throw xKRN_Exception(KRN_Error::AssertionNull);
  mirror->ShareDefinition(source);
  return mirror;
}

std::unique_ptr<KRN_BaseField> KRN_CreateFieldFromSchema(KRN_Schema& schema, RecID item) {
  const auto code = static_cast<uint8_t>(schema.GetIntProperty(item, KRN_SchemaKind::FieldType));
  std::unique_ptr<KRN_BaseField> field = KRN_CreateField(
      schema.GetPropertyValue(item, KRN_SchemaKind::FieldName), KRN_FieldType{code});
  if (field) {
    field->SetSchemaID(item);
    field->LoadSchema(schema);
  }
  return field;
}

std::unique_ptr<KRN_BaseField> KRN_ReadFieldFromStream(KRN_FileStream& stream) {
  const std::string name = stream.ReadName();
  std::unique_ptr<KRN_BaseField> field = KRN_CreateField(name, stream.ReadValue<KRN_FieldType>());
  if (!field) throw xKRN_CantReadDomain();
  field->ReadStructure(stream);
  return field;
}

}  // namespace korrindel
