// What the matcher has to put back when it backtracks.
//
// The state of a match is a row of cells: where each group began and ended, and for each loop its
// count and where its iteration began. A failure point does not copy them. Instead the first write
// to a cell after a failure point leaves the old value on a trail, and resuming at the point
// unwinds the trail to the length it had then. So a point has a fixed size however many groups and
// loops there are, and points can be dropped without disturbing those below.
//
// A search also keeps account of its work, which may not exceed a bound in proportion to the
// positions of its text: see RGX_Optimize.

#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "regex/program.h"

namespace korrindel {

struct RGX_FailurePoint {
  enum class Kind : uint8_t {
    Choice,
    LookAhead,          // only marks where one began; backtracking passes over it
    NegativeLookAhead,  // marks where one began, and resumes after it when its body fails
  };

  Kind kind;
  uint16_t resume;  // an offset into the code
  // It resumes at each text position from `position` down to `lowest`, so one point serves a run.
  uint32_t position;
  uint32_t lowest;
  uint32_t trailSize = 0;
};

// What Spend throws when a search has done all the work that it may.
struct xRGX_OutOfWork {};

// Where a run of bytes that an instruction accepts ends, from any position from `from` on.
struct RGX_KnownRun {
  size_t from = 1;
  size_t end = 0;  // the first byte not accepted, or the end of the text
};

// Where a text holds no byte of a set: in [low, end).
struct RGX_KnownGap {
  size_t low = 0;
  size_t end = 0;
};

// The memory is kept from one match to the next, and from one search to the next. Push and Set
// throw std::bad_alloc when there is no more, or when a stack is at its limit.
class RGX_MatchState {
 public:
  static constexpr uint32_t kUnset = UINT32_MAX;

  explicit RGX_MatchState(const RGX_Program& program);

  // Before each search, of a text with `positions` - 1 bytes: clears the account. A brief search
  // may do a few steps for each position, before another matcher takes over; else the program
  // sets the bound.
  void BeginSearch(size_t positions, bool brief);

  // Counts work. Throws xRGX_OutOfWork beyond the bound.
  void Spend(uint64_t work) {
    mSpent += work;
    if (mSpent > mBound) throw xRGX_OutOfWork();
  }

  RGX_KnownRun& KnownRun(size_t slot) { return mKnownRuns[slot]; }
  RGX_KnownGap& KnownGap(size_t set) { return mKnownGaps[set]; }

  // Unsets every cell and drops every failure point.
  void Reset(uint32_t stackLimit) {
    mStackLimit = stackLimit;
    mPoints.clear();
    Unwind(0);
  }

  // As Reset, and gives the memory of the stacks back.
  void Release() {
    Unwind(0);
    mPoints = std::vector<RGX_FailurePoint>();
    mTrail = std::vector<Saved>();
  }

  uint32_t Get(size_t index) const { return mCells[index].value; }

  void Set(size_t index, uint32_t value) {
    Cell& cell = mCells[index];
    if (cell.trailEnd <= (mPoints.empty() ? 0 : mPoints.back().trailSize)) {
      Append(mTrail, Saved{static_cast<uint32_t>(index), cell});
      cell.trailEnd = TrailSize();
    }
    cell.value = value;
  }

  void Push(RGX_FailurePoint point) {
    point.trailSize = TrailSize();
    Append(mPoints, point);
  }

  bool HasFailurePoint() const { return !mPoints.empty(); }
  RGX_FailurePoint& TopPoint() { return mPoints.back(); }
  // Drops the top failure point without putting the cells back: resuming at the next one, or
  // Reset, does.
  void DropPoint() { mPoints.pop_back(); }

  // Takes the next position of the top failure point, and puts the cells back as they were when it
  // was pushed.
  RGX_FailurePoint Resume() {
    const RGX_FailurePoint point = mPoints.back();
    if (point.position > point.lowest) {
      --mPoints.back().position;
    } else {
      mPoints.pop_back();
    }
    Unwind(point.trailSize);
    return point;
  }

  // Drops the mark of the innermost open look-ahead, with the choices left inside it, and returns
  // the position at which it began. The cells stay as they are.
  uint32_t CutLookAhead() {
    while (mPoints.back().kind == RGX_FailurePoint::Kind::Choice) mPoints.pop_back();
    const uint32_t position = mPoints.back().position;
    mPoints.pop_back();
    return position;
  }

 private:
  struct Cell {
    uint32_t value = kUnset;
    uint32_t trailEnd = 0;  // the length of the trail up to this cell's latest entry
  };

  struct Saved {
    uint32_t index;
    Cell cell;
  };

  uint32_t TrailSize() const { return static_cast<uint32_t>(mTrail.size()); }

  void Unwind(size_t trailSize) {
    for (; mTrail.size() > trailSize; mTrail.pop_back()) {
      mCells[mTrail.back().index] = mTrail.back().cell;
    }
  }

  template <typename Entry>
  void Append(std::vector<Entry>& stack, const Entry& entry) const {
    if (stack.size() >= mStackLimit) throw std::bad_alloc();
    stack.push_back(entry);
  }

  std::vector<Cell> mCells;
  std::vector<Saved> mTrail;
  std::vector<RGX_FailurePoint> mPoints;
  uint32_t mStackLimit = 0;

  const uint32_t mWorkPerPosition;
  uint64_t mSpent = 0;
  uint64_t mBound = 0;
  std::vector<RGX_KnownRun> mKnownRuns;
  std::vector<RGX_KnownGap> mKnownGaps;
};

}  // namespace korrindel
