// Quantifiers and intervals. When the compiler meets one, the atom has already been written: it is
// the code from some place to the end. That code is then wrapped in a loop, or copied.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "regex/code_writer.h"
#include "regex/instruction.h"
#include "regex/pattern_reader.h"

namespace korrindel {

struct RGX_Repetition {
  RGX_Bounds bounds;
  bool lazy;
};

// Reads what follows the quantifier '*', '+' or '?'.
RGX_Repetition RGX_ReadQuantifier(RGX_PatternReader& reader, uint8_t quantifier);

// Reads what follows a '{'. If that is no interval, returns nothing and leaves the reader alone.
std::optional<RGX_Repetition> RGX_ReadInterval(RGX_PatternReader& reader);

// Repeats the code from `atom` on. A loop that needs a slot takes `loopCount` and increments it.
void RGX_WriteRepetition(RGX_CodeWriter& code, size_t atom, RGX_Repetition repetition,
                         uint32_t& loopCount);

}  // namespace korrindel
