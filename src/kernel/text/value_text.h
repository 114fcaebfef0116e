// Field values to and from text, by type code.
//
// A value is given in its stored form and native byte order, at any alignment. Its span holds at
// least the bytes of its type.

#pragma once

#include <span>
#include <string_view>

#include "kernel/base/field_type.h"
#include "kernel/base/types.h"
#include "kernel/text/date_time.h"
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

// The whole text of a Boolean, number, date, time, ObjectPtr or record number; empty for any other.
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
