// KBoolean and the eleven classes of numbers.

#include <algorithm>
#include <memory>

#include "api/field/scalar_fields.h"
#include "binding/classes/classes.h"
#include "binding/classes/field_members.h"
#include "binding/glue/services.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

MutableByteSpan GetBlockBytes(HostObject* block) {
  if (!block) return {};
  auto* bytes = static_cast<uint8_t*>(Zelp_CallHost<service::kGetMemoryBlockBytes>(block));
  const int32_t size = Zelp_CallHost<service::kGetMemoryBlockSize>(block);
  return bytes && size > 0 ? MutableByteSpan(bytes, size) : MutableByteSpan();
}

// One bit for each record, set when the record exists and its value is true.
HostObject* GetColumn(APX_Boolean& field) {
  const std::unique_ptr<KRN_BitSet> records = field.FindTrue();
  if (!records) return nullptr;
  const uint32_t size = records->GetByteSize();
  HostObject* block = Zelp_CallHost<service::kNewMemoryBlock>(static_cast<int32_t>(size));
  if (!block) return nullptr;
  if (auto* bytes = static_cast<uint8_t*>(Zelp_CallHost<service::kGetMemoryBlockBytes>(block))) {
    const ByteSpan bits = records->GetBytes();
    std::fill(std::copy(bits.begin(), bits.end(), bytes), bytes + size, 0);
  }
  return block;
}

template <class Field, Zelp_Literal kType, class... Methods>
Zelp_ClassDefinition DescribeNumber(const char* hostType, Methods... furtherMethods) {
  static const Zelp_PropertyDefinition kProperties[] = {
      Zelp_NumberProperty<Field, kType>(hostType)};
  static const Zelp_MethodDefinition kMethods[] = {Zelp_PlainConstructor<Field, kType>(),
                                                   Zelp_FlagsConstructor<Field, kType>(),
                                                   furtherMethods...};
  return Zelp_Class(kJoined<"K", kType>.characters, "KField", kProperties, kMethods);
}

Zelp_ClassDefinition DescribeBoolean() {
  return DescribeNumber<APX_Boolean, "Boolean">(
      "Boolean",
      Zelp_Method<"Boolean_SetColumn", kKeep>(
          "SetColumn(inBlock as MemoryBlock)",
          [](APX_Boolean& field, HostObject* block) { field.SetColumn(GetBlockBytes(block)); }),
      // The trace has the one name for both.
      Zelp_Method<"Boolean_SetColumn", kKeep>("GetColumn() as MemoryBlock",
                                              [](APX_Boolean& field) { return GetColumn(field); }));
}

}  // namespace

std::array<Zelp_ClassDefinition, 12> Zelp_DescribeNumberFields() {
  return {
      DescribeBoolean(),
      DescribeNumber<APX_Byte, "Byte">("Integer"),
      DescribeNumber<APX_Short, "Short">("Integer"),
      DescribeNumber<APX_UShort, "UShort">("Integer"),
      DescribeNumber<APX_Medium, "Medium">("Integer"),
      DescribeNumber<APX_UMedium, "UMedium">("Integer"),
      DescribeNumber<APX_Long, "Long">("Integer"),
      DescribeNumber<APX_ULong, "ULong">("Integer"),
      DescribeNumber<APX_LLong, "LLong">("Integer"),
      DescribeNumber<APX_ULLong, "ULLong">("Integer"),
      DescribeNumber<APX_Float, "Float">("Single"),
      DescribeNumber<APX_Double, "Double">("Double"),
  };
}

}  // namespace korrindel
