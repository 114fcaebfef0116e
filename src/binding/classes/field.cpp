// KField, the class above all typed field classes.

#include "api/field/field.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "api/api.h"
#include "binding/classes/classes.h"
#include "binding/classes/field_members.h"
#include "binding/classes/shared_members.h"
#include "fields/numeric/number_traits.h"
#include "kernel/text/number_text.h"

namespace korrindel {
namespace {

using Field = APX_Field;

// No number, date or time has a longer text.
constexpr size_t kMaxShortTextLength = 256;

Zelp_String FormatInto(Field& field, std::span<char> buffer) {
  return Zelp_BuildString({buffer.data(), field.GetString(buffer)});
}

// An integer's digits written straight into a String of just their length, in place of a text built
// to be copied, whose bytes the copy would read back, just written, as wider words.
Zelp_String FormatInteger(bool negative, uint64_t magnitude) {
  const size_t length = KRN_CountDigits(magnitude) + (negative ? 1 : 0);
  Zelp_String string = Zelp_BuildBlankString(length);
  if (!string) return string;
  char* const text = string->buffer + 1;
  if (negative) text[0] = '-';
  KRN_WriteDigits(magnitude, text + length);
  text[length] = '\0';
  return string;
}

// The text of a value of a type that shows an integer, empty for a NULL; nothing for another type.
std::optional<Zelp_String> FormatIntegerValue(KRN_BaseField& field) {
  // A table's number, though stored as one, shows no text.
  if (field.GetType() == KRN_FieldType::TablePtr) return std::nullopt;
  std::optional<Zelp_String> text;
  KRN_VisitNumberType(field.GetType(), [&]<class Number>(Number) {
    using Value = typename Number::Value;
    if constexpr (std::is_integral_v<Value>) {
      field.PrepareValue();
      if (field.ReadsAsNull()) {
        text = Zelp_BuildString({});
        return;
      }
      const Value value = Number::Load(field.GetValueBytes().data());
      const auto bits = static_cast<uint64_t>(value);
      const bool negative = std::is_signed_v<Value> && value < 0;
      text = FormatInteger(negative, negative ? 0 - bits : bits);
    }
  });
  return text;
}

Zelp_String FormatValue(Field& field) {
  if (KRN_BaseField* kernel = field.GetKernelField()) {
    if (std::optional<Zelp_String> text = FormatIntegerValue(*kernel)) return *std::move(text);
  }
  if (field.HasScalarText()) {
    const KRN_ShortText text = field.GetScalarText();
    return Zelp_BuildString(text.View());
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
