#pragma once

#include <cstddef>

#include "regex/literal_search.h"
#include "regex/regex.h"

namespace korrindel {

// Runs the buffer's program at a position from 0 to the size of the text, within the search that
// RGX_MatchState::BeginSearch began. Returns where the match ends, or kRegexNowhere. Throws
// std::bad_alloc and xRGX_OutOfWork.
size_t RGX_RunMatcher(RGX_PatternBuffer& buffer, RGX_Bytes text, size_t position,
                      RGX_Registers* registers);

}  // namespace korrindel
