// The fixed-width types as numbers.

#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "kernel/base/byte_order.h"
#include "kernel/base/field_type.h"

namespace korrindel {

// A number that lies in kBytes bytes and is a T in computations.
template <class T, uint32_t kBytes = sizeof(T)>
struct KRN_Number {
  using Value = T;
  static constexpr uint32_t kSize = kBytes;

  // In native order, at any alignment. Store keeps the low bytes.
  static T Load(const uint8_t* from) {
    if constexpr (kSize != 3) {
      return KRN_Load<T>(from);
    } else if constexpr (std::is_signed_v<T>) {
      return KRN_LoadInt24(from);
    } else {
      return KRN_LoadUInt24(from);
    }
  }
  static void Store(uint8_t* to, T value) { std::memcpy(to, &value, kSize); }
};

using KRN_Medium = KRN_Number<int32_t, 3>;
using KRN_UMedium = KRN_Number<uint32_t, 3>;

// Calls visit(KRN_Number<...>{}) for a type that holds a plain number, and returns whether it did.
// Booleans and record numbers are such types; dates and times are not.
template <class Visitor>
bool KRN_VisitNumberType(KRN_FieldType type, Visitor&& visit) {
  const auto as = [&](auto number) {
    visit(number);
    return true;
  };
  switch (type) {
    using enum KRN_FieldType;
    case Boolean:
    case Byte:
      return as(KRN_Number<uint8_t>{});
    case Short:
      return as(KRN_Number<int16_t>{});
    case UShort:
      return as(KRN_Number<uint16_t>{});
    case Medium:
      return as(KRN_Medium{});
    case UMedium:
      return as(KRN_UMedium{});
    case Long:
      return as(KRN_Number<int32_t>{});
    case ULong:
    case ObjectPtr:
    case TablePtr:
    case ID:
      return as(KRN_Number<uint32_t>{});
    case LLong:
      return as(KRN_Number<int64_t>{});
    case ULLong:
      return as(KRN_Number<uint64_t>{});
    case Float:
      return as(KRN_Number<float>{});
    case Double:
      return as(KRN_Number<double>{});
    default:
      return false;
  }
}

// 1, 0 or -1. NaN equals itself and lies above every other number, which makes the order total.
template <class T>
int KRN_CompareNumbers(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isunordered(a, b)) return std::isnan(a) - std::isnan(b);
  }
  return (a > b) - (a < b);
}

}  // namespace korrindel
