// What the field classes have in common. `kType` is the name of a class without its K.

#pragma once

#include <cstdint>
#include <string_view>

#include "api/base_object.h"
#include "binding/glue/records.h"

namespace korrindel {

// The flags of the constructors: 1 indexed, 2 unique, 4 nullable, 8 by words, 16 compressed.
KRN_FieldFlags Zelp_HostFieldFlags(int32_t hostFlags);

// What a constructor does with a declared field that its wrapper already stands for.
enum class Zelp_OldField { Leave, Discard };

// The current table, in which the name must be free. Raises FieldError without one, and
// FieldNameNotUnique.
APX_BaseObject& Zelp_PrepareDeclaration(Zelp_Self self, std::string_view name,
                                        Zelp_OldField oldField);

// The work of every constructor. The arguments follow the name in the API's constructor.
template <class Field, Zelp_OldField kOldField = Zelp_OldField::Leave, class... Arguments>
Field& Zelp_DeclareField(Zelp_Self self, std::string_view name, Arguments... arguments) {
  auto& field = Zelp_PrepareDeclaration(self, name, kOldField).Declare<Field>(name, arguments...);
  Zelp_Link(self.wrapper, field);
  return field;
}

// The two constructors of the types that need only a name.
template <class Field, Zelp_Literal kType>
Zelp_MethodDefinition Zelp_PlainConstructor() {
  return Zelp_Method<kJoined<kType, "_Ctor">, kKeep>(
      kJoined<"K", kType, "(inName as String)">.characters,
      [](Zelp_Self self, std::string_view name) { Zelp_DeclareField<Field>(self, name); });
}

template <class Field, Zelp_Literal kType>
Zelp_MethodDefinition Zelp_FlagsConstructor() {
  return Zelp_Method<kJoined<kType, "_Ctor2">, kKeep>(
      kJoined<"K", kType, "(inName as String, inFlags as integer)">.characters,
      [](Zelp_Self self, std::string_view name, int32_t flags) {
        Zelp_DeclareField<Field>(self, name, Zelp_HostFieldFlags(flags));
      });
}

// The constructor of the types that need a maximum length or a segment size. `kSize` names that
// parameter, and `Size` says how many of its bits count.
template <class Field, Zelp_Literal kType, class Size, Zelp_Literal kSize,
          Zelp_OldField kOldField = Zelp_OldField::Leave>
Zelp_MethodDefinition Zelp_SizedConstructor() {
  return Zelp_Method<kJoined<kType, "_Ctor">, kKeep>(
      kJoined<"K", kType, "(inName as String, ", kSize, " as integer)">.characters,
      [](Zelp_Self self, std::string_view name, Size size) {
        Zelp_DeclareField<Field, kOldField>(self, name, size);
      });
}

// A flag as a property. Its setter always clears the last error.
template <class Field, KRN_FieldFlags kFlag, Zelp_Literal kType, Zelp_Literal kFlagName,
          Zelp_OldError kGetterOldError>
Zelp_PropertyDefinition Zelp_FlagProperty(const char* name) {
  return Zelp_Property(
      name, "Boolean",
      Zelp_Accessor<kJoined<kType, "_Get", kFlagName>, kGetterOldError>(
          [](Field& field) { return field.HasFlags(kFlag); }),
      Zelp_Accessor<kJoined<kType, "_Set", kFlagName>, kClear>(
          [](Field& field, bool on) { on ? field.SetFlags(kFlag) : field.ClearFlags(kFlag); }));
}

template <class Field, Zelp_Literal kType, Zelp_OldError kSetterOldError>
Zelp_PropertyDefinition Zelp_LanguageProperty() {
  return Zelp_Property("Language", "String",
                       Zelp_Accessor<kJoined<kType, "_GetLanguage">, kKeep>(
                           [](Field& field) { return field.GetLanguage().GetName(); }),
                       Zelp_Accessor<kJoined<kType, "_SetLanguage">, kSetterOldError>(
                           [](Field& field, std::string_view name) { field.SetLanguage(name); }));
}

// The value of a number or a pointer, which crosses as an Integer unless it is a Boolean or a
// floating-point number. Only a signed field extends the sign of an Integer.
template <class Field, Zelp_Literal kType>
Zelp_PropertyDefinition Zelp_NumberProperty(const char* hostType) {
  using Value = typename Field::Value;
  using Argument =
      std::conditional_t<Zelp_Integer<Value> && std::is_unsigned_v<Value>, uint32_t, Value>;
  return Zelp_Property(
      "Value", hostType, Zelp_Accessor<kJoined<kType, "_GetValue">, kKeep>([](Field& field) {
        return field.GetValue();
      }),
      Zelp_Accessor<kJoined<kType, "_SetValue">, kKeep>(
          [](Field& field, Argument value) { field.SetValue(static_cast<Value>(value)); }));
}

// KText.Value, each with its own frame. KField runs them for its text form of a Text field.
HostString* Text_GetValue(HostObject* self, intptr_t ignored);
void Text_SetValue(HostObject* self, intptr_t ignored, HostString* text);

}  // namespace korrindel
