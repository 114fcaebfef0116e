/*
 * Walks a text through sets of automaton nodes, numbering each set when it is first met and
 * keeping its steps in a table. Scan runs Follow over the steps that the table knows and leaves
 * the others to Step, which gathers the nodes after a byte in mFound and mFromFirst and has Intern
 * close them into a state. These two lists are the input of Intern, so they must be filled or
 * emptied before it is called. State numbers index mStates and the rows of mNext, and mean nothing
 * once Clear has run.
 */
#include "regex/lazy_dfa.h"

#include <algorithm>
#include <new>

namespace korrindel {

using Kind = RGX_Node::Kind;

uint64_t RGX_LazyDfa::Hash(const std::vector<int32_t>& key) noexcept {
  uint64_t hash = 0xcbf29ce484222325;
  for (const int32_t node : key) hash = (hash ^ static_cast<uint32_t>(node)) * 0x100000001b3;
  return hash;
}

RGX_LazyDfa::RGX_LazyDfa(const RGX_Automaton& automaton)
    : mAutomaton(automaton), mSeen(automaton.nodes.size(), 0) {}

RGX_Scan RGX_LazyDfa::MayMatch(RGX_Bytes text, size_t first, size_t last) noexcept {
  try {
    return Scan(text, first, last);
  } catch (const std::bad_alloc&) {
    // The allocation may have failed halfway through Intern, with a state in mStates but no row
    // for it in mNext, so the whole cache goes.
    Clear();
    return RGX_Scan::Maybe;
  }
}

RGX_Scan RGX_LazyDfa::Scan(RGX_Bytes text, size_t first, size_t last) {
  mFound.clear();
  mFromFirst.clear();
  mBuilt = 0;
  int32_t state = Intern(true, true);
  for (size_t position = first;; ++position) {
    position = Follow(text, std::min(text.size(), last), position, state);
    // The allowance grows with the bytes read: after 1000 bytes, a search may have built 64,000
    // entries and kBuildsForAnyText more.
    if (mBuilt > kBuildsPerByte * (position - first) + kBuildsForAnyText) return RGX_Scan::Maybe;
    if (mStates[state].match) {
      return mStates[state].firstMatch ? RGX_Scan::AtFirst : RGX_Scan::Maybe;
    }
    if (position == text.size()) return RGX_Scan::None;
    const bool starting = position + 1 <= last;
    // At `last` the state still says that a match may begin after the next byte, so it is
    // exchanged for one with the same nodes and the flag off. From there on Follow returns at
    // once, and this loop takes the bytes one by one.
    if (mStates[state].starting != starting) {
      Reopen(state);
      state = Intern(starting);
    }
    if (!starting && mStates[state].begin == mStates[state].end) return RGX_Scan::None;
    const size_t slot =
        static_cast<size_t>(state) * mAutomaton.classCount + mAutomaton.classOf[text[position]];
    const int32_t next = mNext[slot];
    state = next != kUnknown ? Decode(next) : Step(state, text[position]);
  }
}

void RGX_LazyDfa::MarkBackward(RGX_Bytes text, std::vector<uint64_t>& marks) {
  marks.assign(text.size() / 64 + 1, 0);
  try {
    mFound.clear();
    mFromFirst.clear();
    // Step hands the flag on to the next state, so a thread begins at each position without
    // further calls here.
    int32_t state = Intern(true);
    for (size_t position = text.size();; --position) {
      if (mStates[state].match) marks[position / 64] |= uint64_t{1} << position % 64;
      if (position == 0) return;
      const uint8_t byte = text[position - 1];
      const int32_t next =
          mNext[static_cast<size_t>(state) * mAutomaton.classCount + mAutomaton.classOf[byte]];
      state = next != kUnknown ? Decode(next) : Step(state, byte);
    }
  } catch (const std::bad_alloc&) {
    Clear();
    throw;
  }
}

// Keeps the offset of the row rather than the state, which saves a multiplication for each byte.
// kUnknown and matching states are both negative, so it stops before the byte that leads to
// either.
size_t RGX_LazyDfa::Follow(RGX_Bytes text, size_t end, size_t position, int32_t& state) const {
  int32_t row = state * mAutomaton.classCount;
  while (position < end) {
    const int32_t next = mNext[static_cast<size_t>(row) + mAutomaton.classOf[text[position]]];
    if (next < 0) break;
    row = next;
    ++position;
  }
  state = row / mAutomaton.classCount;
  return position;
}

// With 10 classes, state 3 becomes 30, or -5 where it matches, and Decode turns both back into 3.
// A matching state 0 becomes -2, which stays apart from kUnknown.
int32_t RGX_LazyDfa::Encode(int32_t state) const {
  return mStates[state].match ? -2 - state : state * mAutomaton.classCount;
}

int32_t RGX_LazyDfa::Decode(int32_t entry) const {
  return entry < 0 ? -2 - entry : entry / mAutomaton.classCount;
}

int32_t RGX_LazyDfa::Step(int32_t state, uint8_t byte) {
  mFound.clear();
  mFromFirst.clear();
  const State& from = mStates[state];
  for (uint32_t i = from.begin; i < from.firstEnd; ++i) {
    const RGX_Node& node = mAutomaton.nodes[mNodes[i]];
    if (mAutomaton.sets[node.value][byte]) {
      (i < from.end ? mFound : mFromFirst).push_back(node.next);
    }
  }
  const bool starting = from.starting;
  if (mNodes.size() + mFound.size() + mFromFirst.size() > kMostCachedNodes ||
      mNext.size() + mAutomaton.classCount > kMostTableEntries) {
    Clear();
    // The row of the old state is gone, so the step is not recorded. Clear leaves mFound and
    // mFromFirst alone, and the next state is still built from them.
    state = kUnknown;
  }
  const int32_t next = Intern(starting);
  if (state != kUnknown) {
    mNext[static_cast<size_t>(state) * mAutomaton.classCount + mAutomaton.classOf[byte]] =
        Encode(next);
  }
  return next;
}

// The nodes of a state are of kind Byte, and the closure of such a node is the node itself, so
// Intern arrives at the same set. A match is not among the nodes and would be lost: Scan returns
// on a matching state before it gets here.
void RGX_LazyDfa::Reopen(int32_t state) {
  const State& reopened = mStates[state];
  mFound.assign(mNodes.begin() + reopened.begin, mNodes.begin() + reopened.end);
  mFromFirst.assign(mNodes.begin() + reopened.end, mNodes.begin() + reopened.firstEnd);
}

int32_t RGX_LazyDfa::Intern(bool starting, bool first) {
  std::vector<int32_t>& reached = mReached;
  std::vector<int32_t>& fromFirst = mReachedFromFirst;
  reached.clear();
  fromFirst.clear();
  bool match = false;
  bool firstMatch = false;
  CloseAll(mFound, starting, reached, match);
  CloseAll(mFromFirst, first, fromFirst, firstMatch);
  // The threads from the first position are among the others too, so `match` holds with
  // `firstMatch`.
  const auto size = static_cast<uint32_t>(reached.size());
  const auto firstSize = static_cast<uint32_t>(fromFirst.size());
  reached.insert(reached.end(), fromFirst.begin(), fromFirst.end());
  reached.push_back(static_cast<int32_t>(firstSize));
  reached.push_back((starting ? 1 : 0) | (match ? 2 : 0) | (firstMatch ? 4 : 0));
  const uint64_t hash = Hash(reached);
  for (auto [entry, last] = mIndex.equal_range(hash); entry != last; ++entry) {
    const State& known = mStates[entry->second];
    if (known.end - known.begin == size && known.firstEnd - known.end == firstSize &&
        known.starting == starting && known.match == match && known.firstMatch == firstMatch &&
        std::equal(mNodes.begin() + known.begin, mNodes.begin() + known.firstEnd,
                   reached.begin())) {
      return entry->second;
    }
  }
  mBuilt += size + firstSize + 1;
  const auto begin = static_cast<uint32_t>(mNodes.size());
  mNodes.insert(mNodes.end(), reached.begin(), reached.begin() + size + firstSize);
  const auto state = static_cast<int32_t>(mStates.size());
  mStates.push_back({begin, begin + size, begin + size + firstSize, match, starting, firstMatch});
  mNext.resize(mNext.size() + mAutomaton.classCount, kUnknown);
  mIndex.emplace(hash, state);
  return state;
}

void RGX_LazyDfa::CloseAll(const std::vector<int32_t>& from, bool start,
                           std::vector<int32_t>& reached, bool& match) {
  // A new number makes all marks in mSeen stale without touching them. Only when it wraps around
  // to 0 must they be erased, since an old mark could then equal a new number.
  if (++mClosure == 0) {
    std::fill(mSeen.begin(), mSeen.end(), 0);
    mClosure = 1;
  }
  for (const int32_t node : from) Close(node, reached, match);
  const auto carried = static_cast<std::ptrdiff_t>(reached.size());
  if (start) Close(mAutomaton.start, reached, match);
  // The nodes after those of a long chain of copies come in order, or in reverse, and those of the
  // start are few.
  const auto order = [](auto first, auto last) {
    if (std::is_sorted(first, last, std::greater<>())) {
      std::reverse(first, last);
    } else if (!std::is_sorted(first, last)) {
      std::sort(first, last);
    }
  };
  // Sorting makes a set look the same whatever way led to it: 7, 3 and 3, 7 become one state.
  order(reached.begin(), reached.begin() + carried);
  order(reached.begin() + carried, reached.end());
  std::inplace_merge(reached.begin(), reached.begin() + carried, reached.end());
}

void RGX_LazyDfa::Close(int32_t from, std::vector<int32_t>& found, bool& match) {
  mPending.assign(1, from);
  while (!mPending.empty()) {
    const int32_t at = mPending.back();
    mPending.pop_back();
    if (mSeen[at] == mClosure) continue;
    mSeen[at] = mClosure;
    const RGX_Node& node = mAutomaton.nodes[at];
    switch (node.kind) {
      case Kind::Byte:
        found.push_back(at);
        break;
      case Kind::Match:
        match = true;
        break;
      case Kind::Split:
      case Kind::IterationEnd:
        // Where an iteration began is not known here, so both ways are followed; mSeen ends the
        // cycles.
        mPending.push_back(node.other);
        mPending.push_back(node.next);
        break;
      default:
        mPending.push_back(node.next);
    }
  }
}

void RGX_LazyDfa::Clear() {
  mStates.clear();
  mNodes.clear();
  mNext.clear();
  mIndex.clear();
}

}  // namespace korrindel
