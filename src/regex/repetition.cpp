#include "regex/repetition.h"

#include "regex/compile_error.h"

namespace korrindel {
namespace {

constexpr RGX_Bounds kStar{0, RGX_Bounds::kUnbounded};
constexpr RGX_Bounds kPlus{1, RGX_Bounds::kUnbounded};
constexpr RGX_Bounds kOptional{0, 1};

// A written bound must be less than this. It is also the open bound of {2,} and up.
constexpr uint32_t kBoundLimit = 32767;

// Exact repetitions up to these sizes are copied rather than counted.
constexpr size_t kMostCopies = 4;
constexpr size_t kLongestCopy = 9;

RGX_Bounds CheckedBounds(uint32_t min, std::optional<uint32_t> max) {
  if (min >= kBoundLimit || max >= kBoundLimit) throw xRGX_CompileError{kRegexBoundTooBig};
  if (max && min > *max) throw xRGX_CompileError{kRegexBoundsReversed};
  const uint32_t open = min <= 1 ? RGX_Bounds::kUnbounded : kBoundLimit;
  return {static_cast<uint16_t>(min), static_cast<uint16_t>(max.value_or(open))};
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
                         uint32_t& loopCount) {
  const auto [bounds, lazy] = repetition;
  if (bounds.max == 0) return code.InsertJump(atom, RGX_Op::Jump);
  if (bounds == kOptional) {
    return code.InsertJump(atom, lazy ? RGX_Op::TryNext : RGX_Op::OnFailureJump);
  }
  if (bounds.min == bounds.max && WriteCopies(code, atom, bounds.min)) return;
  if (!lazy && (WriteDotRepeat(code, atom, bounds) || WriteRun(code, atom, bounds))) return;
  WriteLoop(code, atom, repetition, static_cast<uint16_t>(loopCount++));
}

}  // namespace korrindel
