// Numbers to and from text, the same in every locale.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernel/text/short_text.h"

namespace korrindel {

// What a reader found at the start of a text. It skips white space, takes one sign and stops at the
// first character that is not part of the number. Without a number, both members are 0.
template <class T>
struct KRN_Scanned {
  T value = 0;
  size_t length = 0;  // characters consumed, white space included

  bool Found() const { return length != 0; }
};

// Decimal integers. The signed readers saturate at the limits of their type. The unsigned ones give
// their maximum for a larger magnitude, and otherwise let a minus sign wrap around.
KRN_Scanned<int32_t> KRN_ScanLong(std::string_view text);
KRN_Scanned<uint32_t> KRN_ScanULong(std::string_view text);
KRN_Scanned<int64_t> KRN_ScanLLong(std::string_view text);
KRN_Scanned<uint64_t> KRN_ScanULLong(std::string_view text);

// As KRN_ScanLLong, but hexadecimal after "0x" and octal after a leading "0".
KRN_Scanned<int64_t> KRN_ScanLLongAnyBase(std::string_view text);

// A decimal number with optional fraction and exponent; too large gives infinity, too small 0. The
// only words it knows are the whole texts "INF", "-INF", "NAN" and "-NAN".
KRN_Scanned<double> KRN_ScanDouble(std::string_view text);

// The decimal digits of a magnitude: how many there are (1 for 0), and those digits written so that
// they end just before `end`.
size_t KRN_CountDigits(uint64_t magnitude);
void KRN_WriteDigits(uint64_t magnitude, char* end);

// The decimal digits of an integer, after a minus sign where one is due, in one piece.
template <KRN_TextWriter Writer>
void KRN_WriteInteger(bool negative, uint64_t magnitude, Writer& writer) {
  const size_t length = KRN_CountDigits(magnitude) + (negative ? 1 : 0);
  char* const room = writer.Reserve(length);
  if (!room) return;
  if (negative) room[0] = '-';
  KRN_WriteDigits(magnitude, room + length);
}

// Decimal digits, padded with zeros to `minDigits`, after a minus sign where one is due.
KRN_ShortText KRN_FormatSigned(int64_t value, size_t minDigits = 1);
KRN_ShortText KRN_FormatUnsigned(uint64_t value, size_t minDigits = 1);

// As printf writes them: the text of a Float ("%G"), of a Double ("%.16G"), and the brief form of a
// double ("%g").
KRN_ShortText KRN_FormatFloat(float value);
KRN_ShortText KRN_FormatDouble(double value);
KRN_ShortText KRN_FormatDoubleBrief(double value);

// The text of a Float or Double if that reads back equal, and else one of 9 or 17 digits.
KRN_ShortText KRN_FormatFloatExact(float value);
KRN_ShortText KRN_FormatDoubleExact(double value);

}  // namespace korrindel
