// The backtracking matcher. It executes one instruction after the other. Where there is a choice it
// takes the preferred way and pushes a failure point for the other; when an instruction fails it
// resumes at the latest point. The points are on the heap, and nothing here recurses.
//
// Every match ends, because the only way back in the code is a LoopEnd, and that leaves its loop
// after an optional iteration that consumed nothing. How long it takes is another matter: each
// step counts against the work that the search may do, and so does each byte that a run, a '.*'
// or a back reference looks at.
//
// A program without back references gets little work here: when it would need more, the search
// goes over to the matcher whose work is linear in the text (RGX_LinearMatcher).

#include "regex/matcher.h"

#include <algorithm>
#include <optional>

#include "regex/assertion.h"
#include "regex/match_state.h"
#include "regex/program.h"

namespace korrindel {
namespace {

using Kind = RGX_FailurePoint::Kind;
constexpr uint32_t kUnset = RGX_MatchState::kUnset;

class Matcher {
 public:
  Matcher(const RGX_Program& program, RGX_MatchState& state, RGX_Bytes text, size_t position)
      : mProgram(program),
        mState(state),
        mText(text),
        mNext(program.Begin()),
        mPosition(position) {}

  size_t Match() {
    const RGX_Instruction end = mProgram.End();
    while (mNext != end) {
      if (!Step() && !Backtrack()) return kRegexNowhere;
    }
    return mPosition;
  }

  // After a match that began at `start`.
  void Report(size_t start, RGX_Registers& registers) const {
    registers.start.assign(mProgram.registerCount, -1);
    registers.end.assign(mProgram.registerCount, -1);
    registers.start[0] = static_cast<int32_t>(start);
    registers.end[0] = static_cast<int32_t>(mPosition);
    for (size_t group = 1; group < mProgram.registerCount; ++group) {
      if (mState.Get(EndCell(group)) == kUnset) continue;
      registers.start[group] = static_cast<int32_t>(mState.Get(StartCell(group)));
      registers.end[group] = static_cast<int32_t>(mState.Get(EndCell(group)));
    }
  }

 private:
  // Two cells for each group, then two for each loop. The end of an open group is unset, and so is
  // the start of a required iteration.
  static size_t StartCell(size_t group) { return 2 * group; }
  static size_t EndCell(size_t group) { return 2 * group + 1; }
  size_t CountCell(uint16_t slot) const { return 2 * size_t{mProgram.registerCount + slot}; }
  size_t IterationStartCell(uint16_t slot) const { return CountCell(slot) + 1; }
  size_t CountCell(RGX_Instruction loop) const { return CountCell(loop.LoopSlot()); }
  size_t IterationStartCell(RGX_Instruction loop) const { return CountCell(loop) + 1; }

  // Executes one instruction. Returns false when it fails.
  bool Step() {
    const RGX_Instruction at = mNext;
    mState.Spend(1);
    mNext = at.Next();
    if (at.IsLiteral()) return MatchLiteral(at);
    if (at.ConsumesBytes()) return MatchByte(at);
    if (at.IsAssertion()) return RGX_AssertionHolds(at.Op(), mText, mPosition);
    if (at.IsRun()) return MatchRun(at);
    if (at.IsBackReference()) return MatchBackReference(at);
    Steer(at);
    return at.Op() != RGX_Op::PopAndFail;
  }

  // The instructions that make no demand on the text.
  void Steer(RGX_Instruction at) {
    switch (at.Op()) {
      case RGX_Op::AnyCharRepeat:
        return TakeUpTo(LineEnd(at), mPosition);
      case RGX_Op::AnyByteRepeat:
        return TakeUpTo(mText.size(), mPosition);
      case RGX_Op::StartMemory:
        return OpenGroup(at.Group());
      case RGX_Op::StopMemory:
        return mState.Set(EndCell(at.Group()), Position());
      case RGX_Op::LastByteMemory:
        mState.Set(StartCell(at.Group()), Position() - 1);
        return mState.Set(EndCell(at.Group()), Position());
      case RGX_Op::OnFailureJump:
        return Prefer(mNext, at.Target());
      case RGX_Op::TryNext:
        return Prefer(at.Target(), mNext);
      case RGX_Op::Loop:
      case RGX_Op::LazyLoop:
        return Iterate(at, 0);
      case RGX_Op::LoopEnd:
        return EndIteration(at.Target());
      case RGX_Op::LookAhead:
        return Push(Kind::LookAhead, at.Target(), mPosition, mPosition);
      case RGX_Op::NegativeLookAhead:
        return Push(Kind::NegativeLookAhead, at.Target(), mPosition, mPosition);
      case RGX_Op::LookAheadEnd:
      case RGX_Op::PopAndFail:
        mPosition = mState.CutLookAhead();
        return;
      default:  // Jump
        mNext = at.Target();
    }
  }

