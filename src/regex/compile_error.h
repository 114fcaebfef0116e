#pragma once

namespace korrindel {

// Ends a compile with one of the error texts. It never leaves RGX_CompilePattern.
struct xRGX_CompileError {
  const char* text;
};

}  // namespace korrindel
