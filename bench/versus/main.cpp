// Korrindel and SQLite side by side. docs/performance.md explains the method.

#include <algorithm>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "bench/common/markdown.h"
#include "bench/versus/match.h"

namespace korrindel::bench {
namespace {

constexpr int32_t kLargeCache = 256 << 20;
constexpr int32_t kSmallCache = 8 << 20;

constexpr double kGrowthGoal = 15;
constexpr double kSmallCacheGoal = 3;
constexpr uint64_t kBytesPerRecordGoal = 100;

// What preparing one database may take of the memory: the most that one has needed of its own,
// beside the data that it shares with the bench, is about half of it (at 10,000,000 records).
constexpr uint64_t kPreparingBytesPerRecord = 200;

constexpr const char* kNoFigure = "-";

// The most memory that each side has needed with one size of cache.
class MemoryPeaks {
 public:
  explicit MemoryPeaks(int32_t cacheSize) : mCacheSize(cacheSize) {}

  void Note(const Outcome& outcome) {
    mOurs = std::max(mOurs, outcome.ours.peakBytes);
    mSqlite = std::max(mSqlite, outcome.sqlite.peakBytes);
  }

  void PrintRow(int32_t records) const {
    const double goal = InMebibytes(mCacheSize + kBytesPerRecordGoal * records);
    PrintTableRow({"Cache of " + std::to_string(mCacheSize >> 20) + " MiB",
                   FormatAgainst(InMebibytes(mOurs), goal), FormatFigure(InMebibytes(mSqlite), 2),
                   FormatFigure(goal, 2)});
  }

 private:
  static double InMebibytes(uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

  int32_t mCacheSize;
  uint64_t mOurs = 0;
  uint64_t mSqlite = 0;
};

// Measures each workload in every setting, and prints its row.
class Comparison {
 public:
  explicit Comparison(const Options& options) : mOptions(options), mFull(options.records, options) {
    if (options.growth) mTenth.emplace(options.records / 10, options);
  }

  void Run() {
    PrintIntroduction();
    Prepare();
    PrintTableHead({"Workload", "Korrindel, ms", "SQLite, ms", "Ratio", "Goal", "Ratio, cold",
                    "Ratio, 8 MiB", "Growth", "Growth, SQLite", "Runs"});
    for (const Workload& workload : GetWorkloads()) {
      if (!mOptions.Chooses(workload.name)) continue;
      PrintTableRow(Measure(workload));
      TimeSheet::Get().PrintLine(workload.name);
    }
    PrintLegend();
    PrintLoops();
    PrintDuckDb();

    PrintTableHead({"Peak memory, MiB", "Korrindel", "SQLite", "Goal"});
    mLargeCachePeaks.PrintRow(mOptions.records);
    if (mOptions.smallCache) mSmallCachePeaks.PrintRow(mOptions.records);
    TimeSheet::Get().PrintTotals();
  }

 private:
  void PrintIntroduction() const {
    const std::optional<std::string> duckDb = GetDuckDbVersion();
    std::cout << DescribeMachine() << ", SQLite " << GetSqliteVersion()
              << (duckDb ? ", DuckDB " + *duckDb : "") << ".\n"
              << FormatCount(mOptions.records) << " records, a cache of 256 MiB, "
              << (mOptions.processorTime ? "processor" : "elapsed") << " time, medians of "
              << mOptions.runs << (mOptions.runs == 1 ? " run" : " runs")
              << " or of as many as fit in a workload's time (*Runs*).\n";
    if (!duckDb) std::cout << "No comparison with DuckDB: " << GetDuckDbMissingReason() << ".\n";
    std::cout << '\n';
  }

  // Makes every database that a run will start from before the first run is timed, several at
  // once where this process may use more than one processor and the memory has room, so that
  // nothing else of the bench runs beside a timed run.
  void Prepare() {
    std::vector<const Workload*> chosen;
    for (const Workload& workload : GetWorkloads()) {
      if (mOptions.Chooses(workload.name)) chosen.push_back(&workload);
    }
    std::vector<std::function<void()>> jobs = mFull.ListPreparing(chosen, Setting::Headline);
    if (mTenth)
      std::ranges::move(mTenth->ListPreparing(chosen, Setting::Beside), std::back_inserter(jobs));
    const uint64_t roomFor = GetAvailableBytes() / (kPreparingBytesPerRecord * mOptions.records);
    const auto concurrency =
        static_cast<int32_t>(std::clamp<uint64_t>(roomFor, 1, CountUsableProcessors()));
    {
      const TimeSheet::Entry entry("preparing the databases");
      RunInChildren(jobs, concurrency);
    }
    TimeSheet::Get().PrintLine("preparing, " + std::to_string(jobs.size()) + " databases");
  }

  static void PrintLegend() {
    std::cout
        << "\nA ratio is Korrindel's time over SQLite's. *Cold* is a query's first execution "
           "after opening.\nWith a cache of 8 MiB the goal is "
        << kSmallCacheGoal
        << ". *Growth* is Korrindel's time over that with a tenth of the\nrecords; its goal "
           "is "
        << kGrowthGoal
        << ", and SQLite's growth is beside it. *Runs* is how many runs of each\nside the "
           "figures of 256 MiB are medians of, Korrindel's and SQLite's where they\ndiffer; a "
           "side whose runs take long has fewer, at least one; those of 8 MiB and of a\ntenth "
           "have a third of the time. A run that SQLite would repeat on the same database,\nwith "
           "the same cache, is played once. A figure in bold misses its goal. All answers\nwere "
           "equal.\n\n";
  }

