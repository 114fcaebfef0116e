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

Figures Summarize(const std::vector<Figures>& runs) {
  std::vector<double> seconds;
  std::vector<double> firstSeconds;
  uint64_t peakBytes = 0;
  for (const Figures& run : runs) {
    seconds.push_back(run.seconds);
    firstSeconds.push_back(run.firstSeconds);
    peakBytes = std::max(peakBytes, run.peakBytes);
  }
  return {Median(seconds), Median(firstSeconds), peakBytes};
}

std::unique_ptr<Contender> Open(ContenderMaker side, const ScratchFolder& folder,
                                int32_t cacheSize) {
  std::unique_ptr<Contender> database = side(cacheSize);
  database->Open(folder.PathOf(kDataBaseName));
  return database;
}

// The sides that play the workload. DuckDB plays the scans, the workloads that have a loop.
std::vector<ContenderMaker> GetSides(const Workload& workload) {
  std::vector<ContenderMaker> sides = {MakeSqlite, MakeKorrindel};
  if (workload.loop && GetDuckDbVersion())
    sides.insert(sides.end(), {MakeDuckDbOnOneThread, MakeDuckDbOnAllThreads});
  return sides;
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

Outcome Match::Play(const Workload& workload, int32_t cacheSize) {
  std::map<ContenderMaker, std::vector<Figures>> runs;
  std::optional<Answer> expected;
  for (int32_t round = 0; round < mOptions.runs; ++round) {
    for (const ContenderMaker side : GetSides(workload)) {
      const Run run = RunOnce(side, workload, cacheSize);
      if (expected && run.answer != *expected)
        throw std::runtime_error("the answers differ: " + std::string(workload.title));
      expected = run.answer;
      runs[side].push_back(run.figures);
    }
  }
  mAnswers[workload.name] = *expected;
  return {Summarize(runs[MakeKorrindel]), Summarize(runs[MakeSqlite]),
          SummarizeIfPlayed(runs[MakeDuckDbOnOneThread]),
          SummarizeIfPlayed(runs[MakeDuckDbOnAllThreads])};
}

double Match::PlayLoop(const Workload& workload) {
  std::vector<double> seconds;
  for (int32_t round = 0; round < mOptions.runs; ++round) {
    const Run run = RunIsolated([&] {
      const Columns columns(mData, GetNulls(workload.start));
      return TimeRepeated([&](Answer& answer) { workload.loop(columns, answer); });
    });
    if (run.answer != mAnswers.at(workload.name))
      throw std::runtime_error("the loop answers differently: " + std::string(workload.title));
    seconds.push_back(run.figures.seconds);
  }
  return Median(seconds);
}

const ScratchFolder& Match::GetPrepared(ContenderMaker side, Contents contents) {
  // DuckDB's database is the same whatever the number of its threads.
  if (side == MakeDuckDbOnOneThread) side = MakeDuckDbOnAllThreads;
  const auto [entry, isNew] = mPrepared.try_emplace({side, contents});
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

Match::Run Match::RunOnce(ContenderMaker side, const Workload& workload, int32_t cacheSize) {
  const ScratchFolder folder;
  folder.CopyFrom(GetPrepared(side, workload.start));

  Run run = RunIsolated([&] {
    const uint64_t bytesBefore = GetResidentBytes();
    const std::unique_ptr<Contender> database = Open(side, folder, cacheSize);
    Run timed =
        workload.Writes() ? TimeWriting(*database, workload) : TimeReading(*database, workload);
    timed.figures.peakBytes = GetPeakResidentBytes() - bytesBefore;
    return timed;
  });
  if (!workload.Writes()) return run;

  return RunIsolated([&] {
    workload.inspect(*Open(side, folder, kUntimedCacheSize), mInput, run.answer);
    return run;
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
