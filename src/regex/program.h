#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "regex/automaton.h"
#include "regex/byte_classes.h"
#include "regex/instruction.h"
#include "regex/literal_search.h"
#include "regex/regex.h"

namespace korrindel {

// Where the first match of a program can begin.
enum class RGX_Anchor : uint8_t {
  None,
  Line,  // it begins with '^' or ".*": a failed try rules out the rest of the line
  Text,
};

// A compiled pattern. Nothing in it changes once the compile has ended.
struct RGX_Program {
  static constexpr uint16_t kNone = UINT16_MAX;

  RGX_Instruction Begin() const { return RGX_Instruction(code.data()); }
  // Not an instruction: to get here is to have matched.
  RGX_Instruction End() const { return RGX_Instruction(code.data() + code.size()); }
  size_t OffsetOf(RGX_Instruction instruction) const { return instruction.Address() - code.data(); }

  // The table through which a literal or a back reference is compared; null to compare exactly.
  const RGX_TranslateTable* TranslateFor(RGX_Instruction instruction) const {
    const RGX_Op op = instruction.Op();
    return op == RGX_Op::ExactFolded || op == RGX_Op::DuplicateFolded ? &translate : nullptr;
  }

  // Calls `use` with the test that the first byte consumed by `instruction` has to pass. Each kind
  // of test has a type of its own, so a loop in `use` is compiled for each and decodes nothing.
  // Requires instruction.ConsumesBytes().
  template <typename Use>
  auto WithByteTest(RGX_Instruction instruction, Use use) const;

  // The end of the run of bytes from `position` on that `instruction` accepts.
  size_t EndOfRun(RGX_Instruction instruction, RGX_Bytes text, size_t position) const;

  std::vector<uint8_t> code;
  // The table that was installed at the compile. Without one, no instruction folds.
  RGX_TranslateTable translate{};
  uint32_t registerCount = 1;  // the capturing groups and the whole match
  uint32_t loopCount = 0;
  bool hasBackReference = false;

  // What lets the search pass over positions. See RGX_Optimize.
  RGX_Anchor anchor = RGX_Anchor::None;
  std::optional<RGX_LiteralFinder> must;  // the literal that every match begins with
  bool mustIsWholePattern = false;
  std::optional<RGX_Instruction> leadingSet;  // what an unbounded run at the start repeats
  std::array<bool, 256> fastmap{};            // whether a match can begin before this byte

  // What bounds the work of a search by the backtracking matcher. See RGX_Optimize.
  uint32_t workPerPosition = 0;
  // Each run, and each repetition of '.', has a slot in which the matcher keeps the end it found.
  std::vector<uint16_t> runSlotAt;  // by offset into the code, or kNone
  uint16_t runCount = 0;
  // Where a run gives back bytes, the instruction that follows may have to take a byte of a known
  // set first; then the matcher resumes only at positions that hold one. By offset into the code,
  // the index of the set, or kNone.
  std::vector<uint16_t> followSetAt;
  std::vector<RGX_ByteSet> followSets;

  // The code unrolled, for the matcher whose work is linear in the text. Only a program with a
  // back reference has none.
  std::optional<RGX_Automaton> automaton;
};

template <typename Use>
auto RGX_Program::WithByteTest(RGX_Instruction instruction, Use use) const {
  const RGX_Op op = instruction.Op();
  if (instruction.IsLiteral()) {
    const RGX_Bytes literal = instruction.Bytes();
    const bool escaped = literal[0] == kRegexEscape;
    const uint8_t first = literal[escaped ? 1 : 0];
    if (escaped || op == RGX_Op::Exact) return use([=](uint8_t byte) { return byte == first; });
    return use([this, first](uint8_t byte) { return translate[byte] == translate[first]; });
  }
  if (op == RGX_Op::AnyChar) return use([](uint8_t byte) { return byte != '\n'; });
  if (op == RGX_Op::AnyByte) return use([](uint8_t) { return true; });
  if (op == RGX_Op::WordChar || op == RGX_Op::NotWordChar) {
    return use([wanted = op == RGX_Op::WordChar](uint8_t byte) {
      return RGX_IsInClass(byte, kByteWord) == wanted;
    });
  }
  return use([bitmap = instruction.Bytes(), wanted = op == RGX_Op::Charset](uint8_t byte) {
    const size_t index = byte / 8;
    return (index < bitmap.size() && (bitmap[index] >> byte % 8 & 1) != 0) == wanted;
  });
}

inline size_t RGX_Program::EndOfRun(RGX_Instruction instruction, RGX_Bytes text,
                                    size_t position) const {
  return WithByteTest(instruction, [=](auto accepts) {
    size_t end = position;
    while (end < text.size() && accepts(text[end])) ++end;
    return end;
  });
}

}  // namespace korrindel
