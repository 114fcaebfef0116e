// The matcher of patterns without back references, whose work is bounded by the size of the
// automaton times the text, over all the positions at which one search tries to match.
//
// Where the automaton takes only bytes, a lazy DFA answers first whether the text holds a match at
// all (RGX_LazyDfa); a search that has none ends there, in a lookup for each byte, and so does one
// that wants only where its match begins, where that is the first position.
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
// A look-ahead is a question of its own: whether its body reaches its end from a position. Where
// the body takes only bytes, a DFA of the body turned around (RGX_ReverseBody) answers it for every
// position at once, by one read of the text backwards, in a bit for each position, once the passes
// below have cost a search about what that read does; each try is then a lookup. Until then, and
// wherever the body holds no look-ahead of its own, a pass answers it, which follows every way
// through the body in step over the text, as sets of states, one position after the other. Its
// states go into the memo as it meets them, so that it takes each one once and keeps no stack;
// where the body fails they stay noted, and no later pass or try meets them again, so that the
// look-aheads that fail cost the size of the body times the text over the whole search, in memory
// of the size of the body. Where the body matches, the pass lets go of the states of its rows over
// the positions that it read. A look-ahead that matches is then followed through its body for its
// groups, where the search wants them and the body has any, as one with a look-ahead inside it
// always is: the states in which such a body failed stay noted, and those on the way through a body
// that matched are let go again, since the body would match from them once more. So a look-ahead
// that matches costs the length of the way through it each time it is tried.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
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

  // Before each search: clears the memo, which Match needs and MayMatch does not.
  void BeginSearch(RGX_Bytes text, uint32_t stackLimit, bool matching);

  // Whether MayMatch can say that there is no match: whether the automaton has a DFA.
  bool Filters() const { return mDfa.has_value(); }

  // Whether a match may begin at a position in [first, last], by the DFA where there is one.
  // None only where none can; AtFirst only where one begins at first.
  RGX_Scan MayMatch(size_t first, size_t last);

  // Whether the automaton has a look-ahead.
  bool LooksAhead() const { return !mBodies.empty(); }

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

  // The memo's bits of one position lie together, where the states met at it are looked up.
  size_t MemoBit(size_t row, size_t position) const { return position * mAutomaton.memoRows + row; }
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

  // A body turned around (RGX_ReverseBody), and its DFA.
  struct Reversed {
    explicit Reversed(RGX_Automaton reversed) : automaton(std::move(reversed)), dfa(automaton) {}
    RGX_Automaton automaton;
    RGX_LazyDfa dfa;
  };

  // The body of a look-ahead, as the pass needs it.
  struct Body {
    bool plain = true;          // holds no look-ahead
    bool saves = false;         // sets a group
    std::vector<int32_t> rows;  // the memo's rows of its nodes, each with its loops' rows after it
    // Where the body takes only bytes: its answers at every position of the text, by one read of
    // it backwards, made where the search first asks.
    std::unique_ptr<Reversed> reversed;
    std::vector<uint64_t> answers;
    bool answered = false;
  };
  void NoteBodies();
  // Whether the body of the look-ahead at `node` reaches its end from `position`, by its answers
  // where it has them, else by the pass.
  bool BodyMatches(Body& body, int32_t node, size_t position);
  // Whether the body is answered by its answers from now on in this search.
  bool ReadsBackward(const Body& body) const;
  // The body's answer at `position`, where ReadsBackward.
  bool Answer(Body& body, size_t position);
  // Takes the states of the body out of the memo over the positions in [first, last]: a pass that
  // met them there did not find them to fail.
  void LetGo(const Body& body, size_t first, size_t last);
  // Adds to mReached the byte-taking states reached from `node` at `position` with `empty` of its
  // innermost loops having taken nothing. Returns whether the body's end is among them.
  bool Close(int32_t node, size_t empty, size_t position);
  // Notes the state in the memo. Returns whether it was noted before.
  bool Noted(int32_t node, size_t empty, size_t position);

  const RGX_Program& mProgram;
  const RGX_Automaton& mAutomaton;
  std::optional<RGX_LazyDfa> mDfa;
  RGX_Bytes mText;
  uint32_t mStackLimit = 0;
  size_t mPositions = 0;
  size_t mPassSteps = 0;    // the passes over look-ahead bodies in this search, and their steps
  uint32_t mLoopCells = 0;  // the first cell of the loops; the groups' come first
  std::vector<uint32_t> mCells;
  std::vector<Saved> mTrail;
  std::vector<Choice> mChoices;
  uint32_t mLookAheads = 0;  // open, on mChoices
  std::vector<uint64_t> mMemo;
  std::vector<uint64_t> mVisits;  // the memo's bits noted inside an open look-ahead
  std::vector<int32_t> mBodyOf;   // by node: its index in mBodies for a look-ahead, else -1
  std::vector<Body> mBodies;
  // The pass's states, as a node and how many of its innermost loops have taken nothing.
  struct PassState {
    int32_t node;
    uint32_t empty;
  };
  std::vector<PassState> mPending;
  std::vector<PassState> mReached;
  std::vector<PassState> mStepping;
};

}  // namespace korrindel
