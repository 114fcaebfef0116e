// CreateField, once for each type, with the parameters and the class of that type.

#include "api/base_object.h"

namespace korrindel {

template <class Field>
Field* APX_BaseObject::CreateTypedField(std::string_view name,
                                        const APX_FieldParameters& parameters) {
  return static_cast<Field*>(CreateField(name, Field::kType, parameters));
}

APX_Boolean* APX_BaseObject::CreateBooleanField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_Boolean>(name, {.methodText = method});
}

APX_Byte* APX_BaseObject::CreateByteField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_Byte>(name, {.methodText = method});
}

APX_Short* APX_BaseObject::CreateShortField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_Short>(name, {.methodText = method});
}

APX_UShort* APX_BaseObject::CreateUShortField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_UShort>(name, {.methodText = method});
}

APX_Medium* APX_BaseObject::CreateMediumField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_Medium>(name, {.methodText = method});
}

APX_UMedium* APX_BaseObject::CreateUMediumField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_UMedium>(name, {.methodText = method});
}

APX_Long* APX_BaseObject::CreateLongField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_Long>(name, {.methodText = method});
}

APX_ULong* APX_BaseObject::CreateULongField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_ULong>(name, {.methodText = method});
}

APX_LLong* APX_BaseObject::CreateLLongField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_LLong>(name, {.methodText = method});
}

APX_ULLong* APX_BaseObject::CreateULLongField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_ULLong>(name, {.methodText = method});
}

APX_Float* APX_BaseObject::CreateFloatField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_Float>(name, {.methodText = method});
}

APX_Double* APX_BaseObject::CreateDoubleField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_Double>(name, {.methodText = method});
}

APX_Date* APX_BaseObject::CreateDateField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_Date>(name, {.methodText = method});
}

APX_Time* APX_BaseObject::CreateTimeField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_Time>(name, {.methodText = method});
}

APX_DateTime* APX_BaseObject::CreateDateTimeField(std::string_view name, MethodText method) {
  return CreateTypedField<APX_DateTime>(name, {.methodText = method});
}

APX_String* APX_BaseObject::CreateStringField(std::string_view name, uint16_t maxLength,
                                              std::string_view language, MethodText method) {
  return CreateTypedField<APX_String>(
      name, {.size = maxLength, .language = &KRN_GetLanguage(language), .methodText = method});
}

APX_VarChar* APX_BaseObject::CreateVarCharField(std::string_view name, uint16_t maxLength,
                                                std::string_view language, MethodText method) {
  return CreateTypedField<APX_VarChar>(
      name, {.size = maxLength, .language = &KRN_GetLanguage(language), .methodText = method});
}

APX_FixedBinary* APX_BaseObject::CreateFixedBinaryField(std::string_view name, uint16_t maxLength,
                                                        MethodText method) {
  return CreateTypedField<APX_FixedBinary>(name, {.size = maxLength, .methodText = method});
}

APX_VarBinary* APX_BaseObject::CreateVarBinaryField(std::string_view name, uint16_t maxLength,
                                                    MethodText method) {
  return CreateTypedField<APX_VarBinary>(name, {.size = maxLength, .methodText = method});
}

APX_BLOB* APX_BaseObject::CreateBLOBField(std::string_view name, uint32_t segmentSize) {
  return CreateTypedField<APX_BLOB>(name, {.size = segmentSize});
}

APX_Text* APX_BaseObject::CreateTextField(std::string_view name, uint32_t segmentSize,
                                          std::string_view language, MethodText method) {
  return CreateTypedField<APX_Text>(
      name, {.size = segmentSize, .language = &KRN_GetLanguage(language), .methodText = method});
}

APX_Picture* APX_BaseObject::CreatePictureField(std::string_view name, uint32_t segmentSize) {
  return CreateTypedField<APX_Picture>(name, {.size = segmentSize});
}

APX_ObjectPtr* APX_BaseObject::CreateObjectPtrField(std::string_view name, APX_BaseObject* target,
                                                    ENG_DeletionControl control) {
  return CreateTypedField<APX_ObjectPtr>(name, {.target = target, .deletionControl = control});
}

}  // namespace korrindel
