#include "regex/optimizer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "regex/program.h"

namespace korrindel {
namespace {

// Requires instruction.ConsumesBytes().
RGX_ByteSet FirstBytes(const RGX_Program& program, RGX_Instruction instruction) {
  return program.WithByteTest(instruction, [](auto test) { return RGX_BytesWhere(test); });
}

// The first instruction from `at` on that looks at the text or makes a choice. May be the end.
RGX_Instruction SkipGroupMarks(const RGX_Program& program, RGX_Instruction at) {
  while (at != program.End() &&
         (at.Op() == RGX_Op::Nop || at.Op() == RGX_Op::StartMemory ||
          at.Op() == RGX_Op::StopMemory || at.Op() == RGX_Op::LastByteMemory)) {
    at = at.Next();
  }
  return at;
}

// The only bytes before which an instruction can succeed, if it is that simple. This says nothing
// about the end of the text.
std::optional<RGX_ByteSet> RequiredBytes(const RGX_Program& program, RGX_Instruction at) {
  if (at.ConsumesBytes()) return FirstBytes(program, at);
  if (at.IsRun() && at.RunBounds().min > 0) return FirstBytes(program, at.Next());
  if (at.Op() == RGX_Op::EndBuf) return RGX_ByteSet();
  if (at.Op() == RGX_Op::EndLine || at.Op() == RGX_Op::EndLastLine) return RGX_ByteSet().set('\n');
  return std::nullopt;
}

// A byte that a run gives back is the next one for what follows it. That is of no use when no byte
// suits both.
bool IsFinal(const RGX_Program& program, RGX_Instruction run) {
  const RGX_Instruction body = run.Next();
  const RGX_Instruction following = SkipGroupMarks(program, body.Next());
  if (following == program.End()) return true;
  const std::optional<RGX_ByteSet> required = RequiredBytes(program, following);
  return required && (*required & FirstBytes(program, body)).none();
}

void FinalizeRuns(RGX_Program& program) {
  for (RGX_Instruction at = program.Begin(); at != program.End(); at = at.Next()) {
    if (at.Op() == RGX_Op::Run && IsFinal(program, at)) {
      program.code[program.OffsetOf(at)] = static_cast<uint8_t>(RGX_Op::FinalRun);
    }
  }
}

// Collects the bytes before which a match can begin, from the instructions that can be reached
// without consuming any. One pass finds those, since the only backward jump leads to the head of a
// loop, which has been reached already. In doubt a byte is included: most assertions and all
// look-aheads are taken to hold.
class FastmapBuilder {
 public:
  explicit FastmapBuilder(const RGX_Program& program)
      : mProgram(program), mReached(program.code.size()) {}

  RGX_ByteSet Build() {
    Reach(mProgram.Begin());
    for (RGX_Instruction at = mProgram.Begin(); at != mProgram.End(); at = at.Next()) {
      if (mReached[mProgram.OffsetOf(at)]) Visit(at);
    }
    return mBytes;
  }

 private:
  void Reach(RGX_Instruction at) {
    if (at == mProgram.End()) {
      mBytes.set();
    } else {
      mReached[mProgram.OffsetOf(at)] = true;
    }
  }

  void Visit(RGX_Instruction at) {
    if (const std::optional<RGX_ByteSet> required = RequiredBytes(mProgram, at)) {
      mBytes |= *required;
    } else if (at.IsDotRepeat() || at.IsBackReference()) {
      mBytes.set();
    } else {
      ReachSuccessors(at);
    }
  }

  void ReachSuccessors(RGX_Instruction at) {
    switch (at.Op()) {
      case RGX_Op::Jump:
      case RGX_Op::LookAhead:
      case RGX_Op::NegativeLookAhead:
        return Reach(at.Target());
      case RGX_Op::OnFailureJump:
      case RGX_Op::TryNext:
        Reach(at.Target());
        break;
      case RGX_Op::Loop:
      case RGX_Op::LazyLoop:
        if (at.LoopBounds().min == 0) Reach(at.Target());
        break;
      case RGX_Op::Run:
      case RGX_Op::FinalRun:
        Reach(at.Next().Next());
        break;
      default:
        break;
    }
    Reach(at.Next());
  }

