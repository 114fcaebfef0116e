// The methods of KBaseObject that create, delete and retype the fields of a stored table.

#include <optional>
#include <string>

#include "api/base_object.h"
#include "binding/classes/classes.h"
#include "binding/glue/records.h"
#include "fields/field_types.h"
#include "kernel/text/language.h"

namespace korrindel {
namespace {

using Table = APX_BaseObject;
using Name = std::optional<std::string_view>;
using Type = KRN_FieldType;

// This form of CreateField does not serve the type. The code has no message.
constexpr KRN_Error kWrongCreateFieldForm{1001};

std::string MakeUnusedName(const Table& table) {
  for (uint16_t number = table.GetFieldCount() + 1;; ++number) {
    std::string name = "Field " + std::to_string(number);
    if (!table.FindField(name)) return name;
  }
}

// An empty formula makes a stored field.
APX_Field* Zelp_CreateField(Zelp_Self self, Name name, Type type, APX_FieldParameters parameters,
                            std::string_view formula = {}) {
  if (!formula.empty()) parameters.methodText = formula;
  auto* table = Zelp_ApiOf<Table>(self.wrapper);
  APX_Field* field = table ? table->CreateField(name ? std::string(*name) : MakeUnusedName(*table),
                                                type, parameters)
                           : nullptr;
  if (!field) throw xKRN_Exception(KRN_Error::CannotCreateField);
  return field;
}

// The two parameters of the generic forms. A number cannot stand for a table or a language, except
// that 0 means none.
APX_FieldParameters ReadParameters(Type type, uint32_t first, int32_t second) {
  if ((type == Type::ObjectPtr && first != 0) || (KRN_HoldsText(type) && second != 0)) {
    throw xKRN_Exception(KRN_Error::WrongParameterType);
  }
  return {.size = first, .deletionControl = static_cast<ENG_DeletionControl>(second)};
}

APX_FieldParameters ReadParameters(Type type, uint32_t first, std::string_view language) {
  APX_FieldParameters parameters = ReadParameters(type, first, 0);
  parameters.language = &KRN_GetLanguage(language);
  return parameters;
}

// The refusals look at all bits of the code, and the creation at the low eight.
bool IsCodeOf(int32_t code, Type type) { return code == static_cast<int32_t>(type); }

APX_Field* CreatePlainField(Zelp_Self self, Name name, int32_t code) {
  const auto type = static_cast<Type>(code);
  const bool needsParameters =
      KRN_HoldsText(type) || KRN_IsBlobKind(type) || type == Type::ObjectPtr;
  if (needsParameters && IsCodeOf(code, type)) throw xKRN_Exception(kWrongCreateFieldForm);
  return Zelp_CreateField(self, name, type, {});
}

template <Zelp_Literal kType, Type kCode>
Zelp_MethodDefinition CreateScalarMethod() {
  return Zelp_Method<kJoined<"BaseObject_Create", kType, "Field">, kClear>(
      kJoined<"Create", kType, "Field(inName as string, inMethod as String ) as K", kType>.characters,
      [](Zelp_Self self, Name name, std::string_view formula) {
        return Zelp_CreateField(self, name, kCode, {}, formula);
      });
}

template <Zelp_Literal kType, Type kCode, Zelp_Literal kSize>
Zelp_MethodDefinition CreateSizedMethod() {
  return Zelp_Method<kJoined<"BaseObject_Create", kType, "Field">, kClear>(
      kJoined<"Create", kType, "Field(inName as string, ", kSize, " as integer) as K", kType>.characters,
      [](Zelp_Self self, Name name, uint32_t size) {
        return Zelp_CreateField(self, name, kCode, {.size = size});
      });
}

template <Zelp_Literal kType, Type kCode>
Zelp_MethodDefinition CreateTextMethod(const char* declaration) {
  return Zelp_Method<kJoined<"BaseObject_Create", kType, "Field">, kClear>(
      declaration, [](Zelp_Self self, Name name, uint32_t size, std::string_view language,
                      std::string_view formula) {
        return Zelp_CreateField(self, name, kCode, ReadParameters(kCode, size, language), formula);
      });
}

// `Second` is the type of Param2.
template <Zelp_Literal kName, class Second, class... Formula>
Zelp_MethodDefinition CreateFieldMethod(const char* declaration) {
  return Zelp_Method<kName, kClear>(
      declaration,
      [](Zelp_Self self, Name name, Type type, uint32_t first, Second second, Formula... formula) {
        return Zelp_CreateField(self, name, type, ReadParameters(type, first, second), formula...);
      });
}

constexpr auto BaseObject_CreateObjectPtrField =
    Zelp_Glue<"BaseObject_CreateObjectPtrField", kClear>(
        [](Zelp_Self self, Name name, int32_t code, Table* target, ENG_DeletionControl control) {
          if (!IsCodeOf(code, Type::ObjectPtr)) throw xKRN_Exception(kWrongCreateFieldForm);
          return Zelp_ApiOf<Table>(self.wrapper)
                     ? Zelp_CreateField(self, name, Type::ObjectPtr,
                                        {.target = target, .deletionControl = control})
                     : nullptr;
        });

HostObject* CreateObjectPtrField(HostObject* self, HostString* name, HostObject* target,
                                 int32_t control) {
  return BaseObject_CreateObjectPtrField(self, name, static_cast<int32_t>(Type::ObjectPtr), target,
                                         control);
}

// On a read-only database the field stays, but its wrapper loses it all the same.
void DeleteField(Table& table, HostObject* wrapper) {
  auto* field = Zelp_ApiOf<APX_Field>(wrapper);
  if (!field) return;
  const Zelp_DataBaseHold hold(table.GetDataBase());
  table.DeleteField(field);
  Zelp_Unlink<APX_Field>(wrapper);
}

HostObject* ChangeType(Table& table, APX_Field* field, Type type, uint32_t size) {
  const Zelp_DataBaseHold hold(table.GetDataBase());
  return Zelp_GetWrapper(table.ChangeType(field, type, size));
}

}  // namespace

std::array<Zelp_MethodDefinition, 32> Zelp_DescribeSchemaMethods() {
  return {
      CreateScalarMethod<"Boolean", Type::Boolean>(),
      CreateScalarMethod<"Byte", Type::Byte>(),
      CreateScalarMethod<"Short", Type::Short>(),
      CreateScalarMethod<"UShort", Type::UShort>(),
      CreateScalarMethod<"Medium", Type::Medium>(),
      CreateScalarMethod<"UMedium", Type::UMedium>(),
      CreateScalarMethod<"Long", Type::Long>(),
      CreateScalarMethod<"ULong", Type::ULong>(),
      CreateScalarMethod<"LLong", Type::LLong>(),
      CreateScalarMethod<"ULLong", Type::ULLong>(),
      CreateScalarMethod<"Float", Type::Float>(),
      CreateScalarMethod<"Double", Type::Double>(),
      CreateScalarMethod<"Date", Type::Date>(),
      CreateScalarMethod<"Time", Type::Time>(),
      CreateScalarMethod<"DateTime", Type::DateTime>(),
      CreateTextMethod<"String", Type::String>(
          "CreateStringField(inName as string, inMaxLength as integer, inLanguage as String, "
          "inMethod as String ) as KString"),
      CreateTextMethod<"VarChar", Type::VarChar>(
          "CreateVarCharField(inName as string, inMaxLength as integer, inLanguage as String, "
          "inMethod as String ) as KVarChar"),
      CreateSizedMethod<"FixedBinary", Type::FixedBinary, "inMaxLength">(),
      CreateSizedMethod<"VarBinary", Type::VarBinary, "inMaxLength">(),
      CreateSizedMethod<"BLOB", Type::BLOB, "inSegmentSize">(),
      CreateTextMethod<"Text", Type::Text>(
          "CreateTextField(inName as string, inSegmentSize as integer, inLanguage as String, "
          "inMethod as String) as KText"),
      CreateSizedMethod<"Picture", Type::Picture, "inSegmentSize">(),
      Zelp_Method("CreateObjectPtrField(inName as string, inTarget as KBaseObject, "
                  "inDeletionControl as integer) as KObjectPtr",
                  CreateObjectPtrField),

      Zelp_Method<"BaseObject_CreateField2", kClear>(
          "CreateField(inName as string, type as integer ) as KField",
          [](Zelp_Self self, Name name, int32_t code) {
            return CreatePlainField(self, name, code);
          }),
      Zelp_Method<"BaseObject_CreateField3", kClear>(
          "CreateField(inName as string, type as integer, Param as integer ) as KField",
          [](Zelp_Self self, Name name, Type type, uint32_t first) {
            return Zelp_CreateField(self, name, type, ReadParameters(type, first, 0));
          }),
      CreateFieldMethod<"BaseObject_CreateField4", int32_t>(
          "CreateField(inName as string, type as integer, Param as integer, Param2 as integer ) "
          "as KField"),
      CreateFieldMethod<"BaseObject_CreateField4s", std::string_view>(
          "CreateField(inName as string, type as integer, Param as integer, Param2 as String ) "
          "as KField"),
      CreateFieldMethod<"BaseObject_CreateField5", int32_t, std::string_view>(
          "CreateField(inName as string, type as integer, Param as integer, Param2 as integer, "
          "inMethod as String ) as KField"),
      CreateFieldMethod<"BaseObject_CreateField5s", std::string_view, std::string_view>(
          "CreateField(inName as string, type as integer, Param as integer, Param2 as String, "
          "inMethod as String ) as KField"),
      Zelp_Method("CreateField(inName as string, type as integer, Pointed as KBaseObject, "
                  "Control as integer ) as KField",
                  BaseObject_CreateObjectPtrField),

      Zelp_Method<"BaseObject_DeleteField", kClear>(
          "DeleteField(inFld as KField)",
          [](Table& table, HostObject* field) { DeleteField(table, field); }),
      Zelp_Method<"BaseObject_ChangeType", kClear>(
          "ChangeType(inFld as KField, NewType as integer, Param1 as Integer ) as KField",
          [](Table& table, APX_Field* field, Type type, uint32_t size) {
            return ChangeType(table, field, type, size);
          }),
  };
}

}  // namespace korrindel
