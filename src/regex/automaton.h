// The automaton of a pattern without back references: the compiled code unrolled into nodes that
// need no counters, so that what the rest of a match can do depends on a node, a position and a
// few bits, never on how the match got there.
//
//   x{n,m}      n copies of x, then m - n optional ones, each of which ends the loop when it took
//               nothing
//   x{n,}       n copies of x, then one optional copy that leads back to itself: *, + and every
//               {n,} repeat without a maximum
//   a run       the same over its byte
//   (?=x) (?!x) a LookAhead node whose body, x, ends in its own end node
//
// An optional iteration begins at an IterationStart node, which notes the position in the loop's
// cell, and ends at an IterationEnd node, which goes on with the loop, or leaves it when the
// position is the same. Inside such iterations, the rest of the match depends on which of the
// loops around have taken nothing yet; those are always the innermost ones, so their number, from
// none to all, tells the states apart. Inside a look-ahead only the loops within it count.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "regex/byte_classes.h"
#include "regex/instruction.h"

namespace korrindel {

struct RGX_Program;

struct RGX_Node {
  enum class Kind : uint8_t {
    Byte,            // takes a byte of sets[value]
    Split,           // tries next, then other
    Epsilon,         // goes on to next
    Assertion,       // goes on where `assertion` holds
    Save,            // puts the position into cell `value`
    SaveLastByte,    // puts the byte before the position into group `value`
    IterationStart,  // puts the position into the cell of loop `value`
    IterationEnd,    // goes to other when the loop's cell holds the position, else to next
    LookAhead,       // runs the body at other, then goes on at next
    NegativeLookAhead,
    LookAheadEnd,  // the body of the innermost look-ahead has matched
    NegativeLookAheadEnd,
    Match,
  };

  Kind kind = Kind::Epsilon;
  RGX_Op assertion = RGX_Op::Nop;
  uint16_t value = 0;
  int32_t next = -1;
  int32_t other = -1;
};

struct RGX_Automaton {
  // The most nodes that a pattern may unroll into. A larger one does not compile.
  static constexpr size_t kMostNodes = size_t{1} << 20;

  int32_t start = 0;
  std::vector<RGX_Node> nodes;
  std::vector<RGX_ByteSet> sets;

  // The rows of the memo. A node where ways meet has the rows memoRow[node] + k for k from 0 to
  // loopCount[node]: k of its innermost loops in loopSlots[loopsAt[node]...] have taken nothing.
  // Other nodes have -1.
  std::vector<int32_t> memoRow;
  std::vector<uint32_t> loopsAt;
  std::vector<uint16_t> loopCount;
  std::vector<uint16_t> loopSlots;
  uint32_t memoRows = 0;
  uint32_t loopSlotCount = 0;

  // Whether every node but the match takes a byte or makes a choice or notes a position, so that a
  // set of nodes describes all that the rest of a search can do: no assertion, no look-ahead.
  bool acceptsOnlyBytes = true;
  // The byte classes: bytes in one class are in the same sets.
  std::array<uint8_t, 256> classOf{};
  uint16_t classCount = 0;
};

// Unrolls the code of a program without back references. Throws xRGX_CompileError with
// kRegexTooBig where that would take more than kMostNodes nodes.
void RGX_BuildAutomaton(const RGX_Program& program, RGX_Automaton& automaton);

// Turns the body of the look-ahead at `lookAhead` around, into an automaton that takes only bytes
// and reads a text backwards: it matches over the bytes from a position up to a later one, read
// from the last, where the body reaches its end over them. Returns false, and leaves `reversed`
// unfinished, where the body holds an assertion or a look-ahead.
bool RGX_ReverseBody(const RGX_Automaton& automaton, int32_t lookAhead, RGX_Automaton& reversed);

}  // namespace korrindel
