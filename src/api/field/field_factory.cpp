#include "api/field/field_factory.h"

namespace korrindel {
namespace {

template <class... Fields>
std::unique_ptr<APX_Field> MakeOneOf(std::string_view name, KRN_FieldType type) {
  std::unique_ptr<APX_Field> field;
  ((type == Fields::kType ? void(field = std::make_unique<Fields>(name)) : void()), ...);
  return field;
}

}  // namespace

std::unique_ptr<APX_Field> APX_CreateFieldOfType(std::string_view name, KRN_FieldType type) {
  return MakeOneOf<APX_Boolean, APX_Byte, APX_Short, APX_UShort, APX_Medium, APX_UMedium, APX_Long,
                   APX_ULong, APX_LLong, APX_ULLong, APX_Float, APX_Double, APX_Date, APX_Time,
                   APX_DateTime, APX_String, APX_VarChar, APX_FixedBinary, APX_VarBinary, APX_BLOB,
                   APX_Text, APX_Picture, APX_ObjectPtr>(
      name, type == KRN_FieldType::ID ? KRN_FieldType::ULong : type);
}

}  // namespace korrindel