  // Choices

  uint32_t Position() const { return static_cast<uint32_t>(mPosition); }

  void Push(Kind kind, RGX_Instruction resume, size_t highest, size_t lowest) {
    mState.Push({kind, static_cast<uint16_t>(mProgram.OffsetOf(resume)),
                 static_cast<uint32_t>(highest), static_cast<uint32_t>(lowest)});
  }

  void Prefer(RGX_Instruction first, RGX_Instruction second) {
    Push(Kind::Choice, second, mPosition, mPosition);
    mNext = first;
  }

  // Goes on at `end`, and on failure at each position before it down to `lowest`.
  void TakeUpTo(size_t end, size_t lowest) {
    if (end > lowest) Push(Kind::Choice, mNext, end - 1, lowest);
    mPosition = end;
  }

  bool Backtrack() {
    while (mState.HasFailurePoint()) {
      mState.Spend(1);
      if (!PassPositionsThatFail()) continue;
      const RGX_FailurePoint point = mState.Resume();
      if (point.kind == Kind::LookAhead) continue;
      mNext = RGX_Instruction(mProgram.code.data() + point.resume);
      mPosition = point.position;
      return true;
    }
    return false;
  }

  // Lowers the top failure point to the highest of its positions at which the code it resumes at
  // might not fail at once, or drops it when there is none. That code fails at once where it has
  // to take a byte of a set that is not there.
  bool PassPositionsThatFail() {
    RGX_FailurePoint& point = mState.TopPoint();
    if (point.kind != Kind::Choice) return true;
    const uint16_t set = point.resume < mProgram.followSetAt.size()
                             ? mProgram.followSetAt[point.resume]
                             : RGX_Program::kNone;
    if (set == RGX_Program::kNone) return true;
    const size_t found = HighestOfSet(set, point.lowest, point.position + size_t{1});
    if (found == kRegexNowhere) {
      mState.DropPoint();
      return false;
    }
    point.position = static_cast<uint32_t>(found);
    return true;
  }

  // The highest position in [lowest, end) whose byte is in the set, or kRegexNowhere. What an
  // earlier look found without the set is passed at once; what is looked at counts as work.
  size_t HighestOfSet(uint16_t index, size_t lowest, size_t end) {
    const RGX_ByteSet& set = mProgram.followSets[index];
    RGX_KnownGap& gap = mState.KnownGap(index);
    end = std::min(end, mText.size());
    size_t at = end;
    size_t gapEnd = end;
    if (gap.low <= end && end <= gap.end) {
      at = gap.low;
      gapEnd = gap.end;
    }
    const size_t looked = at;
    while (at > lowest && !set[mText[at - 1]]) --at;
    if (looked > at) {
      mState.Spend(looked - at);
      gap = {at, gapEnd};
    }
    return at > lowest ? at - 1 : kRegexNowhere;
  }

  // Bytes

  bool MatchLiteral(RGX_Instruction at) {
    mPosition = RGX_MatchLiteralAt(at.Bytes(), mText, mPosition, mProgram.TranslateFor(at));
    return mPosition != kRegexNowhere;
  }

  bool MatchByte(RGX_Instruction at) {
    if (AtEnd()) return false;
    const uint8_t byte = mText[mPosition++];
    return mProgram.WithByteTest(at, [byte](auto accepts) { return accepts(byte); });
  }

