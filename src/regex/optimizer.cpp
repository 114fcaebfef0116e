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

// The work that the backtracking matcher may do for each position of a text where no other
// matcher takes over (RGX_MatchState::BeginSearch): enough to try every instruction a few times.
constexpr uint32_t kLeastWorkPerPosition = 1024;
constexpr uint32_t kMostWorkPerPosition = 1 << 16;
constexpr uint32_t kWorkPerInstruction = 4;

// Gives each run, and each repetition of '.', a slot in which the matcher keeps the end it found,
// and notes the set of bytes that the code after it has to begin with.
class RunStudy {
 public:
  explicit RunStudy(RGX_Program& program) : mProgram(program) {}

  void Run() {
    mProgram.runSlotAt.assign(mProgram.code.size(), RGX_Program::kNone);
    size_t instructions = 0;
    for (RGX_Instruction at = mProgram.Begin(); at != mProgram.End(); at = at.Next()) {
      Note(at);
      ++instructions;
    }
    const uint64_t work = kLeastWorkPerPosition + uint64_t{kWorkPerInstruction} * instructions;
    mProgram.workPerPosition =
        static_cast<uint32_t>(std::min<uint64_t>(work, kMostWorkPerPosition));
  }

 private:
  void Note(RGX_Instruction at) {
    switch (at.Op()) {
      case RGX_Op::Run:
      case RGX_Op::FinalRun:
        mProgram.runSlotAt[mProgram.OffsetOf(at)] = mProgram.runCount++;
        return NoteFollowSet(at.Next().Next());
      case RGX_Op::AnyCharRepeat:
        mProgram.runSlotAt[mProgram.OffsetOf(at)] = mProgram.runCount++;
        [[fallthrough]];
      case RGX_Op::AnyByteRepeat:
        return NoteFollowSet(at.Next());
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

  RGX_Program& mProgram;
};

}  // namespace

void RGX_Optimize(RGX_Program& program) {
  FinalizeRuns(program);
  RGX_CompileFastmap(program);
  StudyFirstInstruction(program);
  RunStudy(program).Run();
}

}  // namespace korrindel
