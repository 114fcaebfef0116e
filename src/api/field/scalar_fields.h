// The typed fields whose value is one number, date or time. No value is refused: one that is out of
// range loses its high bits. A null reads as 0.

#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "api/field/field.h"
#include "fields/boolean/boolean_field.h"
#include "fields/numeric/date_time_fields.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/date_time.h"

namespace korrindel {

template <class KernelField, KRN_FieldType kFieldType>
class APX_ScalarField : public APX_Field {
 public:
  using Kernel = KernelField;
  using Value = decltype(std::declval<Kernel&>().GetValue());
  static constexpr KRN_FieldType kType = kFieldType;

  // Record numbers are ULongs too.
  static constexpr bool Covers(KRN_FieldType type) {
    using enum KRN_FieldType;
    return type == kType || (kType == ULong && (type == ObjectPtr || type == ID));
  }

  explicit APX_ScalarField(std::string_view name, KRN_FieldFlags flags = KRN_FieldFlags::None)
      : APX_Field(name, kType, flags) {}

  Value GetValue() { return IsDirect() ? GetKernel().GetValue() : GetConverted(); }
  void SetValue(Value value) { IsDirect() ? GetKernel().SetValue(value) : SetConverted(value); }

 protected:
  APX_ScalarField(std::string_view name, KRN_FieldType type, KRN_FieldFlags flags)
      : APX_Field(name, type, flags) {}

 private:
  bool IsDirect() const { return IsBound() && Covers(GetKernelField()->GetType()); }
  Kernel& GetKernel() const { return static_cast<Kernel&>(*GetKernelField()); }

  // A stored field of another type is reached through a loose one of this type.
  [[gnu::cold, gnu::noinline]] Value GetConverted() {
    if (!IsBound()) return {};
    Kernel converted(GetName());
    converted.SetFromField(*GetKernelField());
    return converted.GetValue();
  }
  [[gnu::cold, gnu::noinline]] void SetConverted(Value value) {
    if (!IsBound()) return;
    Kernel converted(GetName());
    converted.SetValue(value);
    GetKernelField()->SetFromField(converted);
  }
};

using APX_Byte = APX_ScalarField<BF_BYTE, KRN_FieldType::Byte>;
using APX_Short = APX_ScalarField<BF_SHORT, KRN_FieldType::Short>;
using APX_UShort = APX_ScalarField<BF_USHORT, KRN_FieldType::UShort>;
using APX_Medium = APX_ScalarField<BF_Medium, KRN_FieldType::Medium>;
using APX_UMedium = APX_ScalarField<BF_UMedium, KRN_FieldType::UMedium>;
using APX_Long = APX_ScalarField<BF_LONG, KRN_FieldType::Long>;
using APX_ULong = APX_ScalarField<BF_ULONG, KRN_FieldType::ULong>;
using APX_LLong = APX_ScalarField<BF_LLong, KRN_FieldType::LLong>;
using APX_ULLong = APX_ScalarField<BF_ULLong, KRN_FieldType::ULLong>;
using APX_Float = APX_ScalarField<BF_FLOAT, KRN_FieldType::Float>;
using APX_Double = APX_ScalarField<BF_DOUBLE, KRN_FieldType::Double>;

class APX_Boolean final : public APX_ScalarField<BF_BOOL, KRN_FieldType::Boolean> {
 public:
  using APX_ScalarField::APX_ScalarField;

  // See BF_BOOL::SetColumn.
  void SetColumn(ByteSpan bits) {
    if (BF_BOOL* field = GetKernelOf<APX_Boolean>()) field->SetColumn(bits);
  }
  // The records whose value is true; null while unbound.
  std::unique_ptr<KRN_BitSet> FindTrue() {
    static constexpr uint8_t kTrue = 1;
    return GetKernelOf<APX_Boolean>() ? FindRange(KRN_KeyBounds::Exactly(&kTrue)) : nullptr;
  }
};

class APX_Date final : public APX_ScalarField<BF_DATE, KRN_FieldType::Date> {
 public:
  using APX_ScalarField::APX_ScalarField;

  KRN_Date GetValue() {
    return KRN_UnpackDate(static_cast<KRN_PackedDate>(APX_ScalarField::GetValue()));
  }
  void SetValue(int32_t year, uint16_t month, uint16_t day) {
    APX_ScalarField::SetValue(static_cast<Value>(KRN_PackDate({year, month, day})));
  }
};

class APX_Time final : public APX_ScalarField<BF_TIME, KRN_FieldType::Time> {
 public:
  using APX_ScalarField::APX_ScalarField;

  KRN_Time GetValue() { return KRN_UnpackTime(APX_ScalarField::GetValue()); }
  void SetValue(uint16_t hours, uint16_t minutes, uint16_t seconds) {
    APX_ScalarField::SetValue(KRN_PackTime({hours, minutes, seconds}));
  }
};

// Setting one half keeps the other.
class APX_DateTime final : public APX_ScalarField<BF_DateTime, KRN_FieldType::DateTime> {
 public:
  using APX_ScalarField::APX_ScalarField;

  KRN_Date GetDate() { return KRN_UnpackDate(KRN_DateOf(GetPacked())); }
  KRN_Time GetTime() { return KRN_UnpackTime(KRN_TimeOf(GetPacked())); }
  void SetDate(int32_t year, uint16_t month, uint16_t day) {
    SetPacked(KRN_PackDate({year, month, day}), KRN_TimeOf(GetPacked()));
  }
  void SetTime(uint16_t hours, uint16_t minutes, uint16_t seconds) {
    SetPacked(KRN_DateOf(GetPacked()), KRN_PackTime({hours, minutes, seconds}));
  }

 private:
  KRN_PackedDateTime GetPacked() { return static_cast<KRN_PackedDateTime>(GetValue()); }
  void SetPacked(KRN_PackedDate date, KRN_PackedTime time) {
    SetValue(static_cast<Value>(KRN_PackDateTime(date, time)));
  }
};

}  // namespace korrindel
