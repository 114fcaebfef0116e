/*
 * Converts scalar values to and from text, using the field's type and date format in both
 * directions. Reading yields no text for a null, and assigning marks the value as assigned.
 */
#include "fields/base_field.h"
#include "fields/numeric/number_traits.h"
#include "kernel/text/string.h"
#include "kernel/text/value_text.h"

namespace korrindel {

std::optional<std::string> KRN_BaseField::GetValueAsString(uint32_t maxLength) {
  PrepareValue();
  if (ReadsAsNull()) return std::nullopt;
  const KRN_ShortText text = KRN_FormatScalar(GetValueBytes(), mType, GetDateTimeFormat());
  // The text is cut, not rounded: 1234 with a maxLength of 2 gives "12".
  return std::string(text.View().substr(0, maxLength));
}

std::optional<std::string> KRN_BaseField::GetValueAsXMLString(uint32_t /*indent*/) {
  const std::optional<std::string> text = GetValueAsString();
  return text ? std::optional(KRN_EscapeXML(*text)) : std::nullopt;
}

char* KRN_BaseField::GetString(std::span<char> buffer) {
  return KRN_CopyTerminated(GetScalarText(), buffer);
}

// No class of these types writes its text otherwise.
bool KRN_HasScalarText(KRN_FieldType type) {
  // The visitor does nothing; only the result counts, which tells whether the type is a number.
  return KRN_VisitNumberType(type, [](auto) {}) || KRN_IsDateTimeKind(type);
}

KRN_ShortText KRN_BaseField::GetScalarText() {
  KRN_ShortText text;
  KRN_ShortText::Writer writer(text);
  WriteScalarText(writer);
  return text;
}

void KRN_BaseField::SetString(std::string_view text) {
  KRN_ParseValue(mValue.bytes, mType, text, GetDateTimeFormat());
  MarkAssigned();
}

// Text from outside is UTF-8 and is decoded first; SetString takes its text as it is.
void KRN_BaseField::SetValueFromString(std::string_view text) { SetString(KRN_DecodeUTF8(text)); }

}  // namespace korrindel
