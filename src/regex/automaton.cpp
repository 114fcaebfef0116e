/*
 * Turns a compiled regex program into a graph of nodes, and the body of a look-ahead into a graph
 * that reads it backwards. Builder walks the instructions, makes nodes for them and writes counted
 * loops out as copies of their body; nodes refer to each other by index, and a Split prefers
 * `next` to `other`. Afterwards it picks the nodes that get memo rows and sorts the 256 bytes into
 * classes. Reverser works on a finished automaton, whose sets and byte classes it takes over.
 */
#include "regex/automaton.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "regex/compile_error.h"
#include "regex/program.h"

namespace korrindel {
namespace {

using Kind = RGX_Node::Kind;

class Builder {
 public:
  Builder(const RGX_Program& program, RGX_Automaton& automaton)
      : mProgram(program), mAutomaton(automaton) {}

  void Build() {
    const int32_t match = New(Kind::Match);
    mAutomaton.start = Translate(0, mProgram.code.size(), match);
    mAutomaton.loopSlotCount = mProgram.loopCount;
    NoteMeetings();
    ClassifyBytes();
  }

 private:
  int32_t New(Kind kind, int32_t next = -1, int32_t other = -1, uint16_t value = 0) {
    // Copies multiply: a body counted 100 times inside a loop of 100 comes to 10000 of them. The
    // cap stops that while the nodes are being made.
    if (mAutomaton.nodes.size() >= RGX_Automaton::kMostNodes) {
      throw xRGX_CompileError{kRegexTooBig};
    }
    mAutomaton.nodes.push_back({kind, RGX_Op::Nop, value, next, other});
    mAutomaton.loopsAt.push_back(mLoopsAt);
    mAutomaton.loopCount.push_back(static_cast<uint16_t>(mLoops.size()));
    return static_cast<int32_t>(mAutomaton.nodes.size() - 1);
  }

  // Fills in a node made ahead of its instruction, where a jump to it was met.
  void Fill(int32_t node, Kind kind, int32_t next, int32_t other = -1, uint16_t value = 0) {
    mAutomaton.nodes[node] = {kind, RGX_Op::Nop, value, next, other};
    // The node took the loops of the moment it was made. The first node of a look-ahead's body,
    // for one, is made before the loops are cleared for that body.
    mAutomaton.loopsAt[node] = mLoopsAt;
    mAutomaton.loopCount[node] = static_cast<uint16_t>(mLoops.size());
  }

  uint16_t SetIndex(const RGX_ByteSet& set) {
    const auto [entry, added] =
        mSetIndex.try_emplace(set.to_string(), static_cast<uint16_t>(mAutomaton.sets.size()));
    if (added) mAutomaton.sets.push_back(set);
    return entry->second;
  }

  // The loops around the nodes made from now on change.
  void EnterLoops(std::vector<uint16_t> loops) {
    mLoops = std::move(loops);
    mLoopsAt = static_cast<uint32_t>(mAutomaton.loopSlots.size());
    mAutomaton.loopSlots.insert(mAutomaton.loopSlots.end(), mLoops.begin(), mLoops.end());
  }

