// The search runs the matcher at as few positions as it can. The next candidate is the next
// occurrence of the literal that every match begins with or, without one, the next byte in the
// fastmap. After a failed try, the rest of the line or of a leading run may be ruled out as well.
//
// Where the automaton of the pattern has a DFA, that first reads a long text for whether there may
// be a match at all; a search that wants only where its match begins, and whose match begins at
// the first position, is answered by that read. The search then begins with the backtracking
// matcher of the code, which is fastest where little is tried. Without a back reference, a search
// that runs out of the little work that this matcher may do starts again with the linear matcher,
// which answers within the size of the automaton times the text; a pattern with a look-ahead
// starts with the linear matcher over a long text, where the backtracking one would fill its
// stacks before it gave up. With a back reference, the backtracking matcher alone may do that
// work, and running out of it ends the search.

#include <algorithm>
#include <new>

#include "regex/linear_matcher.h"
#include "regex/match_state.h"
#include "regex/matcher.h"
#include "regex/program.h"
#include "regex/regex.h"

namespace korrindel {
namespace {

// Texts longer than this are read by the DFA first, where there is one: the few steps for each
// byte that the backtracking matcher may take before it gives the search over cost more there
// than reading the text.
constexpr size_t kLongText = size_t{1} << 16;

// How a search goes about it.
struct Way {
  bool filter = false;  // asks the DFA first
  bool linear = false;  // runs the linear matcher, else the backtracking one
};

size_t RunMatcher(RGX_PatternBuffer& buffer, Way way, RGX_Bytes text, size_t position,
                  RGX_Registers* registers) {
  if (way.linear) return buffer.linear->Match(position, registers);
  return RGX_RunMatcher(buffer, text, position, registers);
}

// Whether a match may begin at a position in [first, last].
RGX_Scan MayMatch(RGX_PatternBuffer& buffer, Way way, size_t first, size_t last) {
  return way.filter ? buffer.linear->MayMatch(first, last) : RGX_Scan::Maybe;
}

class Search {
 public:
  Search(RGX_PatternBuffer& buffer, Way way, RGX_Bytes text, RGX_Registers* registers)
      : mBuffer(buffer), mProgram(*buffer.program), mWay(way), mText(text), mRegisters(registers) {}

  // Both return the position of the match, or kRegexNowhere.
  size_t Forward(size_t first, size_t last) {
    if (mProgram.anchor == RGX_Anchor::Text) last = 0;
    if (first > last) return kRegexNowhere;
    const RGX_Scan scan = MayMatch(mBuffer, mWay, first, last);
    if (scan == RGX_Scan::None) return kRegexNowhere;
    if (scan == RGX_Scan::AtFirst && mRegisters == nullptr && NextCandidate(first, last) == first) {
      return first;
    }
    size_t position = first;
    while ((position = NextCandidate(position, last)) <= last) {
      if (mProgram.mustIsWholePattern && mRegisters == nullptr) return position;
      if (MatchesAt(position)) return position;
      position = LastRuledOut(position);
      if (position >= last) break;
      ++position;
    }
    return kRegexNowhere;
  }

  size_t Backward(size_t first, size_t last) {
    if (MayMatch(mBuffer, mWay, last, first) == RGX_Scan::None) return kRegexNowhere;
    for (size_t position = first + 1; position-- > last;) {
      if (CanBeginAt(position) && MatchesAt(position)) return position;
    }
    return kRegexNowhere;
  }

 private:
  bool CanBeginAt(size_t position) const {
    if (position < mText.size()) return mProgram.fastmap[mText[position]];
    return mProgram.anchor != RGX_Anchor::Line || mText.empty();
  }

  // Returns a position beyond `last` when there is none up to there.
  size_t NextCandidate(size_t position, size_t last) const {
    if (mProgram.must) return mProgram.must->Find(mText, position);
    while (position <= last && !CanBeginAt(position)) ++position;
    return position;
  }

