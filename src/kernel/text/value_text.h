// Field values to and from text, by type code.
//
// A value is given in its stored form and native byte order, at any alignment. Its span holds at
// least the bytes of its type.

#pragma once

#include <span>
#include <string_view>

#include "kernel/base/byte_order.h"
#include "kernel/base/field_type.h"
#include "kernel/base/types.h"
#include "kernel/text/date_time.h"
#include "kernel/text/number_text.h"
#include "kernel/text/short_text.h"

namespace korrindel {

// Writes the value that the text gives. This never fails:
//  - an integer is cut to the width of its type, and a text without a number gives 0, except that
//    it leaves an LLong or ULLong as it was;
//  - a Boolean is true when the text starts with "1", or with "true" in any case;
//  - a String or VarChar takes what fits into `value` in front of a terminator;
//  - the binary and BLOB kinds and the table pointer are left as they are.
void KRN_ParseValue(MutableByteSpan value, KRN_FieldType type, std::string_view text,
                    const KRN_DateTimeFormat& format = KRN_GetCurrentDateTimeFormat());

// The pieces of KRN_WriteScalar.
template <KRN_TextWriter Writer>
void KRN_WriteSignedText(int64_t value, Writer& writer) {
  const auto bits = static_cast<uint64_t>(value);
  KRN_WriteInteger(value < 0, value < 0 ? 0 - bits : bits, writer);
}

template <KRN_TextWriter Writer>
void KRN_WriteUnsignedText(uint64_t value, Writer& writer) {
  KRN_WriteInteger(false, value, writer);
}

// A text that is made whole first, as only an integer's is not.
template <KRN_TextWriter Writer>
void KRN_WriteWholeText(std::string_view text, Writer& writer) {
  if (char* room = writer.Reserve(text.size())) text.copy(room, text.size());
}

// The whole text of a Boolean, number, date, time, ObjectPtr or record number; empty for any other.
// The writer is asked once for the room of all of it, into which an integer's digits are written
// where they stay; the others are copied there. In the header, so that the caller's switch leads
// straight to an integer's digits and the writer's room. `format()` gives the date and time
// format, which only a date or a time asks for.
template <KRN_TextWriter Writer, class Format>
void KRN_WriteScalar(ByteSpan value, KRN_FieldType type, Format format, Writer& writer) {
  using enum KRN_FieldType;
  const uint8_t* from = value.data();
  switch (type) {
    case Boolean:
    case Byte:
      return KRN_WriteUnsignedText(*from, writer);
    case Short:
      return KRN_WriteSignedText(KRN_Load<int16_t>(from), writer);
    case UShort:
      return KRN_WriteUnsignedText(KRN_Load<uint16_t>(from), writer);
    case Medium:
      return KRN_WriteSignedText(KRN_LoadInt24(from), writer);
    case UMedium:
      return KRN_WriteUnsignedText(KRN_LoadUInt24(from), writer);
    case Long:
      return KRN_WriteSignedText(KRN_Load<int32_t>(from), writer);
    case ULong:
    case ObjectPtr:
    case ID:
      return KRN_WriteUnsignedText(KRN_Load<uint32_t>(from), writer);
    case LLong:
      return KRN_WriteSignedText(KRN_Load<int64_t>(from), writer);
    case ULLong:
      return KRN_WriteUnsignedText(KRN_Load<uint64_t>(from), writer);
    case Float:
      return KRN_WriteWholeText(KRN_FormatFloat(KRN_Load<float>(from)), writer);
    case Double:
      return KRN_WriteWholeText(KRN_FormatDouble(KRN_Load<double>(from)), writer);
    case Date:
      return KRN_WriteWholeText(KRN_FormatDate(KRN_Load<KRN_PackedDate>(from), format()), writer);
    case Time:
      return KRN_WriteWholeText(KRN_FormatTime(KRN_Load<KRN_PackedTime>(from), format()), writer);
    case DateTime:
      return KRN_WriteWholeText(KRN_FormatDateTime(KRN_Load<KRN_PackedDateTime>(from), format()),
                                writer);
    default:
      writer.Reserve(0);
      return;
  }
}

// The same text, as a short text.
KRN_ShortText KRN_FormatScalar(ByteSpan value, KRN_FieldType type,
                               const KRN_DateTimeFormat& format = KRN_GetCurrentDateTimeFormat());

// Writes at most out.size() - 1 characters of the value's text and a terminator, and returns the
// position of the terminator. FixedBinary and VarBinary bytes are copied as they are and get none.
char* KRN_FormatValue(ByteSpan value, KRN_FieldType type, std::span<char> out,
                      const KRN_DateTimeFormat& format = KRN_GetCurrentDateTimeFormat());

// Writes what fits of `text` and a terminator, and returns the position of the terminator. An empty
// `out` gets nothing.
char* KRN_CopyTerminated(std::string_view text, std::span<char> out);

}  // namespace korrindel
