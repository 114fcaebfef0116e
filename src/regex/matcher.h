#pragma once

#include <cstddef>

#include "regex/literal_search.h"
#include "regex/regex.h"

namespace korrindel {

// The number of cells in the RGX_MatchState of a program.
size_t RGX_CellCount(const RGX_Program& program);

// Runs the buffer's program at a position from 0 to the size of the text. Returns where the match
// ends, or kRegexNowhere. Throws std::bad_alloc.
size_t RGX_RunMatcher(RGX_PatternBuffer& buffer, RGX_Bytes text, size_t position,
                      RGX_Registers* registers);

}  // namespace korrindel