  const RGX_Program& mProgram;
  std::vector<bool> mReached;
  RGX_ByteSet mBytes;
};

void RGX_CompileFastmap(RGX_Program& program) {
  const RGX_ByteSet bytes = FastmapBuilder(program).Build();
  for (size_t byte = 0; byte < bytes.size(); ++byte) program.fastmap[byte] = bytes[byte];
}

// Whether the code, which is not empty, begins with ".*" or "(.*".
bool HasLeadingAny(const RGX_Program& program) {
  const RGX_Instruction first = program.Begin();
  return (first.Op() == RGX_Op::StartMemory ? first.Next() : first).IsDotRepeat();
}

// A leading unbounded repetition that failed has tried the rest of the pattern wherever a later
// start within its run could. That settles those starts, unless a back reference makes the outcome
// depend on where a group began.
void StudyLeadingRepetition(RGX_Program& program, RGX_Instruction first) {
  if (program.hasBackReference) return;
  if (HasLeadingAny(program)) {
    program.anchor = RGX_Anchor::Line;
  } else if (first.IsRun() && first.RunBounds().max == RGX_Bounds::kUnbounded) {
    program.leadingSet = first.Next();
  }
}

void StudyFirstInstruction(RGX_Program& program) {
  const RGX_Instruction first = SkipGroupMarks(program, program.Begin());
  if (first == program.End()) return;
  if (first.IsLiteral()) {
    program.must.emplace(first.Bytes(), program.TranslateFor(first));
    program.mustIsWholePattern = SkipGroupMarks(program, first.Next()) == program.End();
  } else if (first.Op() == RGX_Op::BegBuf) {
    program.anchor = RGX_Anchor::Text;
  } else if (first.Op() == RGX_Op::BegLine) {
    program.anchor = RGX_Anchor::Line;
  } else {
    StudyLeadingRepetition(program, first);
  }
}

// The work that a search may do for each position of its text: enough for one visit of each state
// of the memo, and for the steps between them.
constexpr uint32_t kLeastWorkPerPosition = 1024;
constexpr uint32_t kMostWorkPerPosition = 1 << 16;
constexpr uint32_t kWorkPerMemoRow = 8;
constexpr uint32_t kWorkPerInstruction = 4;
// A memo point with more states of its loops than this is left out.
constexpr size_t kMostLoopStates = 64;
// A loop whose iterations up to its maximum are told apart has no more than this.
constexpr uint16_t kMostExactCounts = 32;

// The places where ways through the code meet: each target of a jump or a choice, the places where
// a failure point resumes, and the entry and exit of each iteration. Repeated work passes through
// them, and the state of the match there is its position, and that of the loops around: in a
// loop, the count of its iterations where it has an upper bound, and whether the one under way has
// consumed anything; the groups matter only to a back reference. Inside a look-ahead, where the
// match later goes back to where it began, they are left out.
class MemoStudy {
 public:
  explicit MemoStudy(RGX_Program& program) : mProgram(program), mMeeting(program.code.size() + 1) {}

  void Run() {
    mProgram.runSlotAt.assign(mProgram.code.size(), RGX_Program::kNone);
    if (!mProgram.hasBackReference)
      mProgram.memoPointAt.assign(mProgram.code.size(), RGX_Program::kNone);
    size_t instructions = 0;
    for (RGX_Instruction at = mProgram.Begin(); at != mProgram.End(); at = at.Next()) {
      NoteMeetings(at);
      ++instructions;
    }
    for (RGX_Instruction at = mProgram.Begin(); at != mProgram.End(); at = at.Next()) {
      const size_t offset = mProgram.OffsetOf(at);
      while (!mLoops.empty() && mLoops.back().exit <= offset) mLoops.pop_back();
      while (!mLookAheadEnds.empty() && mLookAheadEnds.back() <= offset) mLookAheadEnds.pop_back();
      if (mMeeting[offset] && !mProgram.memoPointAt.empty()) AddMemoPoint(offset);
      Enter(at);
    }
    const uint64_t work = kLeastWorkPerPosition + uint64_t{kWorkPerMemoRow} * mProgram.memoRows +
                          uint64_t{kWorkPerInstruction} * instructions;
    mProgram.workPerPosition =
        static_cast<uint32_t>(std::min<uint64_t>(work, kMostWorkPerPosition));
  }

 private:
  struct OpenLoop {
    size_t exit;
    RGX_MemoLoop loop;
  };

