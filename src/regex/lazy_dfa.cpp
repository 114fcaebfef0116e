#include "regex/lazy_dfa.h"

#include <algorithm>
#include <new>

namespace korrindel {

using Kind = RGX_Node::Kind;

size_t RGX_LazyDfa::Hash::operator()(const std::vector<int32_t>& key) const noexcept {
  uint64_t hash = 0xcbf29ce484222325;
  for (const int32_t node : key) hash = (hash ^ static_cast<uint32_t>(node)) * 0x100000001b3;
  return static_cast<size_t>(hash);
}

RGX_LazyDfa::RGX_LazyDfa(const RGX_Automaton& automaton)
    : mAutomaton(automaton), mSeen(automaton.nodes.size(), 0) {}

bool RGX_LazyDfa::MayMatch(RGX_Bytes text, size_t first, size_t last) noexcept {
  try {
    return Scan(text, first, last);
  } catch (const std::bad_alloc&) {
    Clear();
    return true;
  }
}

bool RGX_LazyDfa::Scan(RGX_Bytes text, size_t first, size_t last) {
  mFound.clear();
  mBuilt = 0;
  int32_t state = Intern(true);
  for (size_t position = first;; ++position) {
    position = Follow(text, std::min(text.size(), last), position, state);
    if (mBuilt > kBuildsPerByte * (position - first) + kBuildsForAnyText) return true;
    if (mStates[state].match) return true;
    if (position == text.size()) return false;
    const bool starting = position + 1 <= last;
    if (mStates[state].starting != starting) {
      mFound.assign(mNodes.begin() + mStates[state].begin, mNodes.begin() + mStates[state].end);
      state = Intern(starting);
    }
    if (!starting && mStates[state].begin == mStates[state].end) return false;
    const size_t slot =
        static_cast<size_t>(state) * mAutomaton.classCount + mAutomaton.classOf[text[position]];
    const int32_t next = mNext[slot];
    state = next != kUnknown ? Decode(next) : Step(state, text[position]);
  }
}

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

int32_t RGX_LazyDfa::Encode(int32_t state) const {
  return mStates[state].match ? -2 - state : state * mAutomaton.classCount;
}

int32_t RGX_LazyDfa::Decode(int32_t entry) const {
  return entry < 0 ? -2 - entry : entry / mAutomaton.classCount;
}

int32_t RGX_LazyDfa::Step(int32_t state, uint8_t byte) {
  mFound.clear();
  for (uint32_t i = mStates[state].begin; i < mStates[state].end; ++i) {
    const RGX_Node& node = mAutomaton.nodes[mNodes[i]];
    if (mAutomaton.sets[node.value][byte]) mFound.push_back(node.next);
  }
  const bool starting = mStates[state].starting;
  if (mNodes.size() + mFound.size() > kMostCachedNodes ||
      mNext.size() + mAutomaton.classCount > kMostTableEntries) {
    Clear();
    state = kUnknown;
  }
  const int32_t next = Intern(starting);
  if (state != kUnknown) {
    mNext[static_cast<size_t>(state) * mAutomaton.classCount + mAutomaton.classOf[byte]] =
        Encode(next);
  }
  return next;
}

int32_t RGX_LazyDfa::Intern(bool starting) {
  if (++mClosure == 0) {
    std::fill(mSeen.begin(), mSeen.end(), 0);
    mClosure = 1;
  }
  std::vector<int32_t>& reached = mReached;
  reached.clear();
  bool match = false;
  for (const int32_t node : mFound) Close(node, reached, match);
  if (starting) Close(mAutomaton.start, reached, match);
  std::sort(reached.begin(), reached.end());
  reached.push_back(starting ? 1 : 0);
  reached.push_back(match ? 1 : 0);
  if (const auto entry = mIndex.find(reached); entry != mIndex.end()) return entry->second;
  const auto size = static_cast<uint32_t>(reached.size() - 2);
  mBuilt += size + 1;
  const auto begin = static_cast<uint32_t>(mNodes.size());
  mNodes.insert(mNodes.end(), reached.begin(), reached.begin() + size);
  const auto state = static_cast<int32_t>(mStates.size());
  mStates.push_back({begin, begin + size, match, starting});
  mNext.resize(mNext.size() + mAutomaton.classCount, kUnknown);
  mIndex.emplace(reached, state);
  return state;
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