  // The nodes of the code in [from, to), which goes on to `exit`. Returns the first.
  int32_t Translate(size_t from, size_t to, int32_t exit) {
    // One entry for each offset and one for `to`, which is the exit, so a jump to the end of the
    // range leaves it. Jump targets must lie within the range.
    std::vector<int32_t> nodeAt(to - from + 1, -1);
    nodeAt[to - from] = exit;
    const auto at = [&](size_t offset) {
      int32_t& node = nodeAt[offset - from];
      if (node < 0) node = New(Kind::Epsilon);
      return node;
    };
    struct Body {
      size_t end;
      std::vector<uint16_t> loops;
    };
    std::vector<Body> lookAheads;
    for (size_t offset = from; offset < to;) {
      // Nested look-aheads can end at one offset. The innermost is popped first, so the loops
      // around the outermost are what remains.
      while (!lookAheads.empty() && lookAheads.back().end <= offset) {
        EnterLoops(std::move(lookAheads.back().loops));
        lookAheads.pop_back();
      }
      const RGX_Instruction instruction(mProgram.code.data() + offset);
      const int32_t node = at(offset);
      const size_t following = offset + instruction.Size();
      switch (instruction.Op()) {
        case RGX_Op::Jump:
          Fill(node, Kind::Epsilon, at(mProgram.OffsetOf(instruction.Target())));
          break;
        case RGX_Op::OnFailureJump:
          Fill(node, Kind::Split, at(following), at(mProgram.OffsetOf(instruction.Target())));
          break;
        case RGX_Op::TryNext:
          Fill(node, Kind::Split, at(mProgram.OffsetOf(instruction.Target())), at(following));
          break;
        case RGX_Op::LookAhead:
        case RGX_Op::NegativeLookAhead: {
          const size_t end = mProgram.OffsetOf(instruction.Target());
          const Kind kind =
              instruction.Op() == RGX_Op::LookAhead ? Kind::LookAhead : Kind::NegativeLookAhead;
          // `other` leads into the body and `next` to what follows the look-ahead, which is why
          // the nodes that end a body lead nowhere.
          Fill(node, kind, at(end), at(following));
          lookAheads.push_back({end, mLoops});
          // Nodes of the body count only the loops inside it; those outside come back at `end`.
          EnterLoops({});
          mAutomaton.acceptsOnlyBytes = false;
          break;
        }
        case RGX_Op::LookAheadEnd:
          Fill(node, Kind::LookAheadEnd, -1);
          break;
        case RGX_Op::PopAndFail:
          Fill(node, Kind::NegativeLookAheadEnd, -1);
          break;
        case RGX_Op::StartMemory:
        case RGX_Op::StopMemory: {
          const bool start = instruction.Op() == RGX_Op::StartMemory;
          // Group 3 saves its start in 6 and its end in 7.
          Fill(node, Kind::Save, at(following), -1,
               static_cast<uint16_t>(2 * instruction.Group() + (start ? 0 : 1)));
          break;
        }
        case RGX_Op::LastByteMemory:
          Fill(node, Kind::SaveLastByte, at(following), -1, instruction.Group());
          break;
        case RGX_Op::Nop:
          Fill(node, Kind::Epsilon, at(following));
          break;
        case RGX_Op::Loop:
        case RGX_Op::LazyLoop: {
          const size_t end = mProgram.OffsetOf(instruction.Target());
          const int32_t exit = at(end);
          // The body stops short of the instruction that closes the loop, since the copies are
          // linked directly. ExpandLoop translates the body, so the walk resumes behind it.
          Fill(node, Kind::Epsilon, ExpandLoop(instruction, following, end - kLoopEndSize, exit));
          offset = end;
          continue;
        }
        case RGX_Op::Run:
        case RGX_Op::FinalRun: {
          const RGX_Instruction body = instruction.Next();
          const size_t end = mProgram.OffsetOf(body.Next());
          Fill(node, Kind::Epsilon, ExpandRun(instruction.RunBounds(), body, at(end)));
          offset = end;
          continue;
        }
        case RGX_Op::AnyCharRepeat:
        case RGX_Op::AnyByteRepeat: {
          const RGX_ByteSet set = instruction.Op() == RGX_Op::AnyByteRepeat
                                      ? RGX_ByteSet().set()
                                      : RGX_ByteSet().set().reset('\n');
          Fill(node, Kind::Split, -1, at(following));
          const int32_t take = New(Kind::Byte, node, -1, SetIndex(set));
          mAutomaton.nodes[node].next = take;
          break;
        }
        default:
          if (instruction.IsAssertion()) {
            Fill(node, Kind::Assertion, at(following));
            mAutomaton.nodes[node].assertion = instruction.Op();
            mAutomaton.acceptsOnlyBytes = false;
          } else {
            TranslateBytes(instruction, node, at(following));
          }
      }
      offset = following;
    }
    // The walk does not close a look-ahead that ends at `to`. Without this, OptionalIteration
    // would make the start of its iteration with no loops around it.
    while (!lookAheads.empty()) {
      EnterLoops(std::move(lookAheads.back().loops));
      lookAheads.pop_back();
    }
    return nodeAt[0];
  }

  static constexpr size_t kLoopEndSize = RGX_Instruction::kJumpSize;

