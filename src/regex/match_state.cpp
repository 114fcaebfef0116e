#include "regex/match_state.h"

#include <algorithm>

namespace korrindel {
namespace {

// Work that a search may do whatever its text, beyond what it may do for each position.
constexpr uint64_t kWorkForAnyText = 1 << 20;
// A search that has done this much work for each position of its text begins to keep a memo.
constexpr uint64_t kWorkBeforeMemo = 16;
// The memo is left out where it would take more room than this.
constexpr uint64_t kMostMemoBits = uint64_t{1} << 28;

}  // namespace

RGX_MatchState::RGX_MatchState(const RGX_Program& program)
    : mCells(2 * size_t{program.registerCount + program.loopCount}),
      mWorkPerPosition(program.workPerPosition),
      mMemoRows(program.memoRows),
      mKnownRuns(program.runCount),
      mKnownGaps(program.followSets.size()) {}

void RGX_MatchState::BeginSearch(size_t positions) {
  mPositions = positions;
  mSpent = 0;
  mBound = uint64_t{mWorkPerPosition} * positions + kWorkForAnyText;
  const bool mayMemoize = mMemoRows > 0 && uint64_t{mMemoRows} * positions <= kMostMemoBits;
  mCheckpoint = mayMemoize ? std::min(mBound, kWorkBeforeMemo * positions) : mBound;
  mMemoizing = false;
  std::fill(mKnownRuns.begin(), mKnownRuns.end(), RGX_KnownRun());
  std::fill(mKnownGaps.begin(), mKnownGaps.end(), RGX_KnownGap());
}

void RGX_MatchState::PassCheckpoint() {
  if (mMemoizing || mCheckpoint == mBound) throw xRGX_OutOfWork();
  mCheckpoint = mBound;
  try {
    mMemo.assign((size_t{mMemoRows} * mPositions + 63) / 64, 0);
    mMemoizing = true;
  } catch (const std::bad_alloc&) {
    // The memo only saves work; the bound still holds without it.
  }
}

}  // namespace korrindel
