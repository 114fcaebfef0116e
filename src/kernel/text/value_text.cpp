#include "kernel/text/value_text.h"

#include <algorithm>

#include "kernel/base/byte_order.h"
#include "kernel/text/ascii.h"
#include "kernel/text/number_text.h"

namespace korrindel {
namespace {

bool ReadBoolean(std::string_view text) {
  return text.starts_with('1') || KRN_CompareNoCase(text, "true", 4) == 0;
}

template <class T>
void StoreIfFound(void* to, KRN_Scanned<T> number) {
  if (number.Found()) KRN_Store<T>(to, number.value);
}

}  // namespace

void KRN_ParseValue(MutableByteSpan value, KRN_FieldType type, std::string_view text,
                    const KRN_DateTimeFormat& format) {
  using enum KRN_FieldType;
  uint8_t* to = value.data();
  switch (type) {
    case Boolean:
      return KRN_Store<uint8_t>(to, ReadBoolean(text));
    case Byte:
      return KRN_Store<uint8_t>(to, static_cast<uint8_t>(KRN_ScanLong(text).value));
    case Short:
    case UShort:
      return KRN_Store<uint16_t>(to, static_cast<uint16_t>(KRN_ScanLong(text).value));
    case Medium:
      return KRN_Store24(to, static_cast<uint32_t>(KRN_ScanLong(text).value));
    case UMedium:
      return KRN_Store24(to, KRN_ScanULong(text).value);
    case Long:
      return KRN_Store<int32_t>(to, KRN_ScanLong(text).value);
    case ULong:
    case ObjectPtr:
    case ID:
      return KRN_Store<uint32_t>(to, KRN_ScanULong(text).value);
    case LLong:
      return StoreIfFound(to, KRN_ScanLLong(text));
    case ULLong:
      return StoreIfFound(to, KRN_ScanULLong(text));
    case Float:
      return KRN_Store<float>(to, static_cast<float>(KRN_ScanDouble(text).value));
    case Double:
      return KRN_Store<double>(to, KRN_ScanDouble(text).value);
    case Date:
      return KRN_Store<KRN_PackedDate>(to, KRN_ParseDate(text, format));
    case Time:
      return KRN_Store<KRN_PackedTime>(to, KRN_ParseTime(text));
    case DateTime:
      return KRN_Store<KRN_PackedDateTime>(to, KRN_ParseDateTime(text, format));
    case String:
    case VarChar:
      KRN_CopyTerminated(UpToTerminator(text), AsMutableText(value));
      return;
    default:
      return;
  }
}

KRN_ShortText KRN_FormatScalar(ByteSpan value, KRN_FieldType type,
                               const KRN_DateTimeFormat& format) {
  KRN_ShortText text;
  KRN_ShortText::Writer writer(text);
  KRN_WriteScalar(
      value, type, [&]() -> const KRN_DateTimeFormat& { return format; }, writer);
  return text;
}

char* KRN_FormatValue(ByteSpan value, KRN_FieldType type, std::span<char> out,
                      const KRN_DateTimeFormat& format) {
  if (out.empty()) return out.data();
  switch (type) {
    case KRN_FieldType::String:
    case KRN_FieldType::VarChar:
      return KRN_CopyTerminated(UpToTerminator(AsText(value)), out);
    case KRN_FieldType::FixedBinary:
    case KRN_FieldType::VarBinary:
      return out.data() + AsText(value).copy(out.data(), out.size() - 1);
    default:
      return KRN_CopyTerminated(KRN_FormatScalar(value, type, format), out);
  }
}

char* KRN_CopyTerminated(std::string_view text, std::span<char> out) {
  if (out.empty()) return out.data();
  const size_t length = std::min(text.size(), out.size() - 1);
  // A value may be set from its own text.
  std::char_traits<char>::move(out.data(), text.data(), length);
  out[length] = '\0';
  return &out[length];
}

}  // namespace korrindel
