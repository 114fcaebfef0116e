#include "api/field/field_factory.h"

#include <type_traits>

namespace korrindel {
namespace {

// make(std::type_identity<Field>()) for the class of the type; an empty result for none. The result
// type of `make` does not depend on the class.
template <class Field, class... Others, class Make>
auto MakeOneOf(KRN_FieldType type, Make make) -> decltype(make(std::type_identity<Field>())) {
  if (type == Field::kType) return make(std::type_identity<Field>());
  if constexpr (sizeof...(Others) > 0) {
    return MakeOneOf<Others...>(type, make);
  } else {
    return {};
  }
}

template <class Make>
auto MakeOfType(KRN_FieldType type, Make make) {
  return MakeOneOf<APX_Boolean, APX_Byte, APX_Short, APX_UShort, APX_Medium, APX_UMedium, APX_Long,
                   APX_ULong, APX_LLong, APX_ULLong, APX_Float, APX_Double, APX_Date, APX_Time,
                   APX_DateTime, APX_String, APX_VarChar, APX_FixedBinary, APX_VarBinary, APX_BLOB,
                   APX_Text, APX_Picture, APX_ObjectPtr>(
      type == KRN_FieldType::ID ? KRN_FieldType::ULong : type, make);
}

}  // namespace

std::unique_ptr<APX_Field> APX_CreateFieldOfType(std::string_view name, KRN_FieldType type) {
  return MakeOfType(type,
                    [name]<class Field>(std::type_identity<Field>) -> std::unique_ptr<APX_Field> {
                      return std::make_unique<Field>(name);
                    });
}

APX_Placed<APX_Field> APX_CreateFieldOfType(std::string_view name, KRN_FieldType type,
                                            std::pmr::memory_resource& memory) {
  return MakeOfType(
      type, [name, &memory]<class Field>(std::type_identity<Field>) -> APX_Placed<APX_Field> {
        std::pmr::polymorphic_allocator<> allocator(&memory);
        return APX_Placed<APX_Field>(allocator.new_object<Field>(name));
      });
}

}  // namespace korrindel
