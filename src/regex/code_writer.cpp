/*
 * Edits one byte vector in place; whatever adds bytes goes through MakeRoom, which checks the size
 * limit before the vector grows. Jump offsets are relative, so a jump that moves together with its
 * target stays right, but one that crosses the point of an insertion is not adjusted and needs
 * SetTarget again.
 */
#include "regex/code_writer.h"

#include <algorithm>

#include "regex/compile_error.h"
#include "regex/regex.h"

namespace korrindel {
namespace {

constexpr size_t kMaxCodeSize = UINT16_MAX;

}  // namespace

void RGX_CodeWriter::Append(RGX_Op op, std::initializer_list<uint8_t> operands) {
  const std::span<uint8_t> room = MakeRoom(End(), 1 + operands.size());
  room[0] = static_cast<uint8_t>(op);
  std::copy(operands.begin(), operands.end(), room.begin() + 1);
}

// `instructions` must not point into this code, which may move as it grows.
void RGX_CodeWriter::AppendCode(std::span<const uint8_t> instructions) {
  const std::span<uint8_t> room = MakeRoom(End(), instructions.size());
  std::copy(instructions.begin(), instructions.end(), room.begin());
}

void RGX_CodeWriter::AppendSet(const RGX_ByteSet& members, bool negated) {
  size_t used = members.size();
  while (used > 0 && !members[used - 1]) --used;
  // Zero bytes at the end are left out: for the digits, 48 to 57, `used` is 58 and the bitmap
  // takes 8 bytes. An empty set takes none.
  const auto size = static_cast<uint8_t>((used + 7) / 8);

  Append(negated ? RGX_Op::CharsetNot : RGX_Op::Charset, {size});
  const std::span<uint8_t> bitmap = MakeRoom(End(), size);
  for (size_t byte = 0; byte < used; ++byte) {
    if (members[byte]) bitmap[byte / 8] |= 1 << byte % 8;
  }
}

size_t RGX_CodeWriter::AppendJump(RGX_Op op) {
  const size_t at = End();
  Insert(at, op, {0});
  return at;
}

void RGX_CodeWriter::Insert(size_t at, RGX_Op op, std::initializer_list<uint16_t> operands) {
  MakeRoom(at, 1 + 2 * operands.size());
  SetOp(at++, op);
  for (const uint16_t operand : operands) {
    StoreNumber(at, operand);
    at += 2;
  }
}

void RGX_CodeWriter::InsertJump(size_t at, RGX_Op op) {
  Insert(at, op, {0});
  // End() is read after the insertion, so the target allows for the new jump's own bytes.
  SetTarget(at, End());
}

void RGX_CodeWriter::SetTarget(size_t jump, size_t target) {
  const auto offset =
      static_cast<ptrdiff_t>(target) - static_cast<ptrdiff_t>(jump + RGX_Instruction::kJumpSize);
  if (offset < INT16_MIN || offset > INT16_MAX) throw xRGX_CompileError{kRegexTooBig};
  StoreNumber(jump + 1, static_cast<uint16_t>(offset));
}

void RGX_CodeWriter::ExtendLiteral(size_t at, uint8_t byte) {
  MakeRoom(End(), 1)[0] = byte;
  ++mCode[at + 1];
}

void RGX_CodeWriter::RepeatLiteral(size_t at, size_t times) {
  RepeatCode(at + 2, times);
  // The count is a single byte, so the product must stay below 256: a count of 2 repeated 3 times
  // becomes 6.
  mCode[at + 1] = static_cast<uint8_t>(mCode[at + 1] * times);
}

void RGX_CodeWriter::RepeatCode(size_t from, size_t times) {
  const size_t size = End() - from;
  for (size_t copies = 1; copies < times; ++copies) {
    const std::span<uint8_t> room = MakeRoom(End(), size);
    // The source is looked up again for each copy, because MakeRoom may have moved the code.
    std::copy_n(mCode.data() + from, size, room.begin());
  }
}

std::span<uint8_t> RGX_CodeWriter::MakeRoom(size_t at, size_t size) {
  if (End() + size > kMaxCodeSize) throw xRGX_CompileError{kRegexTooBig};
  mCode.insert(mCode.begin() + static_cast<ptrdiff_t>(at), size, 0);
  return std::span(mCode).subspan(at, size);
}

// Low byte first: 0x1234 is stored as 0x34, 0x12.
void RGX_CodeWriter::StoreNumber(size_t at, uint16_t number) {
  mCode[at] = static_cast<uint8_t>(number);
  mCode[at + 1] = static_cast<uint8_t>(number >> 8);
}

}  // namespace korrindel
