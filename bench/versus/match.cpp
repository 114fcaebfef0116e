#include "bench/versus/match.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace korrindel::bench {
namespace {

constexpr const char* kDataBaseName = "bench";
constexpr int32_t kUntimedCacheSize = 64 << 20;
constexpr double kMinReadingSeconds = 0.05;
// What one side's runs of a workload at one setting may take together, about; a side whose first
// run takes longer has fewer runs, but at least one.
constexpr double kWritingBudgetSeconds = 30;
constexpr double kReadingBudgetSeconds = 20;
constexpr int32_t kLeastRuns = 1;

Figures Summarize(const std::vector<Figures>& runs) {
  std::vector<double> seconds;
  std::vector<double> firstSeconds;
  uint64_t peakBytes = 0;
  for (const Figures& run : runs) {
    seconds.push_back(run.seconds);
    firstSeconds.push_back(run.firstSeconds);
    peakBytes = std::max(peakBytes, run.peakBytes);
  }
  return {static_cast<int32_t>(runs.size()), Median(seconds), Median(firstSeconds), peakBytes};
}

std::unique_ptr<Contender> Open(ContenderMaker side, const ScratchFolder& folder,
                                int32_t cacheSize) {
  std::unique_ptr<Contender> database = side(cacheSize);
  database->Open(folder.PathOf(kDataBaseName));
  return database;
}

// The sides that play the workload. DuckDB plays the scans, the workloads that have a loop.
std::vector<ContenderMaker> GetSides(const Workload& workload, bool withDuckDb) {
  std::vector<ContenderMaker> sides = {MakeSqlite, MakeKorrindel};
  if (withDuckDb && workload.loop && GetDuckDbVersion())
    sides.insert(sides.end(), {MakeDuckDbOnOneThread, MakeDuckDbOnAllThreads});
  return sides;
}

// Which prepared database the side starts from. DuckDB's is the same whatever the number of its
// threads, and SQLite's however the items are declared.
std::pair<ContenderMaker, Contents> GetDataBase(ContenderMaker side, Contents contents) {
  if (side == MakeDuckDbOnOneThread) side = MakeDuckDbOnAllThreads;
  if (side == MakeSqlite && contents == Contents::SqlItems) contents = Contents::IndexedItems;
  return {side, contents};
}

std::optional<Figures> SummarizeIfPlayed(const std::vector<Figures>& runs) {
  if (runs.empty()) return std::nullopt;
  return Summarize(runs);
}

}  // namespace

Match::Match(int32_t itemCount, const Options& options)
    : mOptions(options), mData(itemCount), mInput{mData, mTextFolder.PathOf("items.txt")} {
  mData.WriteItemsAsText(mInput.textPath);
}

Outcome Match::Play(const Workload& workload, int32_t cacheSize, bool withDuckDb) {
  std::map<ContenderMaker, Played> played;
  std::optional<Answer> expected;
  const auto check = [&](const Answer& answer) {
    if (expected && answer != *expected)
      throw std::runtime_error("the answers differ: " + std::string(workload.title));
    expected = answer;
  };
  std::vector<ContenderMaker> playing;  // the sides that have not played this before
  for (const ContenderMaker side : GetSides(workload, withDuckDb)) {
    if (const auto earlier = mPlayed.find(KeyOf(side, workload, cacheSize));
        earlier != mPlayed.end()) {
      check(earlier->second.answer);
      played[side] = earlier->second;
    } else {
      GetPrepared(side, workload.start);
      playing.push_back(side);
    }
  }

  const bool writes = workload.Writes();
  std::map<ContenderMaker, int32_t> wanted;  // runs of each side, as its first tells
  for (int32_t round = 0;
       round == 0 ||
       std::ranges::any_of(playing, [&](ContenderMaker side) { return round < wanted[side]; });
       ++round) {
    for (const ContenderMaker side : playing) {
      if (round != 0 && round >= wanted[side]) continue;
      const Stopwatch watch(false);
      const Run run = RunOnce(side, workload, cacheSize);
      check(run.answer);
      played[side].runs.push_back(run.figures);
      if (round == 0) {
        wanted[side] = CountRuns(writes ? kWritingBudgetSeconds : kReadingBudgetSeconds,
                                 watch.GetSeconds(), kLeastRuns, mOptions.runs);
      }
    }
  }
  for (const ContenderMaker side : playing) {
    mPlayed.try_emplace(KeyOf(side, workload, cacheSize), Played{played[side].runs, *expected});
  }
  mAnswers[workload.name] = *expected;
  return {Summarize(played[MakeKorrindel].runs), Summarize(played[MakeSqlite].runs),
          SummarizeIfPlayed(played[MakeDuckDbOnOneThread].runs),
          SummarizeIfPlayed(played[MakeDuckDbOnAllThreads].runs)};
}

