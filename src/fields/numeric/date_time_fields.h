// Dates and times are stored and compared as the packed integers of kernel/text/date_time.h. Their
// texts follow the format of the field's database.

#pragma once

#include "fields/numeric/numeric_field.h"

namespace korrindel {

template <class Integer, KRN_FieldType kType>
class KRN_CalendarField final : public Integer {
 public:
  explicit KRN_CalendarField(std::string_view name, KRN_FieldFlags flags = KRN_FieldFlags::None)
      : Integer(name, kType, flags | KRN_FieldFlags::Stored) {}
  KRN_CalendarField(KRN_MirrorTag tag, KRN_CalendarField& source) : Integer(tag, source) {}

  // A date-time takes a date or a time into that half of its value, and keeps the other.
  void SetFromField(KRN_BaseField& source) override;
  // Gives the low 32 bits of the packed value, and does not advance.
  std::optional<std::string> ParseValueText(std::string_view& text) override;
  std::optional<KRN_KeyBounds> MakeKeyBounds(const KRN_TextBounds& bounds, KRN_KeyBuffer& low,
                                             KRN_KeyBuffer& high) override;

 private:
  void AssignFrom(KRN_BaseField& source) override;
  void ComputeValue(KRN_Expression& expression, RecID record) override;
};

using BF_DATE = KRN_CalendarField<BF_LONG, KRN_FieldType::Date>;
using BF_TIME = KRN_CalendarField<BF_ULONG, KRN_FieldType::Time>;
using BF_DateTime = KRN_CalendarField<BF_LLong, KRN_FieldType::DateTime>;

}  // namespace korrindel
