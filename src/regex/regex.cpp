/*
 * Compiles a pattern into a program and fills the caller's buffer with what a search needs to run
 * it. The old pattern goes first; the code is then written and optimized, and the matchers are
 * built from its final form. Compile errors and failed allocations end here as texts.
 */
#include "regex/regex.h"

#include <new>
#include <utility>

#include "regex/compile_error.h"
#include "regex/compiler.h"
#include "regex/linear_matcher.h"
#include "regex/match_state.h"
#include "regex/matcher.h"
#include "regex/optimizer.h"
#include "regex/program.h"

namespace korrindel {
namespace {

const RGX_TranslateTable* installedTable = nullptr;

}  // namespace

RGX_PatternBuffer::RGX_PatternBuffer() noexcept = default;
RGX_PatternBuffer::~RGX_PatternBuffer() = default;

void RGX_SetTranslateTable(const RGX_TranslateTable* table) noexcept { installedTable = table; }

const char* RGX_CompilePattern(std::string_view pattern, RGX_PatternBuffer& buffer) noexcept {
  RGX_FreePattern(buffer);
  try {
    auto program = std::make_unique<RGX_Program>();
    try {
      RGX_WriteProgram(pattern, buffer.options, installedTable, *program);
    } catch (const xRGX_CompileError& error) {
      // Rewriting one-byte bodies as sets can lengthen the code, so a pattern that is too big gets
      // a second try without it, in a fresh program because the first is partly written.
      if (error.text != kRegexTooBig) throw;
      program = std::make_unique<RGX_Program>();
      RGX_WriteProgram(pattern, buffer.options, installedTable, *program,
                       /*rewriteOneByteBodies=*/false);
    }
    RGX_Optimize(*program);
    if (!program->hasBackReference) {
      RGX_BuildAutomaton(*program, program->automaton.emplace());
      buffer.linear = std::make_unique<RGX_LinearMatcher>(*program);
    }
    buffer.state = std::make_unique<RGX_MatchState>(*program);
    // Stored last: a search takes a null program as no match, which is what an exception above
    // leaves behind. The move keeps the program at its heap address.
    buffer.program = std::move(program);
    return nullptr;
  } catch (const xRGX_CompileError& error) {
    return error.text;
  } catch (const std::bad_alloc&) {
    return kRegexMemoryExhausted;
  }
}

void RGX_FreePattern(RGX_PatternBuffer& buffer) noexcept {
  buffer.linear.reset();
  buffer.program.reset();
  buffer.state.reset();
}

}  // namespace korrindel