  // A literal becomes a node for each of its bytes; the other instructions take one byte.
  void TranslateBytes(RGX_Instruction instruction, int32_t node, int32_t exit) {
    if (!instruction.IsLiteral()) {
      const RGX_ByteSet set =
          mProgram.WithByteTest(instruction, [](auto test) { return RGX_BytesWhere(test); });
      return Fill(node, Kind::Byte, exit, -1, SetIndex(set));
    }
    const RGX_TranslateTable* translate = mProgram.TranslateFor(instruction);
    const std::span<const uint8_t> literal = instruction.Bytes();
    std::vector<RGX_ByteSet> bytes;
    for (size_t i = 0; i < literal.size(); ++i) {
      // An escape makes the byte after it exact; the others are compared through the table, if
      // there is one. Where that maps both A and a to a, the literal byte a yields the set of
      // both.
      const bool escaped = literal[i] == kRegexEscape;
      const uint8_t wanted = literal[escaped ? ++i : i];
      bytes.push_back(RGX_BytesWhere([&](uint8_t byte) {
        return escaped || translate == nullptr ? byte == wanted
                                               : (*translate)[byte] == (*translate)[wanted];
      }));
    }
    int32_t next = exit;
    // Goes from the last byte back, so that each successor exists already: abc makes c, then b,
    // and `node` takes a. The literal must not be empty.
    for (size_t i = bytes.size(); i-- > 1;) next = New(Kind::Byte, next, -1, SetIndex(bytes[i]));
    Fill(node, Kind::Byte, next, -1, SetIndex(bytes[0]));
  }

  // An optional iteration of the loop's body in [from, to), which goes on to `repeat` when it took
  // something and to `exit` when it did not.
  int32_t OptionalIteration(RGX_Instruction loop, size_t from, size_t to, int32_t repeat,
                            int32_t exit) {
    const uint16_t slot = loop.LoopSlot();
    std::vector<uint16_t> outer = mLoops;
    std::vector<uint16_t> inner = mLoops;
    inner.push_back(slot);
    EnterLoops(std::move(inner));
    // An iteration that took nothing goes to `exit` instead of round again, which is what ends the
    // cycle for (a*)*.
    const int32_t end = New(Kind::IterationEnd, repeat, exit, slot);
    const int32_t body = Translate(from, to, end);
    const int32_t start = New(Kind::IterationStart, body, -1, slot);
    EnterLoops(std::move(outer));
    return start;
  }

  int32_t Choice(bool lazy, int32_t take, int32_t leave) {
    return lazy ? New(Kind::Split, leave, take) : New(Kind::Split, take, leave);
  }

  int32_t ExpandLoop(RGX_Instruction loop, size_t from, size_t to, int32_t exit) {
    const auto [min, max] = loop.LoopBounds();
    const bool lazy = loop.Op() == RGX_Op::LazyLoop;
    int32_t after = exit;
    if (max == RGX_Bounds::kUnbounded) {
      const int32_t head = New(Kind::Split);
      const int32_t iteration = OptionalIteration(loop, from, to, head, exit);
      after = head;
      // Taken only now, because the nodes made for the iteration may have moved the vector's
      // storage.
      RGX_Node& choice = mAutomaton.nodes[head];
      choice.next = lazy ? exit : iteration;
      choice.other = lazy ? iteration : exit;
    } else {
      // Made from the innermost out. With {2,4}, copies 4 and 3 become optional, the third leading
      // into the fourth, and the loop below puts the two required ones in front: X X (X (X)?)?.
      // With {0,0} nothing is made, and the loop is just its exit.
      for (uint32_t copy = max; copy > min; --copy) {
        after = Choice(lazy, OptionalIteration(loop, from, to, after, exit), exit);
      }
    }
    for (uint32_t copy = 0; copy < min; ++copy) after = Translate(from, to, after);
    return after;
  }

