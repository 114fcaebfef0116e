#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "regex/byte_classes.h"
#include "regex/instruction.h"

namespace korrindel {

// Encodes instructions. Places in the code are offsets from its start. Whatever would make the code
// reach 64 KiB, or a jump too far for its offset, fails with kRegexTooBig.
class RGX_CodeWriter {
 public:
  explicit RGX_CodeWriter(std::vector<uint8_t>& code) : mCode(code) {}

  size_t End() const { return mCode.size(); }
  // Valid until the next write.
  RGX_Instruction At(size_t at) const { return RGX_Instruction(&mCode[at]); }
  // Whether the code from `at` on is exactly one instruction.
  bool IsLast(size_t at) const { return at < End() && at + At(at).Size() == End(); }

  void Append(RGX_Op op, std::initializer_list<uint8_t> operands = {});
  void AppendCode(std::span<const uint8_t> instructions);
  void AppendSet(const RGX_ByteSet& members, bool negated);
  // Appends a jump whose target is set later, and returns its place.
  size_t AppendJump(RGX_Op op);

  // Inserts an instruction with 16-bit operands, moving up the code from `at` on.
  void Insert(size_t at, RGX_Op op, std::initializer_list<uint16_t> operands);
  // Inserts a jump to the end of the code.
  void InsertJump(size_t at, RGX_Op op);

  void SetOp(size_t at, RGX_Op op) { mCode[at] = static_cast<uint8_t>(op); }
  void SetTarget(size_t jump, size_t target);

  // Adds a byte to the literal at `at`, which is the last instruction and has room for it.
  void ExtendLiteral(size_t at, uint8_t byte);
  // Makes that literal `times` copies of itself.
  void RepeatLiteral(size_t at, size_t times);
  // Makes the code from `from` on `times` copies of itself.
  void RepeatCode(size_t from, size_t times);
  // Drops the code from `at` on.
  void Truncate(size_t at) { mCode.resize(at); }

 private:
  // Opens a gap of zero bytes.
  std::span<uint8_t> MakeRoom(size_t at, size_t size);
  void StoreNumber(size_t at, uint16_t number);

  std::vector<uint8_t>& mCode;
};

}  // namespace korrindel
