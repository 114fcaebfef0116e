#pragma once

#include <cstddef>

#include "regex/byte_classes.h"
#include "regex/instruction.h"
#include "regex/literal_search.h"

namespace korrindel {

// Whether an assertion holds at a position of the text, from 0 to its size. A final line feed ends
// the last line; it does not begin another. Behind the position, every byte beyond ASCII is a word
// byte. Nop holds everywhere.
inline bool RGX_AssertionHolds(RGX_Op assertion, RGX_Bytes text, size_t position) {
  const bool atEnd = position == text.size();
  const bool afterLineFeed = position > 0 && text[position - 1] == '\n';
  const bool atLineEnd = atEnd ? !afterLineFeed : text[position] == '\n';
  const auto beforeWordByte = [&] { return !atEnd && RGX_IsInClass(text[position], kByteWord); };
  const auto afterWordByte = [&] {
    return position > 0 &&
           (text[position - 1] >= 0x80 || RGX_IsInClass(text[position - 1], kByteWord));
  };
  switch (assertion) {
    case RGX_Op::BegLine:
      return position == 0 || (afterLineFeed && !atEnd);
    case RGX_Op::EndLine:
      return atLineEnd;
    case RGX_Op::BegBuf:
      return position == 0;
    case RGX_Op::EndBuf:
      return atEnd;
    case RGX_Op::EndLastLine:
      return atLineEnd && position + 1 >= text.size();
    case RGX_Op::WordBeg:
      return !afterWordByte() && beforeWordByte();
    case RGX_Op::WordEnd:
      return afterWordByte() && !beforeWordByte();
    case RGX_Op::WordBound:
      return afterWordByte() != beforeWordByte();
    case RGX_Op::NotWordBound:
      return afterWordByte() == beforeWordByte();
    default:  // Nop
      return true;
  }
}

}  // namespace korrindel
