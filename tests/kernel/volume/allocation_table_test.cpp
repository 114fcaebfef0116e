// Random growth, freeing and moving of chains, run again with the n-th allocation failing for
// every n: a step that fails leaves the table as it was, and the table always accounts for each
// segment once.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "kernel/volume/allocation_table.h"
#include "tests/platform/allocation_faults.h"

namespace korrindel {
namespace {

using test::gAllocations;

constexpr uint32_t kFileCount = 5;
constexpr int kStepCount = 300;

// Holds copies, not views, so it stays as it was while the table changes and can be compared with
// a later one.
struct Snapshot {
  uint32_t segmentCount = 0;
  std::set<uint32_t> holes;
  std::map<uint32_t, std::vector<uint32_t>> chains;

  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const KRN_AllocationTable& table) {
  Snapshot snapshot{table.GetSegmentCount(), table.GetHoles(), {}};
  for (uint32_t file = 1; file <= kFileCount; ++file) {
    // Files without segments get no entry, so a chain freed whole looks the same as one that was
    // never there.
    if (table.GetChainLength(file) == 0) continue;
    const auto chain = table.GetChain(file);
    snapshot.chains[file].assign(chain.begin(), chain.end());
  }
  return snapshot;
}

// Segment 1 is the table's; each other one is a hole or in one chain.
void ExpectWhole(const Snapshot& snapshot) {
  // Index 0 stays unused so that a segment number is its own index. The checks of each number
  // below come before it is used as one.
  std::vector<int> uses(snapshot.segmentCount + 1, 0);
  uses[1] = 1;
  for (const uint32_t hole : snapshot.holes) {
    ASSERT_LE(hole, snapshot.segmentCount);
    ++uses[hole];
  }
  for (const auto& [file, chain] : snapshot.chains) {
    for (const uint32_t segment : chain) {
      ASSERT_LE(segment, snapshot.segmentCount);
      ++uses[segment];
    }
  }
  for (uint32_t segment = 1; segment <= snapshot.segmentCount; ++segment) {
    ASSERT_EQ(uses[segment], 1) << "segment " << segment;
  }
}

// Makes one change that the table's state allows, as the calls have preconditions: growth must fit
// the capacity, and appending needs a hole.
void RandomStep(KRN_AllocationTable& table, std::mt19937& random) {
  const uint32_t file = 1 + random() % kFileCount;
  const uint32_t count = table.GetSegmentCount();
  switch (random() % 5) {
    case 0:
      if (count + 3 <= table.GetCapacity()) table.SetSegmentCount(count + 1 + random() % 3);
      break;
    case 1:
    case 2:
      if (!table.GetHoles().empty()) table.AppendSegment(file);
      break;
    case 3: {
      const uint32_t length = table.GetChainLength(file);
      table.FreeChain(file, random() % (length + 1));
      break;
    }
    default: {
      const uint32_t last = table.GetLastUsedSegment();
      // Moves the last used segment into the lowest hole, if that lies before it, and then cuts
      // the free tail. Both count as one step, so a cut that failed after a move would differ from
      // the snapshot.
      if (!table.GetHoles().empty() && *table.GetHoles().begin() < last) {
        table.MoveSegment(last, *table.GetHoles().begin());
      }
      table.SetSegmentCount(table.GetLastUsedSegment());
    }
  }
}

TEST(AllocationTable, RunningOutOfMemoryLeavesItWhole) {
  // Ends at the first n for which no allocation failed, since the whole run then needs fewer than
  // n allocations.
  for (uint64_t n = 1; !testing::Test::HasFailure(); ++n) {
    SCOPED_TRACE(n);
    KRN_AllocationTable table({}, 0, 0);
    table.Extend(1024);
    table.SetSegmentCount(2);
    table.TakeNextSegment();
    // The same seed for each n replays the same steps up to the failure.
    std::mt19937 random(7);
    gAllocations = {.failAt = n};
    for (int step = 0; step < kStepCount && !testing::Test::HasFailure(); ++step) {
      const Snapshot before = Take(table);
      // Counting is on during the step alone, so allocations made by the snapshots and the test
      // framework neither use up n nor fail.
      gAllocations.counting = true;
      bool failed = false;
      try {
        RandomStep(table, random);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      gAllocations.counting = false;
      const Snapshot after = Take(table);
      if (failed) {
        EXPECT_EQ(after, before) << "step " << step;
      }
      ExpectWhole(after);
    }
    if (gAllocations.failures == 0) {
      EXPECT_GT(n, 50u) << "the steps allocate too little to be tried";
      break;
    }
  }
}

}  // namespace
}  // namespace korrindel
