// A deterministic automaton over the nodes of an automaton that takes only bytes, built state by
// state as texts need it. A state is the set of byte-taking nodes that the threads of a search
// have reached at a position, and whether one has matched; it steps over a byte to the next set
// once, and later takes that step from a table.
//
// It answers only whether a text holds a match, which is all that a search without one needs:
// whatever the order of preference, a match exists where some way through the automaton exists.
// Its states also keep apart the nodes that the threads from the first position have reached, so
// that where those match, the scan says that a match begins there, and a search that wants no more
// than where its match begins is answered in the same read.
// The cost for each byte is a lookup, or the size of the new state where it is met first. The
// states take at most kMostCachedNodes entries, and their table kMostTableEntries; a search that
// needs more starts the cache over from the state it is in, so memory stays bounded and the answer
// the same. Where states are large and new ones keep coming, as in a long chain of counted
// repeats, building them costs more than the matcher would: after kBuildsPerByte entries for each
// byte read, and kBuildsForAnyText more, a search stops building, and says that there may be a
// match.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "regex/automaton.h"
#include "regex/literal_search.h"

namespace korrindel {

// What a scan of a text tells about the matches that may begin in [first, last].
enum class RGX_Scan : uint8_t {
  None,     // no match begins there
  Maybe,    // one may
  AtFirst,  // one begins at first
};

class RGX_LazyDfa {
 public:
  // Requires automaton.acceptsOnlyBytes. Borrows the automaton.
  explicit RGX_LazyDfa(const RGX_Automaton& automaton);

  // Whether a match may begin at a position in [first, last]: None only where none can. Without
  // memory for a new state, it says that one may.
  RGX_Scan MayMatch(RGX_Bytes text, size_t first, size_t last) noexcept;

  // Reads the text backwards, from its end to its start, with a thread that begins at each
  // position, and notes in `marks` a bit for each position from 0 to the size of the text: whether
  // a thread has matched there. Builds every state that it needs, so each byte costs at most the
  // size of the automaton. Throws std::bad_alloc.
  void MarkBackward(RGX_Bytes text, std::vector<uint64_t>& marks);

 private:
  static constexpr size_t kMostCachedNodes = size_t{1} << 23;
  static constexpr size_t kMostTableEntries = size_t{1} << 24;
  static constexpr uint64_t kBuildsPerByte = 64;
  static constexpr uint64_t kBuildsForAnyText = uint64_t{1} << 22;
  static constexpr int32_t kUnknown = -1;

  struct State {
    uint32_t begin;  // its nodes are mNodes[begin, end), then those from the first position
    uint32_t end;    // up to firstEnd
    uint32_t firstEnd;
    bool match;
    bool starting;    // whether a match may also begin after the next byte
    bool firstMatch;  // whether a match that began at the first position has ended here
  };

  RGX_Scan Scan(RGX_Bytes text, size_t first, size_t last);
  // Steps from `state` over the bytes from `position` up to `end`, while the table knows the next
  // state and that is no match. Returns where it stopped.
  size_t Follow(RGX_Bytes text, size_t end, size_t position, int32_t& state) const;
  int32_t Encode(int32_t state) const;
  int32_t Decode(int32_t entry) const;

  // Of the nodes of a state and what tells it apart besides.
  static uint64_t Hash(const std::vector<int32_t>& key) noexcept;

  // The state of the closures of the nodes in mFound, and of the start where `starting`, and of
  // those in mFromFirst, and of the start where `first`.
  int32_t Intern(bool starting, bool first = false);
  // Puts into mFound and mFromFirst the nodes of the state.
  void Reopen(int32_t state);
  // Adds to `reached` the closure of `from`, and of the start where `start`.
  void CloseAll(const std::vector<int32_t>& from, bool start, std::vector<int32_t>& reached,
                bool& match);
  int32_t Step(int32_t state, uint8_t byte);
  // Adds the nodes and the match that can be reached from `node` without taking a byte.
  void Close(int32_t node, std::vector<int32_t>& found, bool& match);
  void Clear();

  const RGX_Automaton& mAutomaton;
  std::vector<State> mStates;
  std::vector<int32_t> mNodes;
  // By state and class: the state after a byte, or kUnknown. A state that matches is stored as
  // -2 - state, another as the first entry of its row, so that the table is walked with one load
  // for each byte.
  std::vector<int32_t> mNext;
  // The states by their hash; each one's nodes are in mNodes only.
  std::unordered_multimap<uint64_t, int32_t> mIndex;
  std::vector<uint32_t> mSeen;  // by node: the closure that last reached it
  uint32_t mClosure = 0;
  uint64_t mBuilt = 0;  // entries of new states in this search
  // Kept from one step to the next, so that steps in the table allocate nothing.
  std::vector<int32_t> mPending;
  std::vector<int32_t> mFound;
  std::vector<int32_t> mFromFirst;
  std::vector<int32_t> mReached;
  std::vector<int32_t> mReachedFromFirst;
};

}  // namespace korrindel
