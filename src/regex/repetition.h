// Quantifiers and intervals. When the compiler meets one, the atom has already been written: it is
// the code from some place to the end. That code is then wrapped in a loop, or copied.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "regex/code_writer.h"
#include "regex/instruction.h"
#include "regex/pattern_reader.h"
#include "regex/program.h"

namespace korrindel {

struct RGX_Repetition {
  RGX_Bounds bounds;
  bool lazy;
};

// Reads what follows the quantifier '*', '+' or '?'.
RGX_Repetition RGX_ReadQuantifier(RGX_PatternReader& reader, uint8_t quantifier);

// Reads what follows a '{'. If that is no interval, returns nothing and leaves the reader alone.
std::optional<RGX_Repetition> RGX_ReadInterval(RGX_PatternReader& reader);

// Repeats the code from `atom` on, which is the end of the program's code. A loop that needs a slot
// takes the program's next one. A body that takes one byte on every way through it is rewritten
// as a set first, unless that is turned off, for the rare pattern that the set makes too long.
void RGX_WriteRepetition(RGX_CodeWriter& code, size_t atom, RGX_Repetition repetition,
                         RGX_Program& program, bool rewriteOneByteBodies);

}  // namespace korrindel
