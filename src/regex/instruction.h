// The code that a pattern compiles to. It lives only in memory.
//
// An instruction is an opcode byte and its operands. Numbers have 16 bits, low byte first. A jump
// offset is signed, always comes first, and counts from the byte after it, so code keeps its
// meaning when it is moved or copied. Options are resolved by the compiler, which picks the opcode
// or the set that they call for: the matcher has no modes, and never writes to the code.
//
//   x|y              OnFailureJump A;  x;  Jump B;  A: y;  B:
//   x?               OnFailureJump A;  x;  A:
//   x??              TryNext A;  x;  A:
//   x{n,m} x* x+     A: Loop B, slot, n, m;  x;  LoopEnd A;  B:
//     of one byte    Run n, m;  x
//     (x|y) of one   [OnFailureJump A;]  Run n, m;  set of x and y;  LastByteMemory r;  A:
//   (x)              StartMemory r;  x;  StopMemory r
//   (?=x)            LookAhead A;  x;  LookAheadEnd;  A:
//   (?!x)            NegativeLookAhead A;  x;  PopAndFail;  A:

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korrindel {

// The order matters: RGX_Instruction tells the families apart by their ranges.
enum class RGX_Op : uint8_t {
  // A count byte, then that many bytes of literal. In it kRegexEscape stands before a byte that is
  // never folded.
  Exact,
  ExactFolded,
  // A count byte, then that many bytes of bitmap, low bit first. Bytes beyond it are no members.
  Charset,
  CharsetNot,

  AnyChar,  // any byte but a line feed
  AnyByte,
  WordChar,
  NotWordChar,
  AnyCharRepeat,
  AnyByteRepeat,

  // Assertions, which consume nothing.
  Nop,  // stands where a plain group opens or an option changes
  BegLine,
  EndLine,
  BegBuf,
  EndBuf,
  EndLastLine,
  WordBeg,
  WordEnd,
  WordBound,
  NotWordBound,

  // A group number of one byte.
  StartMemory,
  StopMemory,
  LastByteMemory,  // the group holds the byte before the position
  Duplicate,
  DuplicateFolded,

  // A jump offset.
  Jump,
  OnFailureJump,  // goes on, and tries the target on failure
  TryNext,        // goes to the target, and tries the next instruction on failure
  LookAhead,
  NegativeLookAhead,
  LoopEnd,

  LookAheadEnd,
  PopAndFail,

  // A jump offset, the loop's slot in the matcher's state, and its bounds.
  Loop,
  LazyLoop,
  // The bounds of a greedy repetition of the next instruction, which consumes one byte.
  Run,
  FinalRun,  // gives no byte back, since that could not help what follows
};

inline constexpr uint8_t kRegexEscape = 0xFF;

// How often a loop runs.
struct RGX_Bounds {
  // The maximum of *, + and every {n,}.
  static constexpr uint16_t kUnbounded = UINT16_MAX;
  // A written bound is less than this.
  static constexpr uint16_t kWrittenLimit = 32767;

  bool operator==(const RGX_Bounds&) const = default;

  uint16_t min;
  uint16_t max;
};

// A view of one instruction. Each accessor requires an opcode that has the operand.
class RGX_Instruction {
 public:
  static constexpr size_t kJumpSize = 3;
  static constexpr size_t kRunSize = 5;
  static constexpr size_t kLoopSize = 9;

  explicit RGX_Instruction(const uint8_t* address) : mAddress(address) {}

  bool operator==(const RGX_Instruction&) const = default;

  const uint8_t* Address() const { return mAddress; }
  RGX_Op Op() const { return static_cast<RGX_Op>(mAddress[0]); }
  RGX_Instruction Next() const { return RGX_Instruction(mAddress + Size()); }

  // The literal or the bitmap.
  std::span<const uint8_t> Bytes() const { return {mAddress + 2, mAddress[1]}; }
  uint8_t Group() const { return mAddress[1]; }
  RGX_Instruction Target() const {
    return RGX_Instruction(mAddress + kJumpSize + static_cast<int16_t>(NumberAt(1)));
  }
  uint16_t LoopSlot() const { return NumberAt(3); }
  RGX_Bounds LoopBounds() const { return {NumberAt(5), NumberAt(7)}; }
  RGX_Bounds RunBounds() const { return {NumberAt(1), NumberAt(3)}; }

  bool IsLiteral() const { return IsBetween(RGX_Op::Exact, RGX_Op::ExactFolded); }
  bool IsDot() const { return IsBetween(RGX_Op::AnyChar, RGX_Op::AnyByte); }
  bool IsDotRepeat() const { return IsBetween(RGX_Op::AnyCharRepeat, RGX_Op::AnyByteRepeat); }
  bool IsAssertion() const { return IsBetween(RGX_Op::Nop, RGX_Op::NotWordBound); }
  bool IsBackReference() const { return IsBetween(RGX_Op::Duplicate, RGX_Op::DuplicateFolded); }
  bool IsRun() const { return IsBetween(RGX_Op::Run, RGX_Op::FinalRun); }

  // True for a literal, a set, '.', '\w' and '\W': they consume at least a byte and leave no
  // choice.
  bool ConsumesBytes() const { return IsBetween(RGX_Op::Exact, RGX_Op::NotWordChar); }
  bool ConsumesOneByte() const {
    if (IsLiteral()) return Bytes().size() == (Bytes()[0] == kRegexEscape ? 2 : 1);
    return ConsumesBytes();
  }

  size_t Size() const {
    if (IsBetween(RGX_Op::Exact, RGX_Op::CharsetNot)) return 2 + Bytes().size();
    if (IsBetween(RGX_Op::StartMemory, RGX_Op::DuplicateFolded)) return 2;
    if (IsBetween(RGX_Op::Jump, RGX_Op::LoopEnd)) return kJumpSize;
    if (IsBetween(RGX_Op::Loop, RGX_Op::LazyLoop)) return kLoopSize;
    return IsRun() ? kRunSize : 1;
  }

 private:
  bool IsBetween(RGX_Op first, RGX_Op last) const { return first <= Op() && Op() <= last; }
  uint16_t NumberAt(size_t offset) const {
    return static_cast<uint16_t>(mAddress[offset] | mAddress[offset + 1] << 8);
  }

  const uint8_t* mAddress;
};

}  // namespace korrindel