Match::PlayKey Match::KeyOf(ContenderMaker side, const Workload& workload, int32_t cacheSize) {
  return {side, GetDataBase(side, workload.start).second, workload.run, workload.inspect,
          cacheSize};
}

double Match::PlayLoop(const Workload& workload) {
  std::vector<double> seconds;
  for (int32_t round = 0; round < mOptions.runs; ++round) {
    const Columns& columns = GetColumns(GetNulls(workload.start));
    const Run run = RunIsolated(
        [&] { return TimeRepeated([&](Answer& answer) { workload.loop(columns, answer); }); });
    if (run.answer != mAnswers.at(workload.name))
      throw std::runtime_error("the loop answers differently: " + std::string(workload.title));
    seconds.push_back(run.figures.seconds);
  }
  return Median(seconds);
}

const ScratchFolder& Match::GetPrepared(ContenderMaker side, Contents contents) {
  const auto [entry, isNew] = mPrepared.try_emplace(GetDataBase(side, contents));
  const ScratchFolder& folder = entry->second;
  if (!isNew) return folder;

  RunIsolated([&] {
    const std::unique_ptr<Contender> database = side(kUntimedCacheSize);
    database->Create(folder.PathOf(kDataBaseName), GetDeclaring(contents));
    Fill(*database, mData, contents);
    return true;
  });
  return folder;
}

const ScratchFolder& Match::GetReadingCopy(ContenderMaker side, Contents contents) {
  const auto [entry, isNew] = mReadingCopies.try_emplace(GetDataBase(side, contents));
  if (isNew) entry->second.CopyFrom(GetPrepared(side, contents));
  return entry->second;
}

const Columns& Match::GetColumns(Nulls nulls) {
  return mColumns.try_emplace(nulls, mData, nulls).first->second;
}

Match::Run Match::RunOnce(ContenderMaker side, const Workload& workload, int32_t cacheSize) {
  return workload.Writes() ? RunWriting(side, workload, cacheSize)
                           : RunReading(side, workload, cacheSize);
}

// The copy serves the next run too if this one has left its bytes as they were, which is cheaper
// to check than to copy them again.
Match::Run Match::RunReading(ContenderMaker side, const Workload& workload, int32_t cacheSize) {
  const ScratchFolder& copy = GetReadingCopy(side, workload.start);
  const Run run = TimeOpened(side, copy, workload, cacheSize);
  if (!copy.HoldsTheSameAs(GetPrepared(side, workload.start)))
    mReadingCopies.erase(GetDataBase(side, workload.start));
  return run;
}

Match::Run Match::RunWriting(ContenderMaker side, const Workload& workload, int32_t cacheSize) {
  const ScratchFolder folder;
  folder.CopyFrom(GetPrepared(side, workload.start));
  Run run = TimeOpened(side, folder, workload, cacheSize);
  return RunIsolated([&] {
    workload.inspect(*Open(side, folder, kUntimedCacheSize), mInput, run.answer);
    return run;
  });
}

Match::Run Match::TimeOpened(ContenderMaker side, const ScratchFolder& folder,
                             const Workload& workload, int32_t cacheSize) const {
  return RunIsolated([&] {
    const uint64_t bytesBefore = GetResidentBytes();
    const std::unique_ptr<Contender> database = Open(side, folder, cacheSize);
    Run timed =
        workload.Writes() ? TimeWriting(*database, workload) : TimeReading(*database, workload);
    timed.figures.peakBytes = GetPeakResidentBytes() - bytesBefore;
    return timed;
  });
}

Match::Run Match::TimeWriting(Contender& database, const Workload& workload) const {
  Run run;
  const Stopwatch watch(mOptions.processorTime);
  database.Begin();
  workload.run(database, mInput, run.answer);
  database.Commit();
  run.figures.seconds = run.figures.firstSeconds = watch.GetSeconds();
  return run;
}

Match::Run Match::TimeReading(Contender& database, const Workload& workload) const {
  return TimeRepeated([&](Answer& answer) { workload.run(database, mInput, answer); });
}

template <class Execute>
Match::Run Match::TimeRepeated(Execute execute) const {
  Run run;
  const Stopwatch first(mOptions.processorTime);
  execute(run.answer);
  run.figures.firstSeconds = first.GetSeconds();

  // The clock is read between ever longer rounds, since it may cost as much as a short query.
  int32_t executions = 0;
  const Stopwatch further(mOptions.processorTime);
  do {
    for (const int32_t goal = 2 * executions + 1; executions < goal; ++executions) {
      Answer again;
      execute(again);
      if (again != run.answer) throw std::runtime_error("a repeated query answers differently");
    }
  } while (further.GetSeconds() < kMinReadingSeconds);
  run.figures.seconds = further.GetSeconds() / executions;
  return run;
}

}  // namespace korrindel::bench
