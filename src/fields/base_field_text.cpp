#include "fields/base_field.h"
#include "fields/numeric/number_traits.h"
#include "kernel/text/string.h"
#include "kernel/text/value_text.h"

namespace korrindel {

std::optional<std::string> KRN_BaseField::GetValueAsString(uint32_t maxLength) {
  PrepareValue();
  if (ReadsAsNull()) return std::nullopt;
  const KRN_ShortText text = KRN_FormatScalar(GetValueBytes(), mType, GetDateTimeFormat());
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
bool KRN_BaseField::HasScalarText() const {
  return KRN_VisitNumberType(mType, [](auto) {}) || KRN_IsDateTimeKind(mType);
}

bool KRN_BaseField::WriteScalarText(KRN_TextWriter& writer) {
  if (!HasScalarText()) return false;
  PrepareValue();
  if (ReadsAsNull()) {
    writer.Reserve(0);
    return true;
  }
  // Only a date or a time has a format to look up.
  const KRN_DateTimeFormat& format =
      KRN_IsDateTimeKind(mType) ? GetDateTimeFormat() : KRN_GetDefaultDateTimeFormat();
  KRN_WriteScalar(GetValueBytes(), mType, format, writer);
  return true;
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

void KRN_BaseField::SetValueFromString(std::string_view text) { SetString(KRN_DecodeUTF8(text)); }

}  // namespace korrindel
