// What single operations on an index cost, in one of full size and in one with a tenth of the keys.
// An index is a flat list of pages and no tree, so this is where growth would show first. The host
// interface does not reach these operations, so this program links the engine.

#include <algorithm>
#include <array>
#include <iostream>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "bench/common/markdown.h"
#include "bench/common/measuring.h"
#include "bench/common/options.h"
#include "engine/base_object.h"
#include "engine/data_base.h"
#include "fields/numeric/numeric_field.h"
#include "index/secondary/secondary_index.h"
#include "kernel/base/kernel.h"
#include "kernel/cache/cache.h"
#include "kernel/sets/array_set.h"

namespace korrindel::bench {
namespace {

constexpr uint32_t kCacheSize = 256 << 20;
constexpr uint32_t kSegmentSize = 32768;
constexpr double kGrowthGoal = 2;
// What the rounds may take together, about; a round takes minutes at 10,000,000 records.
constexpr double kBudgetSeconds = 120;

// The order is that of the figures in TimeOperations, since names and costs are matched by index
// alone.
constexpr std::array kOperations = {"Add a record with a unique key", "`FindKey`",
                                    "`FindValueSorted`", "Delete a record, all keys being equal"};
// In seconds, for one of each operation.
using Costs = std::array<double, kOperations.size()>;

void Require(bool holds) {
  if (!holds) throw std::runtime_error("the index gave a wrong answer");
}

// A table that consists of one indexed Long.
struct KeyTable {
  // Holds only references into the database, which must therefore outlive it.
  KeyTable(ENG_DataBase& database, std::string_view name, KRN_FieldFlags flags)
      : table(*database.CreateBaseObject(name)),
        field(static_cast<BF_LONG&>(*table.CreateField("key", KRN_FieldType::Long))) {
    field.SetFlags(flags, /*store=*/true);
  }

  void Add(uint32_t key) const {
    field.SetValue(static_cast<int32_t>(key));
    table.AddRecord();
  }

  // Must stay declared before `field`, whose initializer already uses it: members are initialized
  // in the order of their declaration.
  ENG_BaseObject& table;
  BF_LONG& field;
};

// Returns the mean seconds per operation, each timed over all keys in one pass. Every answer is
// checked within the timed loop, so the check is part of the cost.
Costs TimeOperations(ENG_DataBase& database, uint32_t keyCount, const Options& options) {
  std::vector<uint32_t> keys(keyCount);
  std::iota(keys.begin(), keys.end(), 1);
  // The fixed seed gives the same order in every run, so that runs differ in their timing and not
  // in their work. The keys are 1 to keyCount, each once.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
  const auto forEachRecord = [&](auto operation) {
    const Stopwatch watch(options.processorTime);
    for (RecID record = 1; record <= keyCount; ++record) operation(keys[record - 1], record);
    return watch.GetSeconds() / keyCount;
  };

  const KeyTable distinct(database, "distinct", KRN_FieldFlags::Unique);
  KRN_SecondaryIndex& index = *distinct.field.MakeIndex();
  const KeyTable equal(database, "equal", KRN_FieldFlags::Indexed);
  const uint32_t theKey = 7;
  // Fills the table for the deletions; the time returned is dropped, as this is only preparation.
  forEachRecord([&](uint32_t, RecID) { equal.Add(theKey); });
  Require(equal.field.MakeIndex()->CountKey(KRN_AsKey(theKey)) == keyCount);

  // The elements of a braced list are evaluated from left to right, and the steps rely on it: the
  // first adds the records that the two searches then look for.
  const Costs costs = {
      forEachRecord([&](uint32_t key, RecID) { distinct.Add(key); }),
      forEachRecord([&](uint32_t key, RecID) { Require(index.FindKey(KRN_AsKey(key))); }),
      forEachRecord([&](uint32_t key, RecID record) {
        // The key was added once, as the record of this number, so the first item found must be
        // that record. This relies on records being numbered from 1 in the order of their
        // addition.
        Require(distinct.field.FindValueSorted(KRN_AsKey(key))->GetItem(1) == record);
      }),
      forEachRecord([&](uint32_t, RecID record) {
        Require(equal.table.GoToRecord(record) && equal.table.DeleteRecord());
      })};
  // With all records deleted, the key that they shared must be gone from the index too.
  Require(!equal.field.MakeIndex()->FindKey(KRN_AsKey(theKey)));
  return costs;
}

// The folder belongs to the parent, which removes it after the child has ended. Kernel, caches and
// database are made inside the child, so every run starts with fresh ones and none inherits the
// pages that an earlier run had cached.
Costs RunOnce(uint32_t keyCount, const Options& options) {
  const ScratchFolder folder;
  return RunIsolated([&] {
    KRN_InitKernel();
    KRN_CreateCaches(kCacheSize);
    ENG_DataBase database;
    database.Create(folder.PathOf("bench"), kSegmentSize, KRN_StorageMode::DataBLOBIndex);
    return TimeOperations(database, keyCount, options);
  });
}

double MedianCost(const std::vector<Costs>& runs, size_t operation) {
  std::vector<double> costs;
  costs.reserve(runs.size());
  for (const Costs& run : runs) costs.push_back(run[operation]);
  return Median(costs);
}

void MeasureGrowth(const Options& options) {
  if (!options.growth || !options.Chooses("keys")) return;

  std::vector<Costs> tenthRuns;
  std::vector<Costs> fullRuns;
  int32_t rounds = 1;
  for (int32_t round = 0; round < rounds; ++round) {
    const Stopwatch watch(false);
    tenthRuns.push_back(RunOnce(options.records / 10, options));
    fullRuns.push_back(RunOnce(options.records, options));
    // The first round sets the number of all: if it took 50 s, 120 / 50 allows 2, or fewer if the
    // options ask for fewer; if it took longer than the budget, it remains the only one. The watch
    // measures elapsed time whatever the options say, because the budget is one of waiting.
    if (round == 0) rounds = CountRuns(kBudgetSeconds, watch.GetSeconds(), 1, options.runs);
  }

  std::cout << '\n' << "Medians of " << rounds << (rounds == 1 ? " run" : " runs") << ":\n\n";
  PrintTableHead({"One index operation, ns", FormatCount(options.records / 10) + " records",
                  FormatCount(options.records) + " records", "Growth", "Goal"});
  for (size_t operation = 0; operation < kOperations.size(); ++operation) {
    const double tenth = MedianCost(tenthRuns, operation);
    const double full = MedianCost(fullRuns, operation);
    // 200 ns at a tenth and 300 ns at full size give a growth of 1.5, within the goal; 500 ns
    // would give 2.5, printed in bold.
    PrintTableRow({kOperations[operation], FormatFigure(tenth * 1e9, 2),
                   FormatFigure(full * 1e9, 2), FormatAgainst(full / tenth, kGrowthGoal),
                   FormatFigure(kGrowthGoal, 2)});
  }
}

}  // namespace
}  // namespace korrindel::bench

int main(int argc, char** argv) {
  return korrindel::bench::RunWithOptions(argc, argv, korrindel::bench::MeasureGrowth);
}