  void Meet(RGX_Instruction at) { mMeeting[mProgram.OffsetOf(at)] = true; }

  void NoteMeetings(RGX_Instruction at) {
    switch (at.Op()) {
      case RGX_Op::OnFailureJump:
      case RGX_Op::TryNext:
      case RGX_Op::Loop:
      case RGX_Op::LazyLoop:
        Meet(at.Next());
        [[fallthrough]];
      case RGX_Op::Jump:
      case RGX_Op::LookAhead:
      case RGX_Op::NegativeLookAhead:
        return Meet(at.Target());
      case RGX_Op::Run:
      case RGX_Op::FinalRun:
        mProgram.runSlotAt[mProgram.OffsetOf(at)] = mProgram.runCount++;
        NoteFollowSet(at.Next().Next());
        return Meet(at.Next().Next());
      case RGX_Op::AnyCharRepeat:
        mProgram.runSlotAt[mProgram.OffsetOf(at)] = mProgram.runCount++;
        [[fallthrough]];
      case RGX_Op::AnyByteRepeat:
        NoteFollowSet(at.Next());
        return Meet(at.Next());
      default:
        return;
    }
  }

  // The bytes of which the code from `at` on has to take one before anything else matters: past
  // the groups that it opens and closes, a byte or a run of at least one.
  void NoteFollowSet(RGX_Instruction at) {
    const size_t offset = mProgram.OffsetOf(at);
    while (at != mProgram.End() &&
           (at.Op() == RGX_Op::StartMemory || at.Op() == RGX_Op::StopMemory ||
            at.Op() == RGX_Op::LastByteMemory)) {
      at = at.Next();
    }
    if (at == mProgram.End()) return;
    if (at.IsRun()) {
      if (at.RunBounds().min == 0) return;
      at = at.Next();
    }
    if (!at.ConsumesBytes()) return;
    if (mProgram.followSetAt.empty()) {
      mProgram.followSetAt.assign(mProgram.code.size(), RGX_Program::kNone);
    }
    mProgram.followSetAt[offset] = static_cast<uint16_t>(mProgram.followSets.size());
    mProgram.followSets.push_back(
        mProgram.WithByteTest(at, [](auto test) { return RGX_BytesWhere(test); }));
  }

  void Enter(RGX_Instruction at) {
    if (at.Op() == RGX_Op::Loop || at.Op() == RGX_Op::LazyLoop) {
      const auto [min, max] = at.LoopBounds();
      const bool exact = max <= kMostExactCounts;
      const uint16_t counts = exact ? max : std::max<uint16_t>(min, 1);
      mLoops.push_back({mProgram.OffsetOf(at.Target()), {at.LoopSlot(), min, max, counts, exact}});
    } else if (at.Op() == RGX_Op::LookAhead || at.Op() == RGX_Op::NegativeLookAhead) {
      mLookAheadEnds.push_back(mProgram.OffsetOf(at.Target()));
    }
  }

  void AddMemoPoint(size_t offset) {
    if (!mLookAheadEnds.empty()) return;
    size_t states = 1;
    for (const OpenLoop& open : mLoops) {
      states *= 2 * size_t{open.loop.counts};
      if (open.loop.counts > kMostExactCounts || states > kMostLoopStates) return;
    }
    const auto firstLoop = static_cast<uint32_t>(mProgram.memoLoops.size());
    for (const OpenLoop& open : mLoops) mProgram.memoLoops.push_back(open.loop);
    mProgram.memoPointAt[offset] = static_cast<uint16_t>(mProgram.memoPoints.size());
    mProgram.memoPoints.push_back(
        {mProgram.memoRows, firstLoop, static_cast<uint32_t>(mProgram.memoLoops.size())});
    mProgram.memoRows += static_cast<uint32_t>(states);
  }

  RGX_Program& mProgram;
  std::vector<bool> mMeeting;
  std::vector<OpenLoop> mLoops;  // around the instruction, outermost first
  std::vector<size_t> mLookAheadEnds;
};

}  // namespace

void RGX_Optimize(RGX_Program& program) {
  FinalizeRuns(program);
  RGX_CompileFastmap(program);
  StudyFirstInstruction(program);
  MemoStudy(program).Run();
}

}  // namespace korrindel
