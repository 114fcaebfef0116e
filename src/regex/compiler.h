#pragma once

#include <cstdint>
#include <string_view>

#include "regex/regex.h"

namespace korrindel {

// Writes the code of a pattern into a fresh program, with its counts and its folding. `translate`
// may be null. See RGX_WriteRepetition for the last. Throws xRGX_CompileError and std::bad_alloc.
void RGX_WriteProgram(std::string_view pattern, uint32_t options,
                      const RGX_TranslateTable* translate, RGX_Program& program,
                      bool rewriteOneByteBodies = true);

}  // namespace korrindel
