/*
 * Looks for a match from one start by backtracking through the automaton, with a memo of the pairs
 * of node and position already tried, so that a way that failed is not taken again. BeginSearch
 * must come first, as it sizes the memo for the text; Match then leaves the memo in place for
 * later starts. Captures and loop positions share mCells, whose changes are logged in mTrail and
 * undone by Backtrack. A lookahead with a plain body is decided by BodyMatches, in a forward pass
 * or from one backward read of the text; other bodies run inside Match itself.
 */
#include "regex/linear_matcher.h"

#include <algorithm>
#include <new>

#include "regex/assertion.h"
#include "regex/program.h"

namespace korrindel {

using Kind = RGX_Node::Kind;

// The cells hold a start and an end for each register, then one position for each loop slot: with
// 3 registers, the loops begin at cell 6.
RGX_LinearMatcher::RGX_LinearMatcher(const RGX_Program& program)
    : mProgram(program),
      mAutomaton(*program.automaton),
      mLoopCells(2 * program.registerCount),
      mCells(mLoopCells + mAutomaton.loopSlotCount, kUnset) {
  if (mAutomaton.acceptsOnlyBytes) mDfa.emplace(mAutomaton);
  NoteBodies();
}

// Follows each lookahead from its `other` node to its end, collecting what BodyMatches needs. A
// body with a lookahead inside is not plain, and its rows are dropped, since Match runs it node by
// node. A body that cannot be reversed is still plain, but is answered by forward passes only.
void RGX_LinearMatcher::NoteBodies() {
  mBodyOf.assign(mAutomaton.nodes.size(), -1);
  std::vector<uint8_t> seen(mAutomaton.nodes.size(), 0);
  std::vector<int32_t> pending;
  for (size_t at = 0; at < mAutomaton.nodes.size(); ++at) {
    const RGX_Node& lookAhead = mAutomaton.nodes[at];
    if (lookAhead.kind != Kind::LookAhead && lookAhead.kind != Kind::NegativeLookAhead) continue;
    mBodyOf[at] = static_cast<int32_t>(mBodies.size());
    Body& body = mBodies.emplace_back();
    std::fill(seen.begin(), seen.end(), 0);
    pending.assign(1, lookAhead.other);
    while (!pending.empty() && body.plain) {
      const int32_t node = pending.back();
      pending.pop_back();
      if (seen[node] != 0) continue;
      seen[node] = 1;
      const RGX_Node& inner = mAutomaton.nodes[node];
      // A node has a row for each count of empty loops from 0 to its loopCount: row 5 with 2 loops
      // gives rows 5, 6 and 7.
      for (int32_t row = mAutomaton.memoRow[node];
           row >= 0 && row <= mAutomaton.memoRow[node] + mAutomaton.loopCount[node]; ++row) {
        body.rows.push_back(row);
      }
      switch (inner.kind) {
        case Kind::LookAhead:
        case Kind::NegativeLookAhead:
          body.plain = false;
          break;
        case Kind::LookAheadEnd:
        case Kind::NegativeLookAheadEnd:
        case Kind::Match:
          break;
        case Kind::Split:
        case Kind::IterationEnd:
          pending.push_back(inner.other);
          pending.push_back(inner.next);
          break;
        case Kind::Save:
        case Kind::SaveLastByte:
          body.saves = true;
          pending.push_back(inner.next);
          break;
        default:
          pending.push_back(inner.next);
      }
    }
    if (!body.plain) {
      body.rows.clear();
      continue;
    }
    if (RGX_Automaton reversed; RGX_ReverseBody(mAutomaton, static_cast<int32_t>(at), reversed)) {
      body.reversed = std::make_unique<Reversed>(std::move(reversed));
    }
  }
}

void RGX_LinearMatcher::BeginSearch(RGX_Bytes text, uint32_t stackLimit, bool matching) {
  mText = text;
  mStackLimit = stackLimit;
  mPositions = text.size() + 1;
  for (Body& body : mBodies) body.answered = false;
  mPassSteps = 0;
  if (!matching) return;
  const uint64_t bits = uint64_t{mAutomaton.memoRows} * mPositions;
  // The division finds a product that has wrapped, and the second test leaves room for rounding up
  // to whole words. For 10 rows and 99 bytes there are 100 positions, 1000 bits and 16 words.
  if (bits / mPositions != mAutomaton.memoRows || bits > SIZE_MAX - 63) throw std::bad_alloc();
  mMemo.assign((bits + 63) / 64, 0);
}

RGX_Scan RGX_LinearMatcher::MayMatch(size_t first, size_t last) {
  return mDfa ? mDfa->MayMatch(mText, first, last) : RGX_Scan::Maybe;
}

// Assigning new vectors gives the memory back, which clear() would not. The memo goes too, so
// Match needs another BeginSearch with `matching` set.
void RGX_LinearMatcher::Release() {
  mTrail = std::vector<Saved>();
  mChoices = std::vector<Choice>();
  mMemo = std::vector<uint64_t>();
  mVisits = std::vector<uint64_t>();
  mPending = std::vector<PassState>();
  mReached = std::vector<PassState>();
  mStepping = std::vector<PassState>();
  for (Body& body : mBodies) {
    body.answers = std::vector<uint64_t>();
    body.answered = false;
  }
}

// The memo is not reset here: what failed from an earlier start fails from this one too. The
// states on the way to a match stay marked as well, so after a match the same memo cannot serve to
// find it again.
size_t RGX_LinearMatcher::Match(size_t start, RGX_Registers* registers) {
  std::fill(mCells.begin(), mCells.end(), kUnset);
  mTrail.clear();
  mChoices.clear();
  mVisits.clear();
  mLookAheads = 0;
  int32_t at = mAutomaton.start;
  size_t position = start;
  for (;;) {
    const RGX_Node& node = mAutomaton.nodes[at];
    bool goesOn = FirstVisit(at, position);
    if (goesOn) {
      switch (node.kind) {
        case Kind::Byte:
          // `at` and `position` move on even where the byte does not fit, because Backtrack then
          // overwrites both or the match ends.
          goesOn = position < mText.size() && mAutomaton.sets[node.value][mText[position]];
          ++position;
          at = node.next;
          break;
        case Kind::Split:
          Push({Choice::Kind::Alternative, node.other, static_cast<uint32_t>(position)});
          at = node.next;
          break;
        case Kind::Epsilon:
          at = node.next;
          break;
        case Kind::Assertion:
          goesOn = RGX_AssertionHolds(node.assertion, mText, position);
          at = node.next;
          break;
        case Kind::Save:
          // Every way from where a group opens to the match closes it again, and without a back
          // reference nothing reads it in between: its end may stay as it was.
          Set(node.value, static_cast<uint32_t>(position));
          at = node.next;
          break;
        case Kind::SaveLastByte:
          Set(2U * node.value, static_cast<uint32_t>(position - 1));
          Set(2U * node.value + 1, static_cast<uint32_t>(position));
          at = node.next;
          break;
        case Kind::IterationStart:
          Set(mLoopCells + node.value, static_cast<uint32_t>(position));
          at = node.next;
          break;
        case Kind::IterationEnd:
          // An iteration that ends where it began took no byte and leaves by `other`, so an empty
          // body cannot repeat forever.
          at = mCells[mLoopCells + node.value] == position ? node.other : node.next;
          break;
        case Kind::LookAhead:
        case Kind::NegativeLookAhead:
          if (Body& body = mBodies[mBodyOf[at]]; body.plain) {
            const bool matches = BodyMatches(body, at, position);
            if (node.kind == Kind::NegativeLookAhead || !matches) {
              goesOn = node.kind == Kind::NegativeLookAhead && !matches;
              at = node.next;
              break;
            }
            // The pass has told that the body matches, but not what its groups hold. Only where
            // the caller wants registers and the body saves some is it run again below, node by
            // node.
            if (registers == nullptr || !body.saves) {
              at = node.next;
              break;
            }
          }
          Push({node.kind == Kind::LookAhead ? Choice::Kind::LookAhead
                                             : Choice::Kind::NegativeLookAhead,
                node.next, static_cast<uint32_t>(position)});
          ++mLookAheads;
          at = node.other;
          break;
        case Kind::LookAheadEnd: {
          const Choice mark = EndLookAhead();
          at = mark.node;
          position = mark.position;
          break;
        }
        case Kind::NegativeLookAheadEnd:
          Unwind(EndLookAhead().trailSize);
          goesOn = false;
          break;
        case Kind::Match:
          if (registers != nullptr) Report(start, position, *registers);
          return position;
      }
    }
    if (!goesOn && !Backtrack(at, position)) return kRegexNowhere;
  }
}

bool RGX_LinearMatcher::FirstVisit(int32_t node, size_t position) {
  const int32_t row = mAutomaton.memoRow[node];
  if (row < 0) return true;
  const uint16_t* loops = mAutomaton.loopSlots.data() + mAutomaton.loopsAt[node];
  size_t empty = 0;
  // Counts, from the innermost loop outwards, those whose iteration began at this position, since
  // IterationEnd will treat them differently. With the inner loop begun at 7, the outer at 4 and
  // the position 7, the count is 1.
  for (size_t i = mAutomaton.loopCount[node];
       i-- > 0 && mCells[mLoopCells + loops[i]] == position;) {
    ++empty;
  }
  const size_t bit = MemoBit(row + empty, position);
  uint64_t& word = mMemo[bit / 64];
  const uint64_t mask = uint64_t{1} << bit % 64;
  if ((word & mask) != 0) return false;
  word |= mask;
  if (mLookAheads > 0) {
    if (mVisits.size() >= mStackLimit) throw std::bad_alloc();
    mVisits.push_back(bit);
  }
  return true;
}

// Steps all threads of the body together over the text. Where none reaches the end, each state
// noted has failed, and its bit stays to spare later passes the work. Where one does, or the pass
// is broken off for the backward read, the bits prove no failure and LetGo must erase them, or a
// later visit would be refused.
bool RGX_LinearMatcher::BodyMatches(Body& body, int32_t node, size_t position) {
  if (ReadsBackward(body)) return Answer(body, position);
  ++mPassSteps;
  mReached.clear();
  bool end = Close(mAutomaton.nodes[node].other, 0, position);
  size_t at = position;
  while (!end && !mReached.empty() && at < mText.size()) {
    if (ReadsBackward(body)) {
      LetGo(body, position, at);
      return Answer(body, position);
    }
    std::swap(mStepping, mReached);
    mReached.clear();
    const uint8_t byte = mText[at++];
    for (const PassState state : mStepping) {
      const RGX_Node& taking = mAutomaton.nodes[state.node];
      // A byte has just been taken, so no iteration is empty and the count starts again at 0.
      if (mAutomaton.sets[taking.value][byte] && Close(taking.next, 0, at)) {
        end = true;
        break;
      }
    }
  }
  if (!end) return false;
  LetGo(body, position, at);
  return true;
}

bool RGX_LinearMatcher::ReadsBackward(const Body& body) const {
  // The passes cost less where they are few and short, as where a match is found soon; the read
  // takes over once they have cost about what it does: a step of theirs, or a pass, costs about
  // what it reads for eight bytes.
  return body.reversed && mPassSteps > mText.size() / 8;
}

// The first question about a body reads the whole text, and later ones in the same search look up
// a bit: position 70 is bit 6 of word 1.
bool RGX_LinearMatcher::Answer(Body& body, size_t position) {
  if (!body.answered) {
    body.reversed->dfa.MarkBackward(mText, body.answers);
    body.answered = true;
  }
  return (body.answers[position / 64] >> position % 64 & 1) != 0;
}

// May also erase failures that earlier passes noted, which costs only finding them again.
void RGX_LinearMatcher::LetGo(const Body& body, size_t first, size_t last) {
  for (size_t reached = first; reached <= last; ++reached) {
    for (const int32_t row : body.rows) {
      const size_t bit = MemoBit(row, reached);
      mMemo[bit / 64] &= ~(uint64_t{1} << bit % 64);
    }
  }
}

// Returns true as soon as the end of the body is reached; otherwise mReached has gained the
// byte-taking nodes. A pass has no cells, so `empty` stands for them: two loops entered at one
// position make it 2, and each end takes one off.
bool RGX_LinearMatcher::Close(int32_t node, size_t empty, size_t position) {
  // Goes on with one way in `state` and keeps the others in mPending.
  PassState state{node, static_cast<uint32_t>(empty)};
  mPending.clear();
  for (;; ++mPassSteps) {
    bool goesOn = !Noted(state.node, state.empty, position);
    if (goesOn) {
      const RGX_Node& inner = mAutomaton.nodes[state.node];
      switch (inner.kind) {
        case Kind::Byte:
          if (mReached.size() >= mStackLimit) throw std::bad_alloc();
          mReached.push_back({state.node, 0});
          goesOn = false;
          break;
        case Kind::Split:
          mPending.push_back({inner.other, state.empty});
          state.node = inner.next;
          break;
        case Kind::Assertion:
          goesOn = RGX_AssertionHolds(inner.assertion, mText, position);
          state.node = inner.next;
          break;
        case Kind::IterationStart:
          state = {inner.next, state.empty + 1};
          break;
        case Kind::IterationEnd:
          // The innermost loop is this one; it ends where it took nothing.
          state =
              state.empty > 0 ? PassState{inner.other, state.empty - 1} : PassState{inner.next, 0};
          break;
        case Kind::LookAheadEnd:
        case Kind::NegativeLookAheadEnd:
          return true;
        case Kind::LookAhead:
        case Kind::NegativeLookAhead:
        case Kind::Match:
          goesOn = false;  // not in a body that the pass follows
          break;
        default:
          state.node = inner.next;
      }
    }
    if (goesOn) continue;
    if (mPending.empty()) return false;
    state = mPending.back();
    mPending.pop_back();
  }
}

// Tells the opposite of FirstVisit: true where the state was tried before. The count is capped to
// stay within the node's own rows, which are those that LetGo erases.
bool RGX_LinearMatcher::Noted(int32_t node, size_t empty, size_t position) {
  const int32_t row = mAutomaton.memoRow[node];
  if (row < 0) return false;
  const size_t bit = MemoBit(row + std::min<size_t>(empty, mAutomaton.loopCount[node]), position);
  uint64_t& word = mMemo[bit / 64];
  const uint64_t mask = uint64_t{1} << bit % 64;
  if ((word & mask) != 0) return true;
  word |= mask;
  return false;
}

void RGX_LinearMatcher::Set(uint32_t cell, uint32_t value) {
  if (mTrail.size() >= mStackLimit) throw std::bad_alloc();
  mTrail.push_back({cell, mCells[cell]});
  mCells[cell] = value;
}

void RGX_LinearMatcher::Push(Choice choice) {
  if (mChoices.size() >= mStackLimit) throw std::bad_alloc();
  choice.trailSize = static_cast<uint32_t>(mTrail.size());
  choice.visitSize = static_cast<uint32_t>(mVisits.size());
  mChoices.push_back(choice);
}

// Undoes the newest change first, so a cell set twice gets back the value from before both.
void RGX_LinearMatcher::Unwind(size_t trailSize) {
  for (; mTrail.size() > trailSize; mTrail.pop_back())
    mCells[mTrail.back().cell] = mTrail.back().value;
}

bool RGX_LinearMatcher::Backtrack(int32_t& node, size_t& position) {
  while (!mChoices.empty()) {
    const Choice choice = mChoices.back();
    mChoices.pop_back();
    Unwind(choice.trailSize);
    // The states noted since failed; they stay in the memo.
    mVisits.resize(choice.visitSize);
    // The body has run out of ways. That fails a lookahead, so the search goes on to an older
    // choice, but it fulfils a negative one, which continues after the body from the position
    // where it began.
    if (choice.kind == Choice::Kind::LookAhead) {
      --mLookAheads;
      continue;
    }
    if (choice.kind == Choice::Kind::NegativeLookAhead) --mLookAheads;
    node = choice.node;
    position = choice.position;
    return true;
  }
  return false;
}

// The body has matched, so its remaining alternatives are dropped along with the mark. The states
// visited since led to success, and their bits are cleared so that the body can match here again.
// The trail is left alone: captures stay after a lookahead, and the negative case unwinds them
// itself.
RGX_LinearMatcher::Choice RGX_LinearMatcher::EndLookAhead() {
  while (mChoices.back().kind == Choice::Kind::Alternative) mChoices.pop_back();
  const Choice mark = mChoices.back();
  mChoices.pop_back();
  --mLookAheads;
  for (size_t i = mark.visitSize; i < mVisits.size(); ++i) {
    mMemo[mVisits[i] / 64] &= ~(uint64_t{1} << mVisits[i] % 64);
  }
  mVisits.resize(mark.visitSize);
  return mark;
}

void RGX_LinearMatcher::Report(size_t start, size_t end, RGX_Registers& registers) const {
  registers.start.assign(mProgram.registerCount, -1);
  registers.end.assign(mProgram.registerCount, -1);
  registers.start[0] = static_cast<int32_t>(start);
  registers.end[0] = static_cast<int32_t>(end);
  for (size_t group = 1; group < mProgram.registerCount; ++group) {
    // A group without an end took no part and keeps -1. Group 2 is read from cells 4 and 5.
    if (mCells[2 * group + 1] == kUnset) continue;
    registers.start[group] = static_cast<int32_t>(mCells[2 * group]);
    registers.end[group] = static_cast<int32_t>(mCells[2 * group + 1]);
  }
}

}  // namespace korrindel