  // The same work as plain loops over arrays in memory, played beside the workloads' runs, with
  // their answers checked.
  void PrintLoops() const {
    if (mLoops.empty()) return;
    std::cout << "The plain loops, compiled with `" << GetLoopFlags()
              << "`, the medians of their rounds beside the runs:\n\n";
    PrintTableHead({"Workload", "Korrindel, ms", "The plain loop, ms", "Times the loop", "Goal",
                    "Times NOT NULL", "Goal"});
    for (const auto& [workload, outcome] : mLoops) {
      Cells cells = {std::string(workload->title), FormatFigure(outcome.ours.seconds * 1000),
                     FormatFigure(outcome.loop->seconds * 1000),
                     FormatAgainst(*outcome.timesLoop, workload->loopGoal),
                     FormatFigure(workload->loopGoal, 2)};
      const std::optional<double> nullableGoal = GetNullableGoal(workload->start);
      if (nullableGoal && outcome.timesNotNull) {
        cells.push_back(FormatAgainst(*outcome.timesNotNull, *nullableGoal));
        cells.push_back(FormatFigure(*nullableGoal, 2));
      } else {
        cells.insert(cells.end(), 2, kNoFigure);
      }
      PrintTableRow(cells);
    }
    std::cout
        << "\n*Times the loop* is each of Korrindel's runs over the loop's round played right "
           "after it, the\nmedian of the rounds. *Times NOT NULL* is a scan's time on the "
           "columns that CREATE TABLE\nmade, which are Nullable, over its time on the same "
           "values in the host's NOT NULL fields,\neach run of the former followed by one of "
           "the latter; the median of the rounds. Its goal is\n1.1 with no NULL stored and 1.5 "
           "with a tenth NULL.\n\n";
  }

  // How much longer a scan may take on a column that CREATE TABLE made Nullable than on the same
  // values NOT NULL: with no NULL stored, and with a tenth NULL.
  static std::optional<double> GetNullableGoal(Contents contents) {
    if (contents == Contents::SqlItems) return 1.1;
    if (contents == Contents::SqlItemsWithNulls) return 1.5;
    return std::nullopt;
  }

  // The scans beside DuckDB's, on its own table over the same data, with their answers checked.
  void PrintDuckDb() const {
    if (mLoops.empty() || !mLoops.front().second.duckDbOnOneThread) return;
    const std::string allThreads = std::to_string(GetDuckDbThreadCount()) + " threads";
    PrintTableHead({"Workload", "Korrindel, ms", "DuckDB, 1 thread, ms",
                    "DuckDB, " + allThreads + ", ms", "Korrindel / DuckDB, 1 thread",
                    "Korrindel / DuckDB, " + allThreads});
    for (const auto& [workload, outcome] : mLoops) {
      const double ours = outcome.ours.seconds;
      const double one = outcome.duckDbOnOneThread->seconds;
      const double all = outcome.duckDbOnAllThreads->seconds;
      PrintTableRow({std::string(workload->title), FormatFigure(ours * 1000),
                     FormatFigure(one * 1000), FormatFigure(all * 1000),
                     FormatFigure(ours / one, 2), FormatFigure(ours / all, 2)});
    }
    std::cout << '\n';
  }

  Cells Measure(const Workload& workload) {
    const Outcome outcome = mFull.Play(workload, kLargeCache, Setting::Headline);
    if (outcome.loop) mLoops.emplace_back(&workload, outcome);
    mLargeCachePeaks.Note(outcome);
    const double coldRatio = outcome.ours.firstSeconds / outcome.sqlite.firstSeconds;
    const auto [growth, sqliteGrowth] = MeasureGrowth(workload, outcome);
    return {std::string(workload.title),
            FormatFigure(outcome.ours.seconds * 1000),
            FormatFigure(outcome.sqlite.seconds * 1000),
            FormatAgainst(outcome.GetRatio(), workload.goal),
            FormatFigure(workload.goal, 2),
            workload.Writes() ? kNoFigure : FormatFigure(coldRatio, 2),
            MeasureSmallCache(workload),
            growth,
            sqliteGrowth,
            FormatRuns(outcome)};
  }

  // One number where both sides had as many runs, else Korrindel's and SQLite's.
  static std::string FormatRuns(const Outcome& outcome) {
    const std::string ours = std::to_string(outcome.ours.runs);
    if (outcome.ours.runs == outcome.sqlite.runs) return ours;
    return ours + " / " + std::to_string(outcome.sqlite.runs);
  }

  std::string MeasureSmallCache(const Workload& workload) {
    if (!mOptions.smallCache) return kNoFigure;
    const Outcome outcome = mFull.Play(workload, kSmallCache, Setting::Beside);
    mSmallCachePeaks.Note(outcome);
    return FormatAgainst(outcome.GetRatio(), kSmallCacheGoal);
  }

  // Korrindel's growth against its goal, and SQLite's beside it.
  std::pair<std::string, std::string> MeasureGrowth(const Workload& workload, const Outcome& full) {
    if (!mTenth) return {kNoFigure, kNoFigure};
    const Outcome tenth = mTenth->Play(workload, kLargeCache, Setting::Beside);
    return {FormatAgainst(full.ours.seconds / tenth.ours.seconds, kGrowthGoal),
            FormatFigure(full.sqlite.seconds / tenth.sqlite.seconds, 2)};
  }

  const Options& mOptions;
  Match mFull;
  std::optional<Match> mTenth;
  MemoryPeaks mLargeCachePeaks{kLargeCache};
  MemoryPeaks mSmallCachePeaks{kSmallCache};
  std::vector<std::pair<const Workload*, Outcome>> mLoops;
};

}  // namespace
}  // namespace korrindel::bench

int main(int argc, char** argv) {
  using namespace korrindel::bench;
  return RunWithOptions(argc, argv, [](const Options& options) { Comparison(options).Run(); });
}
