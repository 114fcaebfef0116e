/*
 * Carries dates, times and date-times from fields, texts and expressions into the packed form, and
 * turns search texts into index keys. Texts go through KRN_ParseValue, which writes to the bytes
 * it is given; other sources pass through a packed date-time, from which the field takes what it
 * holds.
 */
#include "fields/numeric/date_time_fields.h"

#include "fields/expression.h"
#include "kernel/text/date_time.h"
#include "kernel/text/number_text.h"
#include "kernel/text/value_text.h"

namespace korrindel {
namespace {

using enum KRN_FieldType;

constexpr KRN_PackedDateTime kDateHalf = KRN_PackDateTime(UINT32_MAX, 0);
constexpr KRN_PackedDateTime kTimeHalf = KRN_PackDateTime(0, UINT32_MAX);

// With zero for the halves that the source does not have.
KRN_PackedDateTime ReadAsDateTime(const KRN_BaseField& source) {
  const uint8_t* bytes = source.GetValueBytes().data();
  switch (source.GetType()) {
    case Date:
      return KRN_PackDateTime(KRN_Load<KRN_PackedDate>(bytes), 0);
    case Time:
      return KRN_PackDateTime(0, KRN_Load<KRN_PackedTime>(bytes));
    case DateTime:
      return KRN_Load<KRN_PackedDateTime>(bytes);
    default:
      return 0;
  }
}

}  // namespace

template <class Integer, KRN_FieldType kType>
void KRN_CalendarField<Integer, kType>::SetFromField(KRN_BaseField& source) {
  // Must be read before the base call replaces it. ReadAsDateTime leaves zero in the half that a
  // date or a time lacks, so the OR below can fill it with the old bits.
  const auto before = this->PeekValue();
  Integer::SetFromField(source);
  if constexpr (kType == DateTime) {
    if (source.IsNull()) return;
    if (source.GetType() == Date) this->PutValue(this->PeekValue() | (before & kTimeHalf));
    if (source.GetType() == Time) this->PutValue(this->PeekValue() | (before & kDateHalf));
  }
}

template <class Integer, KRN_FieldType kType>
void KRN_CalendarField<Integer, kType>::AssignFrom(KRN_BaseField& source) {
  if (KRN_IsStringKind(source.GetType())) {
    KRN_ParseValue(this->mValue.bytes, kType, AsText(source.GetValueBytes()),
                   this->GetFormatFor(source));
    return;
  }
  const KRN_PackedDateTime value = ReadAsDateTime(source);
  // A Date field gets its half from KRN_DateOf. For a Time field the cast alone drops the upper
  // bits, which relies on the time being the low half of the packed form.
  this->PutValue(static_cast<typename Integer::Value>(kType == Date ? KRN_DateOf(value) : value));
}

template <class Integer, KRN_FieldType kType>
void KRN_CalendarField<Integer, kType>::ComputeValue(KRN_Expression& expression, RecID record) {
  char text[64];
  const char* end = expression.GetStringToBuffer(record, text);
  // Tested only after the evaluation above; for NULL the value's bytes stay as they were.
  if (expression.IsNull()) return;
  KRN_ParseValue(this->mValue.bytes, kType, {text, end}, this->GetDateTimeFormat());
}

template <class Integer, KRN_FieldType kType>
std::optional<std::string> KRN_CalendarField<Integer, kType>::ParseValueText(
    std::string_view& text) {
  uint8_t value[sizeof(KRN_PackedDateTime)];
  KRN_ParseValue(value, kType, text, this->GetDateTimeFormat());
  // A time is read without sign, so one with its top bit set stays positive: four bytes of FF give
  // 4294967295 for a time, but -1 for the other two types.
  const int64_t low = kType == Time ? int64_t{KRN_Load<uint32_t>(value)} : KRN_Load<int32_t>(value);
  return KRN_FormatSigned(low).ToString();
}

template <class Integer, KRN_FieldType kType>
std::optional<KRN_KeyBounds> KRN_CalendarField<Integer, kType>::MakeKeyBounds(
    const KRN_TextBounds& bounds, KRN_KeyBuffer& low, KRN_KeyBuffer& high) {
  const auto makeKey = [this](std::string_view text, KRN_KeyBuffer& buffer) -> KRN_Key {
    KRN_ParseValue(buffer, kType, text, this->GetDateTimeFormat());
    // The key points into the caller's buffer, which must therefore outlive the bounds.
    return buffer.data();
  };
  return bounds.Map(makeKey, low, high);
}

template class KRN_CalendarField<BF_LONG, Date>;
template class KRN_CalendarField<BF_ULONG, Time>;
template class KRN_CalendarField<BF_LLong, DateTime>;

}  // namespace korrindel