  // Each iteration takes exactly one byte, so none can be empty and no iteration nodes or loop
  // slots are needed. {1,3} becomes a byte, then an optional byte with another optional one behind
  // it. Taking is preferred to leaving.
  int32_t ExpandRun(RGX_Bounds bounds, RGX_Instruction body, int32_t exit) {
    const RGX_ByteSet set =
        mProgram.WithByteTest(body, [](auto test) { return RGX_BytesWhere(test); });
    const uint16_t index = SetIndex(set);
    int32_t after = exit;
    if (bounds.max == RGX_Bounds::kUnbounded) {
      const int32_t head = New(Kind::Split, -1, exit);
      after = head;
      // The right side of an assignment is evaluated first since C++17, so `nodes` has grown
      // before it is indexed.
      mAutomaton.nodes[head].next = New(Kind::Byte, head, -1, index);
    } else {
      for (uint32_t copy = bounds.max; copy > bounds.min; --copy) {
        after = New(Kind::Split, New(Kind::Byte, after, -1, index), exit);
      }
    }
    for (uint32_t copy = 0; copy < bounds.min; ++copy) after = New(Kind::Byte, after, -1, index);
    return after;
  }

  // A node that more than one way leads to gets rows in the memo, and so does the first.
  void NoteMeetings() {
    std::vector<uint8_t> ways(mAutomaton.nodes.size(), 0);
    const auto lead = [&](int32_t node) {
      if (node >= 0 && ways[node] < 2) ++ways[node];
    };
    lead(mAutomaton.start);
    lead(mAutomaton.start);
    for (const RGX_Node& node : mAutomaton.nodes) {
      lead(node.next);
      if (node.kind == Kind::Split || node.kind == Kind::IterationEnd ||
          node.kind == Kind::LookAhead || node.kind == Kind::NegativeLookAhead) {
        lead(node.other);
      }
    }
    mAutomaton.memoRow.assign(mAutomaton.nodes.size(), -1);
    for (size_t node = 0; node < mAutomaton.nodes.size(); ++node) {
      // A node with a single way in is met again only if the one before it is, so it gets no row
      // of its own.
      if (ways[node] < 2) continue;
      mAutomaton.memoRow[node] = static_cast<int32_t>(mAutomaton.memoRows);
      // One row, and one more for each loop around: a node inside two iterations that starts at
      // row 5 takes 5 to 7, and the next starts at 8.
      mAutomaton.memoRows += 1 + mAutomaton.loopCount[node];
    }
  }

  // Puts two bytes into one class exactly when they are in the same sets, by splitting the classes
  // with one set after another. With {a,b} and then {b,c}, the first gives a and b class 1; the
  // second leaves a at 1 and gives b 2 and c 3, while the rest stay 0, so the count is 4.
  void ClassifyBytes() {
    std::array<uint16_t, 256> classes{};
    uint16_t count = 1;
    for (const RGX_ByteSet& set : mAutomaton.sets) {
      std::map<std::pair<uint16_t, bool>, uint16_t> refined;
      for (size_t byte = 0; byte < 256; ++byte) {
        const auto [entry, added] =
            refined.try_emplace({classes[byte], set[byte]}, static_cast<uint16_t>(refined.size()));
        classes[byte] = entry->second;
      }
      count = static_cast<uint16_t>(refined.size());
    }
    for (size_t byte = 0; byte < 256; ++byte) {
      mAutomaton.classOf[byte] = static_cast<uint8_t>(classes[byte]);
    }
    mAutomaton.classCount = count;
  }

  const RGX_Program& mProgram;
  RGX_Automaton& mAutomaton;
  std::vector<uint16_t> mLoops;  // the optional iterations around, outermost first
  uint32_t mLoopsAt = 0;
  std::map<std::string, uint16_t> mSetIndex;
};

// The ways into each node of a look-ahead's body, followed backwards.
class Reverser {
 public:
  Reverser(const RGX_Automaton& automaton, RGX_Automaton& reversed)
      : mAutomaton(automaton), mReversed(reversed), mPlaceOf(automaton.nodes.size(), -1) {}