  // A try has failed at `position`. So would every one up to the position returned.
  size_t LastRuledOut(size_t position) const {
    if (mProgram.anchor == RGX_Anchor::Line) return RGX_FindByte('\n', mText, position);
    if (mProgram.leadingSet) return mProgram.EndOfRun(*mProgram.leadingSet, mText, position);
    return position;
  }

  bool MatchesAt(size_t position) {
    return RunMatcher(mBuffer, mWay, mText, position, mRegisters) != kRegexNowhere;
  }

  RGX_PatternBuffer& mBuffer;
  const RGX_Program& mProgram;
  const Way mWay;
  const RGX_Bytes mText;
  RGX_Registers* const mRegisters;
};

// The frame of both entry points: checks the arguments, calls find(text, position, way) one way
// and, where the backtracking matcher runs out of its brief work or of its stacks, the linear way,
// and turns its result, or its lack of memory or of work, into theirs.
template <typename Find>
int32_t Guarded(RGX_PatternBuffer& buffer, std::string_view text, int32_t position, Find find) {
  if (text.size() > INT32_MAX) return kRegexOutOfMemory;
  if (!buffer.program || position < 0 || position > std::ssize(text)) return kRegexNoMatch;
  const RGX_Bytes bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const auto start = static_cast<size_t>(position);
  const auto answer = [](size_t result) {
    return result != kRegexNowhere ? static_cast<int32_t>(result) : kRegexNoMatch;
  };
  RGX_LinearMatcher* const linear = buffer.linear.get();
  const bool filter = linear != nullptr && linear->Filters() && bytes.size() > kLongText;
  // Over a long text, a look-ahead would fill the stacks of the backtracking matcher before it gave
  // the search over.
  const bool backtracking = linear == nullptr || !linear->LooksAhead() || bytes.size() <= kLongText;
  try {
    if (backtracking) {
      try {
        buffer.state->BeginSearch(bytes.size() + 1, linear != nullptr);
        if (linear != nullptr) linear->BeginSearch(bytes, buffer.stackLimit, false);
        return answer(find(bytes, start, Way{.filter = filter}));
      } catch (const xRGX_OutOfWork&) {
        if (linear == nullptr) throw;
      } catch (const std::bad_alloc&) {
        // Its stacks may have filled where the linear matcher needs less.
        if (linear == nullptr) throw;
      }
      buffer.state->Release();
    }
    // Where the DFA was asked first, it has said what it can.
    linear->BeginSearch(bytes, buffer.stackLimit, true);
    const bool asked = backtracking && filter;
    return answer(find(bytes, start, Way{.filter = linear->Filters() && !asked, .linear = true}));
  } catch (const std::bad_alloc&) {
  } catch (const xRGX_OutOfWork&) {
  }
  buffer.state->Release();
  if (linear != nullptr) linear->Release();
  return kRegexOutOfMemory;
}

}  // namespace

int32_t RGX_Search(RGX_PatternBuffer& buffer, std::string_view text, int32_t start, int32_t range,
                   RGX_Registers* registers) noexcept {
  return Guarded(buffer, text, start, [&](RGX_Bytes bytes, size_t first, Way way) {
    const auto last =
        static_cast<size_t>(std::clamp<int64_t>(int64_t{start} + range, 0, std::ssize(bytes)));
    Search search(buffer, way, bytes, registers);
    return range > 0 ? search.Forward(first, last) : search.Backward(first, last);
  });
}

int32_t RGX_Match(RGX_PatternBuffer& buffer, std::string_view text, int32_t position,
                  RGX_Registers* registers) noexcept {
  return Guarded(buffer, text, position, [&](RGX_Bytes bytes, size_t start, Way way) {
    if (MayMatch(buffer, way, start, start) == RGX_Scan::None) return kRegexNowhere;
    const size_t end = RunMatcher(buffer, way, bytes, start, registers);
    return end != kRegexNowhere ? end - start : kRegexNowhere;
  });
}

}  // namespace korrindel
