// Regular expressions over single bytes: compile a pattern once, then search many texts with it.
//
//   RGX_PatternBuffer buffer;
//   buffer.options = RGX_OPT_IGNORE_CASE;
//   if (const char* error = RGX_CompilePattern("colou?r", buffer)) ...
//   int32_t position = RGX_Search(buffer, text);
//
// Nothing here throws. docs/regular-expressions.md describes the syntax.

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace korrindel {

// Compare bytes through the translate table. Without one it has no effect.
inline constexpr uint32_t RGX_OPT_IGNORE_CASE = 0x01;
// Skip the blanks in the pattern, and everything from a '#' to the end of its line.
inline constexpr uint32_t RGX_OPT_EXTENDED = 0x02;
// '.' matches a line feed, a negated bracket expression does not, and '^', '$' and '\Z' match only
// at the ends of the text.
inline constexpr uint32_t RGX_OPT_POSIX_LINE = 0x04;

// The results of a search or match that are neither positions nor lengths. The second says that it
// ran out of memory, or of the work that it may do: see RGX_Search.
inline constexpr int32_t kRegexNoMatch = -1;
inline constexpr int32_t kRegexOutOfMemory = -2;

// Why a pattern did not compile. Only the first is no fault of the pattern.
inline constexpr char kRegexMemoryExhausted[] = "memory exhausted";
inline constexpr char kRegexTooBig[] = "regular expression too big";
inline constexpr char kRegexPrematureEnd[] = "premature end of regular expression";
inline constexpr char kRegexInvalid[] = "invalid regular expression";
inline constexpr char kRegexUnmatchedOpen[] = "unmatched (";
inline constexpr char kRegexUnmatchedClose[] = "unmatched )";
inline constexpr char kRegexNestedQuantifier[] = "nested *?+ in regexp";
inline constexpr char kRegexBoundTooBig[] = "too big quantifier in {,}";
inline constexpr char kRegexBoundsReversed[] = "can't do {n,m} with n > m";
inline constexpr char kRegexUndefinedSequence[] = "undefined (?...) sequence";
inline constexpr char kRegexUndefinedOption[] = "undefined (?...) inline option";

// Maps every byte to its case-folded form.
using RGX_TranslateTable = std::array<uint8_t, 256>;

struct RGX_Program;
class RGX_MatchState;
class RGX_LinearMatcher;

// A compiled pattern, and the working memory that its searches share: it serves one search at a
// time. The caller sets the first two members; the others belong to the engine.
struct RGX_PatternBuffer {
  RGX_PatternBuffer() noexcept;
  ~RGX_PatternBuffer();
  RGX_PatternBuffer(const RGX_PatternBuffer&) = delete;
  RGX_PatternBuffer& operator=(const RGX_PatternBuffer&) = delete;

  // RGX_OPT_ bits, read by the compiler.
  uint32_t options = 0;
  // The most entries that either backtracking stack may hold. The bound on the work of a search
  // would let them grow with its text, by many entries for each byte, and where the system
  // overcommits, a runaway pattern would have the process killed before any allocation failed.
  uint32_t stackLimit = 1U << 25;

  std::unique_ptr<const RGX_Program> program;
  std::unique_ptr<RGX_MatchState> state;
  std::unique_ptr<RGX_LinearMatcher> linear;
};

// Where the groups matched, as offsets into the text. Entry 0 is the whole match; a group that took
// no part has -1 in both.
struct RGX_Registers {
  std::vector<int32_t> start;
  std::vector<int32_t> end;
};

// Installs the process-wide table by which later compiles ignore case; null removes it. The table
// must stay valid while it is installed. A pattern keeps the folding that it was compiled with.
void RGX_SetTranslateTable(const RGX_TranslateTable* table) noexcept;

// Returns null, or one of the texts above; the buffer then matches nothing.
[[nodiscard]] const char* RGX_CompilePattern(std::string_view pattern,
                                             RGX_PatternBuffer& buffer) noexcept;

// Releases the compiled pattern and its working memory ahead of the buffer's destructor.
void RGX_FreePattern(RGX_PatternBuffer& buffer) noexcept;

// Tries the positions from `start` to `start + range` that lie within the text or at its end,
// backwards when the range is negative. Returns the first at which the pattern matches,
// kRegexNoMatch or kRegexOutOfMemory.
//
// Without a back reference, the work of one call is linear in the size of the text: see
// RGX_LinearMatcher. A pattern with a back reference is left to the backtracking matcher, whose
// work is bounded in proportion to the size of the text plus one, by a factor that the compiled
// pattern sets (from 1,024 to 65,536 steps for each position), plus 2^20 steps, and a call that
// would do more returns kRegexOutOfMemory.
//
// A pattern that begins with ".*" is not tried at the end of a non-empty text.
int32_t RGX_Search(RGX_PatternBuffer& buffer, std::string_view text, int32_t start = 0,
                   int32_t range = INT32_MAX, RGX_Registers* registers = nullptr) noexcept;

// Returns the length of the match that begins at `position`, kRegexNoMatch or kRegexOutOfMemory,
// within the same bound.
int32_t RGX_Match(RGX_PatternBuffer& buffer, std::string_view text, int32_t position,
                  RGX_Registers* registers = nullptr) noexcept;

}  // namespace korrindel
