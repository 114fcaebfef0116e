#include "regex/repetition.h"

#include <optional>
#include <utility>
#include <vector>

#include "regex/compile_error.h"

namespace korrindel {
namespace {

constexpr RGX_Bounds kStar{0, RGX_Bounds::kUnbounded};
constexpr RGX_Bounds kPlus{1, RGX_Bounds::kUnbounded};
constexpr RGX_Bounds kOptional{0, 1};

constexpr uint32_t kBoundLimit = RGX_Bounds::kWrittenLimit;

// Exact repetitions up to these sizes are copied rather than counted.
constexpr size_t kMostCopies = 4;
constexpr size_t kLongestCopy = 9;

RGX_Bounds CheckedBounds(uint32_t min, std::optional<uint32_t> max) {
  if (min >= kBoundLimit || max >= kBoundLimit) throw xRGX_CompileError{kRegexBoundTooBig};
  if (max && min > *max) throw xRGX_CompileError{kRegexBoundsReversed};
  return {static_cast<uint16_t>(min), static_cast<uint16_t>(max.value_or(RGX_Bounds::kUnbounded))};
}

// A '.' that is alone, or followed by one assertion, which then stays out of the repetition.
bool IsLoneDot(const RGX_CodeWriter& code, size_t atom) {
  const size_t size = code.End() - atom;
  return size > 0 && code.At(atom).IsDot() &&
         (size == 1 || (size == 2 && code.At(atom + 1).IsAssertion()));
}

bool WriteDotRepeat(RGX_CodeWriter& code, size_t atom, RGX_Bounds bounds) {
  if ((bounds != kStar && bounds != kPlus) || !IsLoneDot(code, atom)) return false;
  const RGX_Op repeat =
      code.At(atom).Op() == RGX_Op::AnyChar ? RGX_Op::AnyCharRepeat : RGX_Op::AnyByteRepeat;
  if (bounds == kStar) {
    code.SetOp(atom, repeat);
  } else {
    code.Append(repeat);
  }
  return true;
}

bool WriteCopies(RGX_CodeWriter& code, size_t atom, size_t times) {
  if (times == 1) return true;
  if (code.IsLast(atom) && code.At(atom).IsLiteral() &&
      code.At(atom).Bytes().size() * times <= UINT8_MAX) {
    code.RepeatLiteral(atom, times);
    return true;
  }
  if (times > kMostCopies || code.End() - atom > kLongestCopy) return false;
  code.RepeatCode(atom, times);
  return true;
}

bool WriteRun(RGX_CodeWriter& code, size_t atom, RGX_Bounds bounds) {
  if (!code.IsLast(atom) || !code.At(atom).ConsumesOneByte()) return false;
  code.Insert(atom, RGX_Op::Run, {bounds.min, bounds.max});
  return true;
}

// A body that takes exactly one byte on every way through it, and holds no groups but those around
// it all, as "(a|[bc])" or "((?:.|\n))": the bytes that it takes, and those groups, outermost
// first.
struct OneByteBody {
  RGX_ByteSet bytes;
  std::vector<uint8_t> groups;
};

std::optional<OneByteBody> ReadOneByteBody(const RGX_CodeWriter& code, size_t atom,
                                           const RGX_Program& program) {
  OneByteBody body;
  size_t begin = atom;
  size_t end = code.End();
  while (code.At(begin).Op() == RGX_Op::StartMemory) {
    size_t last = begin;
    while (last + code.At(last).Size() != end) last += code.At(last).Size();
    if (code.At(last).Op() != RGX_Op::StopMemory) return std::nullopt;  // an anchor follows
    body.groups.push_back(code.At(begin).Group());
    begin += code.At(begin).Size();
    end = last;
  }
  if (begin == end) return std::nullopt;
  // Each place with whether a byte has been taken on the way to it; the jumps lead forward.
  std::vector<std::pair<size_t, bool>> ways{{begin, false}};
  std::vector<bool> seen(2 * (end - begin));
  while (!ways.empty()) {
    const auto [at, taken] = ways.back();
    ways.pop_back();
    if (at == end) {
      if (!taken) return std::nullopt;
      continue;
    }
    if (at > end || seen[2 * (at - begin) + (taken ? 1 : 0)]) continue;
    seen[2 * (at - begin) + (taken ? 1 : 0)] = true;
    const RGX_Instruction instruction = code.At(at);
    const size_t next = at + instruction.Size();
    switch (instruction.Op()) {
      case RGX_Op::Nop:
        ways.emplace_back(next, taken);
        break;
      case RGX_Op::OnFailureJump:
        ways.emplace_back(next, taken);
        [[fallthrough]];
      case RGX_Op::Jump: {
        const ptrdiff_t distance = instruction.Target().Address() - instruction.Address();
        if (distance <= 0) return std::nullopt;
        ways.emplace_back(at + static_cast<size_t>(distance), taken);
        break;
      }
      default:
        if (taken || !instruction.ConsumesOneByte()) return std::nullopt;
        body.bytes |=
            program.WithByteTest(instruction, [](auto test) { return RGX_BytesWhere(test); });
        ways.emplace_back(next, true);
    }
  }
  return body;
}

// Writes such a body again as one set inside its groups, unless it is one byte or set already. The
// choices between its alternatives could only ever lead to the same place.
std::optional<std::vector<uint8_t>> WriteOneByteBody(RGX_CodeWriter& code, size_t atom,
                                                     const RGX_Program& program) {
  if (atom == code.End() || code.IsLast(atom)) return std::nullopt;
  std::optional<OneByteBody> body = ReadOneByteBody(code, atom, program);
  if (!body) return std::nullopt;
  // The shorter bitmap: bytes beyond it are no members of a set, and all of a negated one.
  const auto highest = [](const RGX_ByteSet& set) {
    size_t used = set.size();
    while (used > 0 && !set[used - 1]) --used;
    return used;
  };
  const bool negated = highest(~body->bytes) < highest(body->bytes);
  code.Truncate(atom);
  for (const uint8_t group : body->groups) code.Append(RGX_Op::StartMemory, {group});
  code.AppendSet(negated ? ~body->bytes : body->bytes, negated);
  for (size_t group = body->groups.size(); group-- > 0;) {
    code.Append(RGX_Op::StopMemory, {body->groups[group]});
  }
  return std::move(body->groups);
}

// A greedy repetition of one byte in groups is a run, which leaves no failure point for each byte.
// The groups then hold the last byte of the run, and stay as they were when it is empty.
bool WriteGroupRun(RGX_CodeWriter& code, size_t atom, RGX_Bounds bounds,
                   const std::vector<uint8_t>& groups) {
  if (groups.empty()) return false;
  const size_t set = atom + 2 * groups.size();
  const std::vector<uint8_t> setCode(code.At(set).Address(),
                                     code.At(set).Address() + code.At(set).Size());
  code.Truncate(atom);
  const bool skippable = bounds.min == 0;
  const std::optional<size_t> skip =
      skippable ? std::optional(code.AppendJump(RGX_Op::OnFailureJump)) : std::nullopt;
  code.Insert(code.End(), RGX_Op::Run, {skippable ? uint16_t{1} : bounds.min, bounds.max});
  code.AppendCode(setCode);
  for (const uint8_t group : groups) code.Append(RGX_Op::LastByteMemory, {group});
  if (skip) code.SetTarget(*skip, code.End());
  return true;
}

void WriteLoop(RGX_CodeWriter& code, size_t atom, RGX_Repetition repetition, uint16_t slot) {
  code.Insert(atom, repetition.lazy ? RGX_Op::LazyLoop : RGX_Op::Loop,
              {0, slot, repetition.bounds.min, repetition.bounds.max});
  code.SetTarget(code.AppendJump(RGX_Op::LoopEnd), atom);
  code.SetTarget(atom, code.End());
}

}  // namespace

RGX_Repetition RGX_ReadQuantifier(RGX_PatternReader& reader, uint8_t quantifier) {
  if (reader.NextIsOneOf("*+")) throw xRGX_CompileError{kRegexNestedQuantifier};
  const bool lazy = reader.Accept('?');
  if (quantifier == '?') return {kOptional, lazy};
  return {quantifier == '*' ? kStar : kPlus, lazy};
}

std::optional<RGX_Repetition> RGX_ReadInterval(RGX_PatternReader& reader) {
  if (reader.AtEnd()) throw xRGX_CompileError{kRegexInvalid};
  RGX_PatternReader ahead = reader;
  const std::optional<uint32_t> min = ahead.ScanDecimal(kBoundLimit);
  const std::optional<uint32_t> max = ahead.Accept(',') ? ahead.ScanDecimal(kBoundLimit) : min;
  if (!min || !ahead.Accept('}')) return std::nullopt;
  reader = ahead;
  return RGX_Repetition{CheckedBounds(*min, max), reader.Accept('?')};
}

void RGX_WriteRepetition(RGX_CodeWriter& code, size_t atom, RGX_Repetition repetition,
                         RGX_Program& program, bool rewriteOneByteBodies) {
  const auto [bounds, lazy] = repetition;
  if (bounds.max == 0) return code.InsertJump(atom, RGX_Op::Jump);
  if (bounds == kOptional) {
    return code.InsertJump(atom, lazy ? RGX_Op::TryNext : RGX_Op::OnFailureJump);
  }
  const std::vector<uint8_t> groups =
      rewriteOneByteBodies ? WriteOneByteBody(code, atom, program).value_or(std::vector<uint8_t>())
                           : std::vector<uint8_t>();
  if (bounds.min == bounds.max && WriteCopies(code, atom, bounds.min)) return;
  if (!lazy && (WriteDotRepeat(code, atom, bounds) || WriteRun(code, atom, bounds) ||
                WriteGroupRun(code, atom, bounds, groups))) {
    return;
  }
  WriteLoop(code, atom, repetition, static_cast<uint16_t>(program.loopCount++));
}

}  // namespace korrindel
