// The search runs the matcher at as few positions as it can. The next candidate is the next
// occurrence of the literal that every match begins with or, without one, the next byte in the
// fastmap. After a failed try, the rest of the line or of a leading run may be ruled out as well.

#include <algorithm>
#include <new>

#include "regex/match_state.h"
#include "regex/matcher.h"
#include "regex/program.h"
#include "regex/regex.h"

namespace korrindel {
namespace {

class Search {
 public:
  Search(RGX_PatternBuffer& buffer, RGX_Bytes text, RGX_Registers* registers)
      : mBuffer(buffer), mProgram(*buffer.program), mText(text), mRegisters(registers) {}

  // Both return the position of the match, or kRegexNowhere.
  size_t Forward(size_t first, size_t last) {
    if (mProgram.anchor == RGX_Anchor::Text) last = 0;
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
    return RGX_RunMatcher(mBuffer, mText, position, mRegisters) != kRegexNowhere;
  }

  RGX_PatternBuffer& mBuffer;
  const RGX_Program& mProgram;
  const RGX_Bytes mText;
  RGX_Registers* const mRegisters;
};

// The frame of both entry points: checks the arguments, calls find(text, position), and turns its
// result, or its lack of memory or of work, into theirs.
template <typename Find>
int32_t Guarded(RGX_PatternBuffer& buffer, std::string_view text, int32_t position, Find find) {
  if (text.size() > INT32_MAX) return kRegexOutOfMemory;
  if (!buffer.program || position < 0 || position > std::ssize(text)) return kRegexNoMatch;
  try {
    const RGX_Bytes bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    buffer.state->BeginSearch(bytes.size() + 1);
    const size_t result = find(bytes, static_cast<size_t>(position));
    return result != kRegexNowhere ? static_cast<int32_t>(result) : kRegexNoMatch;
  } catch (const std::bad_alloc&) {
  } catch (const xRGX_OutOfWork&) {
  }
  buffer.state->Release();
  return kRegexOutOfMemory;
}

}  // namespace

int32_t RGX_Search(RGX_PatternBuffer& buffer, std::string_view text, int32_t start, int32_t range,
                   RGX_Registers* registers) noexcept {
  return Guarded(buffer, text, start, [&](RGX_Bytes bytes, size_t first) {
    const auto last =
        static_cast<size_t>(std::clamp<int64_t>(int64_t{start} + range, 0, std::ssize(bytes)));
    Search search(buffer, bytes, registers);
    return range > 0 ? search.Forward(first, last) : search.Backward(first, last);
  });
}

int32_t RGX_Match(RGX_PatternBuffer& buffer, std::string_view text, int32_t position,
                  RGX_Registers* registers) noexcept {
  return Guarded(buffer, text, position, [&](RGX_Bytes bytes, size_t start) {
    const size_t end = RGX_RunMatcher(buffer, bytes, start, registers);
    return end != kRegexNowhere ? end - start : kRegexNowhere;
  });
}

}  // namespace korrindel
