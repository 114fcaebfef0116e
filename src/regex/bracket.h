#pragma once

#include "regex/byte_classes.h"
#include "regex/pattern_reader.h"

namespace korrindel {

// Reads the items of a bracket expression, from after its "[" or "[^" up to and including the
// closing ']', and returns their bytes.
RGX_ByteSet RGX_ReadBracketItems(RGX_PatternReader& reader);

}  // namespace korrindel
