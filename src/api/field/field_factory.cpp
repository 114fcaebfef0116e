#include "api/field/field_factory.h"

#include <array>
#include <cstddef>

#include "kernel/base/error.h"

namespace korrindel {
namespace {

template <class Field>
struct Owned {
  static std::unique_ptr<APX_Field> Make(std::string_view name) {
    return std::make_unique<Field>(name);
  }
};

// Without a name.
template <class Field>
struct Placed {
  static KRN_Placed<APX_Field> Make(std::pmr::memory_resource& memory) {
    return KRN_Placed<APX_Field>(
        std::pmr::polymorphic_allocator<>(&memory).new_object<Field>(std::string_view()));
  }
};

template <class... Fields>
struct FieldClasses {
  // Maker<Field>::Make of each class at the number of its type; null for a type without a class.
  template <template <class> class Maker>
  static constexpr auto Table() {
    std::array<decltype(&Maker<APX_Long>::Make), 32> makers{};
    ((makers[static_cast<size_t>(Fields::kType)] = &Maker<Fields>::Make), ...);
    return makers;
  }
};

using AllClasses =
    FieldClasses<APX_Boolean, APX_Byte, APX_Short, APX_UShort, APX_Medium, APX_UMedium, APX_Long,
                 APX_ULong, APX_LLong, APX_ULLong, APX_Float, APX_Double, APX_Date, APX_Time,
                 APX_DateTime, APX_String, APX_VarChar, APX_FixedBinary, APX_VarBinary, APX_BLOB,
                 APX_Text, APX_Picture, APX_ObjectPtr>;

constexpr auto kOwned = AllClasses::Table<Owned>();
constexpr auto kColumns = AllClasses::Table<Placed>();

// The record number is an APX_ULong.
template <class Makers>
auto MakerOf(const Makers& makers, KRN_FieldType type) {
  const auto index = static_cast<size_t>(type == KRN_FieldType::ID ? KRN_FieldType::ULong : type);
  return index < makers.size() ? makers[index] : nullptr;
}

}  // namespace

std::unique_ptr<APX_Field> APX_CreateFieldOfType(std::string_view name, KRN_FieldType type) {
  const auto make = MakerOf(kOwned, type);
  return make ? make(name) : nullptr;
}

KRN_Placed<APX_Field> APX_CreateColumn(APX_BaseObject& owner, KRN_BaseField& column,
                                       std::pmr::memory_resource& memory) {
  const auto make = MakerOf(kColumns, column.GetType());
  if (!make) throw xKRN_Exception(KRN_Error::AssertionNull);
  KRN_Placed<APX_Field> field = make(memory);
  field->WrapColumn(owner, column);
  return field;
}

}  // namespace korrindel
