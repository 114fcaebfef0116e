// KString, KVarChar, KFixedBinary and KVarBinary: the classes with a maximum length. The API cuts
// a value that is too long.

#include "api/field/string_fields.h"

#include <utility>

#include "binding/classes/classes.h"
#include "binding/classes/field_members.h"

namespace korrindel {
namespace {

// A length that lost its high bits would cut every stored value.
template <class Field, Zelp_Literal kType, Zelp_Literal kName>
Zelp_PropertyDefinition MaxLengthProperty() {
  return Zelp_Property(
      "MaxLength", "Integer", Zelp_Accessor<kJoined<kType, "_Get", kName>, kKeep>([](Field& field) {
        return field.GetMaxLength();
      }),
      Zelp_Accessor<kJoined<kType, "_Set", kName>, kClear>([](Field& field, int32_t length) {
        if (!std::in_range<uint16_t>(length)) throw xKRN_Exception(KRN_Error::InvalidFieldLength);
        const Zelp_DataBaseHold hold(field.GetOwner()->GetDataBase());
        field.SetMaxLength(static_cast<uint16_t>(length));
      }));
}

template <class Field, Zelp_Literal kType, Zelp_OldField kOldField, class... Methods>
std::span<const Zelp_MethodDefinition> GetTextMethods(Methods... furtherMethods) {
  constexpr auto kStart = kJoined<"K", kType, "(inName as String, inMaxLength as integer, ">;
  static const Zelp_MethodDefinition kMethods[] = {
      Zelp_SizedConstructor<Field, kType, uint16_t, "inMaxLength", kOldField>(),
      Zelp_Method<kJoined<kType, "_Ctor2">, kKeep>(
          kJoined<kStart, "inLanguage as String)">.characters,
          [](Zelp_Self self, std::string_view name, uint16_t maxLength, std::string_view language) {
            Zelp_DeclareField<Field, kOldField>(self, name, maxLength, language);
          }),
      Zelp_Method<kJoined<kType, "_Ctor22">, kKeep>(
          kJoined<kStart, "inLanguage as String, inFlags as integer)">.characters,
          [](Zelp_Self self, std::string_view name, uint16_t maxLength, std::string_view language,
             int32_t flags) {
            Zelp_DeclareField<Field, kOldField>(self, name, maxLength, language,
                                                Zelp_HostFieldFlags(flags));
          }),
      furtherMethods...};
  return kMethods;
}

Zelp_String ReadRawData(APX_String& field) {
  return Zelp_FillString(field.GetMaxLength(),
                         [&](MutableByteSpan buffer) { return field.ReadRawData(buffer); });
}

Zelp_ClassDefinition DescribeString() {
  static const Zelp_PropertyDefinition kProperties[] = {
      MaxLengthProperty<APX_String, "String", "Length">(),
      Zelp_LanguageProperty<APX_String, "String", kClear>(),
      Zelp_FlagProperty<APX_String, KRN_FieldFlags::IndexByWords, "String", "ByWords", kKeep>(
          "IndexByWords"),
      Zelp_Property("Value", "String",
                    Zelp_Accessor<"String_GetValue", kKeep>([](APX_String& field) {
                      return field.IsBound() ? Zelp_BuildString(field.GetValue()) : nullptr;
                    }),
                    Zelp_Accessor<"String_SetValue", kKeep>(
                        [](APX_String& field, ByteSpan text) { field.SetValue(AsText(text)); })),
  };
  const auto methods = GetTextMethods<APX_String, "String", Zelp_OldField::Leave>(
      Zelp_Method<"String_ReadRawData", kKeep>(
          "ReadRawData as String", [](APX_String& field) { return ReadRawData(field); }),
      Zelp_Method<"String_WriteRawData", kKeep>(
          "WriteRawData(inData as String)",
          [](APX_String& field, ByteSpan data) { field.WriteRawData(data); }));
  return Zelp_Class("KString", "KField", kProperties, methods);
}

// A host may run KString's constructor on a KVarChar first.
Zelp_ClassDefinition DescribeVarChar() {
  return Zelp_Class("KVarChar", "KString", {},
                    GetTextMethods<APX_VarChar, "VarChar", Zelp_OldField::Discard>());
}

template <class Field, Zelp_Literal kType>
Zelp_ClassDefinition DescribeBinary() {
  constexpr auto kGet = [](Field& field) { return field.GetValue(); };
  constexpr auto kSet = [](Field& field, ByteSpan data) { field.SetValue(data); };
  static const Zelp_PropertyDefinition kProperties[] = {
      MaxLengthProperty<Field, kType, "MaxLength">(),
      Zelp_Property("Value", "String", Zelp_Accessor<kJoined<kType, "_GetValue">, kKeep>(kGet),
                    Zelp_Accessor<kJoined<kType, "_SetValue">, kKeep>(kSet)),
  };
  static const Zelp_MethodDefinition kMethods[] = {
      Zelp_SizedConstructor<Field, kType, uint16_t, "inMaxLength">(),
      Zelp_Method<kJoined<kType, "_GetString">, kKeep>("GetString as String", kGet),
      Zelp_Method<kJoined<kType, "_SetString">, kKeep>("SetString(inStr as string)", kSet),
  };
  return Zelp_Class(kJoined<"K", kType>.characters, "KField", kProperties, kMethods);
}

}  // namespace

std::array<Zelp_ClassDefinition, 4> Zelp_DescribeStringFields() {
  return {DescribeString(), DescribeVarChar(), DescribeBinary<APX_FixedBinary, "FixedBinary">(),
          DescribeBinary<APX_VarBinary, "VarBinary">()};
}

}  // namespace korrindel
