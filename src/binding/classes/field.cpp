// KField, the class above all typed field classes.

#include "api/field/field.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "api/api.h"
#include "binding/classes/classes.h"
#include "binding/classes/field_members.h"
#include "binding/classes/shared_members.h"
#include "kernel/text/short_text.h"

namespace korrindel {
namespace {

using Field = APX_Field;

// No number, date or time has a longer text.
constexpr size_t kMaxShortTextLength = 256;

Zelp_String FormatInto(Field& field, std::span<char> buffer) {
  return Zelp_BuildString({buffer.data(), field.GetString(buffer)});
}

// A String of just the length of a number's, a date's or a time's text, which the kernel writes
// in place: a text built to be copied would have its bytes, just written, read back as wider words.
class StringWriter {
 public:
  char* Reserve(size_t length) {
    mString = Zelp_BuildBlankString(length);
    if (!mString) return nullptr;
    char* const text = mString->buffer + 1;
    text[length] = '\0';
    return text;
  }
  Zelp_String Take() { return std::move(mString); }

 private:
  Zelp_String mString;
};

Zelp_String FormatValue(Field& field) {
  if (KRN_BaseField* kernel = field.GetKernelField()) {
    StringWriter writer;
    if (kernel->WriteScalarText(writer)) return writer.Take();
  }
  const size_t valueSize = field.GetDataSize();
  if (valueSize <= kMaxShortTextLength) {
    // Left as it is: GetString writes the text and its terminator, and nothing reads further.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    std::array<char, kMaxShortTextLength + 1> buffer;
    return FormatInto(field, buffer);
  }
  const auto buffer = std::make_unique_for_overwrite<char[]>(valueSize + 1);
  return FormatInto(field, {buffer.get(), valueSize + 1});
}

Zelp_String GetString(HostObject* wrapper) {
  if (Zelp_ApiOf<APX_Text>(wrapper)) return Zelp_String(Text_GetValue(wrapper, 0));
  auto* field = Zelp_ApiOf<Field>(wrapper);
  return field ? FormatValue(*field) : nullptr;
}

void SetString(HostObject* wrapper, HostString* text) {
  if (Zelp_ApiOf<APX_Text>(wrapper)) {
    Text_SetValue(wrapper, 0, text);
  } else if (auto* field = Zelp_ApiOf<Field>(wrapper)) {
    field->SetString(UpToTerminator(Zelp_BytesOf(text)));
  }
}

std::string GetMethod(const Field& field) {
  if (!field.HasFlags(KRN_FieldFlags::Method)) throw xKRN_Exception(KRN_Error::FieldIsNotMethod);
  return field.GetMethod().value_or("");
}

template <KRN_FieldFlags kFlag, Zelp_Literal kName>
Zelp_PropertyDefinition FlagProperty() {
  return Zelp_FlagProperty<Field, kFlag, "Field", kJoined<"Is", kName>, kClear>(kName.characters);
}

std::span<const Zelp_PropertyDefinition> GetProperties() {
  static const Zelp_PropertyDefinition kProperties[] = {
      Zelp_NameProperty<Field, "Field">(),
      Zelp_Property("Type", "Integer",
                    Zelp_Getter<"Field_GetType", kClear, Field, &Field::GetType>()),
      FlagProperty<KRN_FieldFlags::Indexed, "Indexed">(),
      FlagProperty<KRN_FieldFlags::Unique, "Unique">(),
      FlagProperty<KRN_FieldFlags::Nullable, "Nullable">(),
      Zelp_Property("IsMethod", "Boolean",
                    Zelp_Accessor<"Field_GetIsMethod", kClear>(
                        [](Field& field) { return field.HasFlags(KRN_FieldFlags::Method); })),
      Zelp_Property("IsNull", "Boolean",
                    Zelp_Getter<"Field_GetIsNull", kKeep, Field, &Field::IsNull>()),
      Zelp_Property("BaseObject", "KBaseObject",
                    Zelp_Getter<"Field_GetBaseObject", kKeep, Field, &Field::GetOwner>()),
      Zelp_EncryptedProperty<Field, "Field", kKeep>(),
      Zelp_Property("RecID", "Integer",
                    Zelp_Getter<"Field_GetRecID", kKeep, Field, &Field::GetRecID>()),
  };
  return kProperties;
}

std::span<const Zelp_MethodDefinition> GetMethods() {
  static const Zelp_MethodDefinition kMethods[] = {
      Zelp_Method<"Field_SetMethod", kClear>(
          "SetMethod(inText as String)",
          [](Field& field, std::string_view formula) { field.SetMethod(formula); }),
      Zelp_Method<"Field_GetMethod", kClear>("GetMethod as String",
                                             [](Field& field) { return GetMethod(field); }),
      Zelp_Forward<"Field_SetBlank", Field, &Field::SetBlank>("SetBlank"),
      Zelp_Method<"Field_GetString", kClear>(
          "GetString as String", [](Zelp_Self self) { return GetString(self.wrapper); }),
      Zelp_Method<"Field_SetString", kClear>(
          "SetString(inStr as string)",
          [](Zelp_Self self, HostString* text) { SetString(self.wrapper, text); }),
      Zelp_SetEncryptionMethod<Field, "Field">(),
      Zelp_ChangeEncryptionMethod<Field, "Field">(),
  };
  return kMethods;
}

// A field that is stored is not destroyed: the wrapper only lets go of it.
void DiscardOldField(HostObject* wrapper) {
  if (auto* field = Zelp_ApiOf<Field>(wrapper)) field->GetOwner()->DiscardField(*field);
  Zelp_Unlink<Field>(wrapper);
}

}  // namespace

KRN_FieldFlags Zelp_HostFieldFlags(int32_t hostFlags) {
  using enum KRN_FieldFlags;
  static constexpr std::pair<int32_t, KRN_FieldFlags> kBits[] = {
      {1, Indexed}, {2, Unique}, {4, Nullable}, {8, IndexByWords}, {16, Compressed}};
  KRN_FieldFlags flags = None;
  for (const auto& [bit, flag] : kBits) {
    if (hostFlags & bit) flags = flags | flag;
  }
  return flags;
}

APX_BaseObject& Zelp_PrepareDeclaration(Zelp_Self self, std::string_view name,
                                        Zelp_OldField oldField) {
  APX_BaseObject* table = APX_CurrentBaseObject;
  if (!table) throw xKRN_FieldError();
  if (oldField == Zelp_OldField::Discard) DiscardOldField(self.wrapper);
  if (table->FindField(name)) throw xKRN_FieldError(KRN_Error::FieldNameNotUnique);
  return *table;
}

Zelp_ClassDefinition Zelp_DescribeField() {
  Zelp_ClassDefinition definition = Zelp_Class("KField", nullptr, GetProperties(), GetMethods());
  definition.destructor =
      Zelp_Glue<"Field_Destructor", kClear>([](Field& field) { Zelp_ForgetWrapper(field); });
  return definition;
}

}  // namespace korrindel