  bool MatchRun(RGX_Instruction run) {
    const RGX_Instruction body = mNext;
    const RGX_Bounds bounds = run.RunBounds();
    const size_t limit = bounds.max == RGX_Bounds::kUnbounded
                             ? mText.size()
                             : std::min(mText.size(), mPosition + bounds.max);
    const size_t end = EndOfRun(run, limit, [&](size_t stop) {
      return mProgram.EndOfRun(body, mText.first(stop), mPosition);
    });
    const size_t shortest = mPosition + bounds.min;
    if (end < shortest) return false;
    mNext = body.Next();
    TakeUpTo(end, run.Op() == RGX_Op::FinalRun ? end : shortest);
    return true;
  }

  size_t LineEnd(RGX_Instruction repeat) {
    return EndOfRun(repeat, mText.size(), [&](size_t stop) {
      return std::min(RGX_FindByte('\n', mText.first(stop), mPosition), stop);
    });
  }

  // The end of the run from the position on, but not beyond `limit`, by what `scan` finds up to
  // where it is told to stop, or what an earlier scan of the same instruction found. A run that
  // reaches the beginning of one found before goes on to its end.
  template <typename Scan>
  size_t EndOfRun(RGX_Instruction at, size_t limit, Scan scan) {
    RGX_KnownRun& known = mState.KnownRun(mProgram.runSlotAt[mProgram.OffsetOf(at)]);
    if (known.from <= mPosition && mPosition <= known.end) return std::min(known.end, limit);
    const bool before = mPosition < known.from && known.from <= known.end;
    const size_t stop = before ? std::min(known.from, limit) : limit;
    const size_t end = scan(stop);
    mState.Spend(end - mPosition);
    if (before && end == known.from) {
      known.from = mPosition;
      return std::min(known.end, limit);
    }
    if (end < limit || limit == mText.size()) known = {mPosition, end};
    return end;
  }

  // Groups

  void OpenGroup(size_t group) {
    mState.Set(StartCell(group), Position());
    mState.Set(EndCell(group), kUnset);
  }

  // A group that is open, or took no part, stands for the empty text.
  bool MatchBackReference(RGX_Instruction at) {
    const uint32_t start = mState.Get(StartCell(at.Group()));
    const uint32_t end = mState.Get(EndCell(at.Group()));
    if (end == kUnset) return true;
    const RGX_Bytes captured = mText.subspan(start, end - start);
    const RGX_Bytes rest = mText.subspan(mPosition);
    mState.Spend(captured.size());
    mPosition += captured.size();
    return captured.size() <= rest.size() &&
           RGX_SameBytes(captured, rest.first(captured.size()), mProgram.TranslateFor(at));
  }

  // Loops

  // Goes into the body or past the loop, after `count` iterations.
  void Iterate(RGX_Instruction loop, uint32_t count) {
    const RGX_Bounds bounds = loop.LoopBounds();
    const RGX_Instruction body = loop.Next();
    const RGX_Instruction exit = loop.Target();
    if (count == bounds.max) {
      mNext = exit;
      return;
    }
    const bool required = count < bounds.min;
    // Beyond its minimum an unbounded loop has nothing to count.
    const bool counted = required || bounds.max != RGX_Bounds::kUnbounded;
    mState.Set(CountCell(loop), counted ? count + 1 : count);
    mState.Set(IterationStartCell(loop), required ? kUnset : Position());
    if (required) {
      mNext = body;
    } else if (loop.Op() == RGX_Op::LazyLoop) {
      Prefer(exit, body);
    } else {
      Prefer(body, exit);
    }
  }

  void EndIteration(RGX_Instruction loop) {
    if (mState.Get(IterationStartCell(loop)) == Position()) return;
    Iterate(loop, mState.Get(CountCell(loop)));
  }

  bool AtEnd() const { return mPosition == mText.size(); }

  const RGX_Program& mProgram;
  RGX_MatchState& mState;
  const RGX_Bytes mText;
  RGX_Instruction mNext;
  size_t mPosition;  // meaningless from a failure until Backtrack
};

}  // namespace

size_t RGX_RunMatcher(RGX_PatternBuffer& buffer, RGX_Bytes text, size_t position,
                      RGX_Registers* registers) {
  buffer.state->Reset(buffer.stackLimit);
  Matcher matcher(*buffer.program, *buffer.state, text, position);
  const size_t end = matcher.Match();
  if (end != kRegexNowhere && registers != nullptr) matcher.Report(position, *registers);
  return end;
}

}  // namespace korrindel
