// The matcher of patterns without back references, whose work is bounded by the size of the
// automaton times the text, over all the positions at which one search tries to match.
//
// Where the automaton takes only bytes, a lazy DFA answers first whether the text holds a match at
// all (RGX_LazyDfa); a search that has none ends there, in a lookup for each byte.
//
// Otherwise, and for the match and its groups, a backtracking matcher runs over the automaton's
// nodes in the order of preference of the pattern, so its match and groups are those of the
// backtracking matcher of the code. Where it meets a node at which ways meet, it notes the node,
// the position, and how many of the loops around have taken nothing (RGX_Automaton) in a memo of
// one bit for each, which the whole search shares: the rest of the match depends on nothing else,
// so a state noted before either led to no match, from whatever start, or is on the way now, at a
// better rank. It fails at once in such a state. So each state is tried once, and the work of a
// search is at most the nodes times the positions of its text, with a stack and a memo of that
// size at most. The stack does grow with the text where a repetition keeps a choice for each
// iteration, by a few entries for each byte, and a search that reaches the limit of its entries
// fails for want of memory.
//
// A look-ahead is a question of its own: whether its body reaches its end from a position. The
// states in which a body failed stay noted. Those on the way through a body that matched are let
// go again, since the body would match from them once more; a look-ahead that matches costs the
// length of the way through it each time it is tried, while one that fails costs nothing the
// second time.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "regex/automaton.h"
#include "regex/lazy_dfa.h"
#include "regex/literal_search.h"
#include "regex/regex.h"

namespace korrindel {

struct RGX_Program;

// Serves one search at a time. Its methods throw std::bad_alloc, when the stacks reach the limit
// of their entries as well.
class RGX_LinearMatcher {
 public:
  // Requires program.automaton. Borrows the program.
  explicit RGX_LinearMatcher(const RGX_Program& program);

  // Whether Match answers rightly over a text of this size (RGX_Automaton::exactBelow).
  bool Covers(size_t size) const { return size < mAutomaton.exactBelow; }

  // Before each search: clears the memo, which Match needs and MayMatch does not.
  void BeginSearch(RGX_Bytes text, uint32_t stackLimit, bool matching);

  // Whether MayMatch can say that there is no match: whether the automaton has a DFA.
  bool Filters() const { return mDfa.has_value(); }

  // Whether a match may begin at a position in [first, last]. False only where none can.
  bool MayMatch(size_t first, size_t last);

  // The end of the match that begins at `start`, or kRegexNowhere.
  size_t Match(size_t start, RGX_Registers* registers);

  // Gives the memory of the stacks and of the memo back.
  void Release();

 private:
  struct Choice {
    enum class Kind : uint8_t { Alternative, LookAhead, NegativeLookAhead };
    Kind kind;
    int32_t node;  // where it resumes, or where a look-ahead goes on
    uint32_t position;
    uint32_t trailSize = 0;
    uint32_t visitSize = 0;  // of mVisits
  };

  struct Saved {
    uint32_t cell;
    uint32_t value;
  };

  static constexpr uint32_t kUnset = UINT32_MAX;

  bool FirstVisit(int32_t node, size_t position);
  void Set(uint32_t cell, uint32_t value);
  void Push(Choice choice);
  void Unwind(size_t trailSize);
  // Fails back to the latest choice. Returns false when there is none.
  bool Backtrack(int32_t& node, size_t& position);
  // The body of the innermost look-ahead has matched: drops its choices, lets go of the states on
  // its way, and returns its mark.
  Choice EndLookAhead();
  void Report(size_t start, size_t end, RGX_Registers& registers) const;

  const RGX_Program& mProgram;
  const RGX_Automaton& mAutomaton;
  std::optional<RGX_LazyDfa> mDfa;
  RGX_Bytes mText;
  uint32_t mStackLimit = 0;
  size_t mPositions = 0;
  uint32_t mLoopCells = 0;  // the first cell of the loops; the groups' come first
  std::vector<uint32_t> mCells;
  std::vector<Saved> mTrail;
  std::vector<Choice> mChoices;
  uint32_t mLookAheads = 0;  // open, on mChoices
  std::vector<uint64_t> mMemo;
  std::vector<uint64_t> mVisits;  // the memo's bits noted inside an open look-ahead
};

}  // namespace korrindel
