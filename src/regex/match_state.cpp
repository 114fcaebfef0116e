#include "regex/match_state.h"

#include <algorithm>

namespace korrindel {
namespace {

// Work that a search may do whatever its text, beyond what it may do for each position.
constexpr uint64_t kWorkForAnyText = 1 << 20;
// The same for a brief search.
constexpr uint64_t kBriefWorkPerPosition = 8;
constexpr uint64_t kBriefWorkForAnyText = 1 << 8;

}  // namespace

RGX_MatchState::RGX_MatchState(const RGX_Program& program)
    : mCells(2 * size_t{program.registerCount + program.loopCount}),
      mWorkPerPosition(program.workPerPosition),
      mKnownRuns(program.runCount),
      mKnownGaps(program.followSets.size()) {}

void RGX_MatchState::BeginSearch(size_t positions, bool brief) {
  mSpent = 0;
  mBound = brief ? kBriefWorkPerPosition * positions + kBriefWorkForAnyText
                 : uint64_t{mWorkPerPosition} * positions + kWorkForAnyText;
  std::fill(mKnownRuns.begin(), mKnownRuns.end(), RGX_KnownRun());
  std::fill(mKnownGaps.begin(), mKnownGaps.end(), RGX_KnownGap());
}

}  // namespace korrindel