  // Follows the body from its first node, noting for each node which ones lead to it, and then
  // builds the graph the other way round. For the body ab, places 0 and 1 take a and b, and 2 is
  // the end: the reversed graph starts at 2, goes to 1 over b and to 0 over a, and matches there.
  // Assertions and nested look-aheads make it return false, with mReversed untouched.
  bool Reverse(int32_t lookAhead) {
    Visit(mAutomaton.nodes[lookAhead].other);
    std::vector<int32_t> ends;
    // mBody grows during the walk, so it is gone through by index.
    for (size_t place = 0; place < mBody.size(); ++place) {
      const int32_t at = mBody[place];
      const RGX_Node& node = mAutomaton.nodes[at];
      switch (node.kind) {
        case Kind::Split:
        case Kind::IterationEnd:
          Lead(at, node.next);
          Lead(at, node.other);
          break;
        case Kind::LookAheadEnd:
        case Kind::NegativeLookAheadEnd:
          ends.push_back(static_cast<int32_t>(place));
          break;
        case Kind::Assertion:
        case Kind::LookAhead:
        case Kind::NegativeLookAhead:
        case Kind::Match:
          return false;
        default:
          Lead(at, node.next);
      }
    }
    // Each node of the body has the node of the same place here, which goes on to the nodes that
    // lead into it, over their byte where they take one. The first one can also match.
    mReversed.sets = mAutomaton.sets;
    mReversed.classOf = mAutomaton.classOf;
    mReversed.classCount = mAutomaton.classCount;
    // The places come first, so that mPlaceOf gives node indexes here too; the match and the other
    // nodes follow behind them.
    mReversed.nodes.resize(mBody.size());
    const int32_t match = New({Kind::Match});
    for (size_t place = 0; place < mBody.size(); ++place) {
      std::vector<int32_t> ways = place == 0 ? std::vector<int32_t>{match} : std::vector<int32_t>{};
      for (const int32_t from : mInto[place]) {
        const RGX_Node& node = mAutomaton.nodes[from];
        const int32_t back = mPlaceOf[from];
        // Only a byte keeps its effect; saves and iterations become plain ways.
        ways.push_back(node.kind == Kind::Byte ? New({Kind::Byte, RGX_Op::Nop, node.value, back})
                                               : back);
      }
      mReversed.nodes[place] = {Kind::Epsilon, RGX_Op::Nop, 0, AnyOf(ways)};
    }
    mReversed.start = AnyOf(ends);
    return true;
  }

 private:
  void Visit(int32_t node) {
    if (mPlaceOf[node] >= 0) return;
    mPlaceOf[node] = static_cast<int32_t>(mBody.size());
    mBody.push_back(node);
    mInto.emplace_back();
  }

  void Lead(int32_t from, int32_t to) {
    Visit(to);
    mInto[mPlaceOf[to]].push_back(from);
  }

  int32_t New(RGX_Node node) {
    mReversed.nodes.push_back(node);
    return static_cast<int32_t>(mReversed.nodes.size() - 1);
  }

  // A node that goes on to every one of `ways`; where there is none, one that takes no byte.
  int32_t AnyOf(const std::vector<int32_t>& ways) {
    if (ways.empty()) {
      // Happens only where the body reaches no end, since place 0 has the match and the other
      // places were found through Lead. The empty set splits no class, so the classes taken over
      // still fit.
      mReversed.sets.emplace_back();
      return New({Kind::Byte, RGX_Op::Nop, static_cast<uint16_t>(mReversed.sets.size() - 1)});
    }
    int32_t any = ways.back();
    for (size_t i = ways.size() - 1; i-- > 0;)
      any = New({Kind::Split, RGX_Op::Nop, 0, ways[i], any});
    return any;
  }

  const RGX_Automaton& mAutomaton;
  RGX_Automaton& mReversed;
  std::vector<int32_t> mPlaceOf;  // by node of the automaton: its place in mBody, or -1
  std::vector<int32_t> mBody;
  std::vector<std::vector<int32_t>> mInto;  // by place: the nodes that lead there
};

}  // namespace

// The automaton must be a new one: memo rows are added to its count, and acceptsOnlyBytes is only
// ever cleared. Past the limit of nodes this throws xRGX_CompileError and leaves the automaton
// half built.
void RGX_BuildAutomaton(const RGX_Program& program, RGX_Automaton& automaton) {
  Builder(program, automaton).Build();
}

// `lookAhead` must be the index of a LookAhead or NegativeLookAhead node, as its `other` is taken
// for the first node of the body.
bool RGX_ReverseBody(const RGX_Automaton& automaton, int32_t lookAhead, RGX_Automaton& reversed) {
  return Reverser(automaton, reversed).Reverse(lookAhead);
}

}  // namespace korrindel
