// Bytes as hexadecimal text.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/base/types.h"

namespace korrindel {

// Appends the two upper-case digits of a byte.
void KRN_AppendHex(std::string& text, uint8_t byte);

// Sixteen pairs of digits to a line, between blanks, with no line break after the last line. An
// indent above 0 starts each line with indent + 1 tabs. `withCharacters` adds a column that shows
// the printable bytes as themselves and the others as ".".
std::string KRN_HexDump(ByteSpan bytes, bool withCharacters = false, uint32_t indent = 0);

// Reads a dump without the character column: pairs of digits in either case, each followed by one
// separator and any white space. Nothing when a pair is cut short or is not hexadecimal, or when a
// digit stands in a separator's place.
std::optional<std::vector<uint8_t>> KRN_HexToBytes(std::string_view text);

}  // namespace korrindel
