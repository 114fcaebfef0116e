// Bounds and counts have 32 bits, so that no sum or product here overflows 64.

#include "sql/formula/length_rules.h"

#include <algorithm>

namespace korrindel {
namespace {

// An argument as a number of bytes or copies: none when it is negative or NULL.
uint64_t Count(const ENG_Call& call, size_t index) {
  // The maximum is taken while the number is signed; a plain cast of -1 would give a huge count.
  return static_cast<uint64_t>(std::max(call.Long(index).value_or(0), 0));
}

uint64_t FirstArgumentBound(const ENG_Call& call) { return call.Bound(0); }

uint64_t ConcatBound(const ENG_Call& call) {
  uint64_t sum = 0;
  for (size_t i = 0; i < call.GetArgumentCount(); ++i) sum += call.Bound(i);
  return sum;
}

uint64_t SliceBound(const ENG_Call& call) {
  // LEFT(x, 3) with x up to 10 bytes gives 3. A count that varies is ignored, so the bound is
  // fixed whenever that of the text is.
  return call.IsConstant(1) ? std::min(call.Bound(0), Count(call, 1)) : call.Bound(0);
}

uint64_t SubStrBound(const ENG_Call& call) {
  const uint64_t whole = call.Bound(0);
  const bool hasCount = call.GetArgumentCount() > 2;
  if (!call.IsConstant(1) || (hasCount && !call.IsConstant(2))) return whole;

  const uint64_t position = Count(call, 1);
  // Positions start at 1. This return also keeps the subtraction below from wrapping, as it would
  // for whole 10 and position 12.
  if (position == 0 || position > whole) return 0;
  const uint64_t rest = whole - position + 1;
  // For whole 10, position 8 and count 5, the rest is 3 and so is the bound.
  return hasCount ? std::min(rest, Count(call, 2)) : rest;
}

uint64_t SpaceBound(const ENG_Call& call) { return Count(call, 0); }

uint64_t RepeatBound(const ENG_Call& call) { return call.Bound(0) * Count(call, 1); }

uint64_t PadBound(const ENG_Call& call) { return std::max(call.Bound(0), Count(call, 1)); }

// The shorter the text sought, the more often it can occur.
uint64_t ReplaceBound(const ENG_Call& call) {
  const uint64_t whole = call.Bound(0);
  // A varying text counts as 1 byte, the case with the most matches.
  const uint64_t from = call.IsConstant(1) ? call.Bound(1) : 1;
  const uint64_t to = call.Bound(2);
  // With whole 10, from 3 and to 5, 3 matches grow by 2 bytes each: 10 + 3 * 2 = 16. Testing from
  // first also avoids a division by zero.
  return from > 0 && to > from ? whole + whole / from * (to - from) : whole;
}

uint64_t InsertBound(const ENG_Call& call) {
  return call.Bound(0) + (call.IsConstant(2) ? Count(call, 2) : call.Bound(3));
}

uint64_t DateOrTimeBound(const ENG_Call&) { return 32; }

template <size_t... kIndexes>
bool ArgumentsAreFixed(const ENG_Call& call) {
  return (call.GetArgument(kIndexes).HasFixedLength() && ...);
}

bool AllArgumentsAreFixed(const ENG_Call& call) { return call.GetFunction().HasFixedArguments(); }

bool CountIsConstant(const ENG_Call& call) { return call.IsConstant(0); }

// RepeatBound and PadBound read the count even when it varies, so it must be constant here.
bool TextIsFixedAndCountConstant(const ENG_Call& call) {
  return ArgumentsAreFixed<0>(call) && call.IsConstant(1);
}

// Makes GetLengthBound work the bound out on each call instead of keeping it.
bool Never(const ENG_Call&) { return false; }

}  // namespace

// In each rule the second function may return true only if the first gives one result for all
// records, because that result is then worked out once, without a record, and kept.
const ENG_LengthRule kLengthOfFirstArgument{FirstArgumentBound, ArgumentsAreFixed<0>};
const ENG_LengthRule kLengthOfConcat{ConcatBound, AllArgumentsAreFixed};
const ENG_LengthRule kLengthOfSlice{SliceBound, ArgumentsAreFixed<0>};
const ENG_LengthRule kLengthOfSubStr{SubStrBound, ArgumentsAreFixed<0>};
const ENG_LengthRule kLengthOfSpace{SpaceBound, CountIsConstant};
const ENG_LengthRule kLengthOfRepeat{RepeatBound, TextIsFixedAndCountConstant};
const ENG_LengthRule kLengthOfPad{PadBound, TextIsFixedAndCountConstant};
const ENG_LengthRule kLengthOfReplace{ReplaceBound, Never};
const ENG_LengthRule kLengthOfInsert{InsertBound, ArgumentsAreFixed<0, 3>};
const ENG_LengthRule kLengthOfDateOrTime{DateOrTimeBound, Never};

}  // namespace korrindel
