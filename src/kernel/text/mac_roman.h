// Text is Windows-1252 in memory, and Mac Roman in a volume of the foreign byte order. The two
// conversions are inverse permutations of the bytes from 0x80 up, so nothing is ever lost.

#pragma once

#include "kernel/base/types.h"

namespace korrindel {

// `target` is at least as long as `source`, and may be the same memory.
void KRN_ConvertMacToWin(ByteSpan source, MutableByteSpan target);
void KRN_ConvertWinToMac(ByteSpan source, MutableByteSpan target);

inline void KRN_ConvertMacToWin(MutableByteSpan text) { KRN_ConvertMacToWin(text, text); }
inline void KRN_ConvertWinToMac(MutableByteSpan text) { KRN_ConvertWinToMac(text, text); }

}  // namespace korrindel
