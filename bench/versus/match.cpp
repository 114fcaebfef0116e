#include "bench/versus/match.h"

#include "bench/common/markdown.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korrindel::bench {
namespace {

constexpr const char* kDataBaseName = "bench";
constexpr int32_t kUntimedCacheSize = 64 << 20;
constexpr double kMinReadingSeconds = 0.05;
// What one side's runs of a workload may take together at the headline setting, about, at the pace
// of its fastest run; the settings beside it have a third. A side whose first run takes longer than
// that has that run alone, any other at least two.
constexpr double kWritingBudgetSeconds = 10;
constexpr double kReadingBudgetSeconds = 5;
constexpr double kBesideBudgetShare = 1.0 / 3;
constexpr int32_t kLeastRunsWithinBudget = 2;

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

// On the standard error, beside the time sheet's lines: the spread that the loop's figure is the
// median of.
void PrintRounds(const Workload& workload, const std::vector<Figures>& rounds) {
  std::ostringstream line;
  line << std::fixed << std::setprecision(3) << "  the plain loop's rounds, " << workload.title
       << ", ms:";
  for (const Figures& round : rounds) line << ' ' << round.seconds * 1000;
  std::cerr << line.str() << '\n';
}

std::unique_ptr<Contender> Open(ContenderMaker side, const ScratchFolder& folder,
                                int32_t cacheSize) {
  std::unique_ptr<Contender> database = side(cacheSize);
  database->Open(folder.PathOf(kDataBaseName));
  return database;
}

// The sides that play the workload. DuckDB plays the scans, the workloads that have a loop, at the
// headline setting.
std::vector<ContenderMaker> GetSides(const Workload& workload, Setting setting) {
  std::vector<ContenderMaker> sides = {MakeSqlite, MakeKorrindel};
  if (setting == Setting::Headline && workload.loop && GetDuckDbVersion())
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

constexpr const char* kMakingData = "the data and its text";

DataSet MakeData(int32_t itemCount) {
  const TimeSheet::Entry entry(kMakingData);
  return DataSet(itemCount);
}

std::string NameOf(ContenderMaker side) {
  if (side == MakeKorrindel) return "Korrindel";
  if (side == MakeSqlite) return "SQLite";
  if (side == MakeDuckDbOnOneThread) return "DuckDB, 1 thread";
  return "DuckDB, " + std::to_string(GetDuckDbThreadCount()) + " threads";
}

std::string_view NameOf(Contents contents) {
  switch (contents) {
    case Contents::Nothing:
      return "empty";
    case Contents::IndexesAlone:
      return "indexes alone";
    case Contents::Items:
      return "items";
    case Contents::IndexedItems:
      return "indexed items";
    case Contents::SqlItems:
      return "SQL-made items";
    case Contents::SqlItemsWithNulls:
      return "SQL-made items with NULLs";
    case Contents::Files:
      return "files";
  }
  return "?";
}

std::optional<Figures> SummarizeIfPlayed(const std::vector<Figures>& runs) {
  if (runs.empty()) return std::nullopt;
  return Summarize(runs);
}

// The same scan of the host's NOT NULL fields, for a scan of the columns that CREATE TABLE made.
std::optional<Workload> FindNotNull(const Workload& workload) {
  if (workload.start != Contents::SqlItems && workload.start != Contents::SqlItemsWithNulls)
    return std::nullopt;
  Workload notNull = workload;
  notNull.start = Contents::IndexedItems;
  return notNull;
}

}  // namespace

Match::Match(int32_t itemCount, const Options& options)
    : mOptions(options),
      mData(MakeData(itemCount)),
      mInput{mData, mTextFolder.PathOf("items.txt")} {
  const TimeSheet::Entry entry(kMakingData);
  mData.WriteItemsAsText(mInput.textPath);
}

Outcome Match::Play(const Workload& workload, int32_t cacheSize, Setting setting) {
  std::map<ContenderMaker, Played> played;
  std::optional<Answer> expected;
  const auto check = [&](const Answer& answer) {
    if (expected && answer != *expected)
      throw std::runtime_error("the answers differ: " + std::string(workload.title));
    expected = answer;
  };
  std::vector<ContenderMaker> playing;  // the sides that have not played this before
  for (const ContenderMaker side : GetSides(workload, setting)) {
    if (const auto earlier = mPlayed.find(KeyOf(side, workload, cacheSize));
        earlier != mPlayed.end()) {
      check(earlier->second.answer);
      played[side] = earlier->second;
    } else {
      GetPrepared(side, workload.start);
      playing.push_back(side);
    }
  }

  const double budget = (workload.Writes() ? kWritingBudgetSeconds : kReadingBudgetSeconds) *
                        (setting == Setting::Headline ? 1 : kBesideBudgetShare);
  std::map<ContenderMaker, int32_t> wanted;  // runs of each side, as its runs so far tell
  std::map<ContenderMaker, double> fastest;  // the shortest of them, with its copy and check
  const bool looping = setting == Setting::Headline && workload.loop;
  std::vector<Figures> loopRounds;
  // The two scans play minutes apart where they play as workloads of their own, and the moment
  // moves a time by up to twice in that while: only runs side by side tell their times apart.
  const std::optional<Workload> notNull = looping ? FindNotNull(workload) : std::nullopt;
  std::optional<Answer> notNullAnswer;
  std::vector<double> timesNotNull;
  // The loop's time moves with the moment too: a round of it follows each run, and each of
  // Korrindel's runs is taken over the round right after it.
  std::vector<double> timesLoop;
  const auto playLoop = [&] {
    const Run run = RunLoop(workload);
    if (run.answer != *expected)
      throw std::runtime_error("the loop answers differently: " + std::string(workload.title));
    loopRounds.push_back(run.figures);
    return run.figures.seconds;
  };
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
      // Each run tells anew how many fit, at the pace of the fastest, so that a first run that a
      // busy disk held up does not leave the figures to itself alone.
      const double seconds = watch.GetSeconds();
      if (round == 0) {
        fastest[side] = seconds;
        wanted[side] = seconds < budget ? kLeastRunsWithinBudget : 1;
      }
      fastest[side] = std::min(fastest[side], seconds);
      wanted[side] = CountRuns(budget, fastest[side], wanted[side], mOptions.runs);
      if (side == MakeKorrindel && notNull) {
        const Run twin = RunNotNull(*notNull, cacheSize, notNullAnswer);
        timesNotNull.push_back(run.figures.seconds / twin.figures.seconds);
      }
      if (!looping) continue;
      const double loopSeconds = playLoop();
      if (side == MakeKorrindel) timesLoop.push_back(run.figures.seconds / loopSeconds);
    }
  }
  while (looping && std::ssize(loopRounds) < mOptions.runs) playLoop();
  if (looping) PrintRounds(workload, loopRounds);
  for (const ContenderMaker side : playing) {
    mPlayed.try_emplace(KeyOf(side, workload, cacheSize), Played{played[side].runs, *expected});
  }
  Outcome outcome{Summarize(played[MakeKorrindel].runs),
                  Summarize(played[MakeSqlite].runs),
                  SummarizeIfPlayed(played[MakeDuckDbOnOneThread].runs),
                  SummarizeIfPlayed(played[MakeDuckDbOnAllThreads].runs),
                  looping ? std::optional(Summarize(loopRounds)) : std::nullopt,
                  std::nullopt,
                  timesNotNull.empty() ? std::nullopt : std::optional(Median(timesNotNull))};
  if (looping) {
    outcome.timesLoop =
        timesLoop.empty() ? outcome.ours.seconds / outcome.loop->seconds : Median(timesLoop);
  }
  return outcome;
}

Match::PlayKey Match::KeyOf(ContenderMaker side, const Workload& workload, int32_t cacheSize) {
  return {side, GetDataBase(side, workload.start).second, workload.run, workload.inspect,
          cacheSize};
}

Match::Run Match::RunLoop(const Workload& workload) {
  const Columns& columns = GetColumns(GetNulls(workload.start));
  const TimeSheet::Entry entry("the plain loops");
  return RunIsolated(
      [&] { return TimeRepeated([&](Answer& answer) { workload.loop(columns, answer); }); });
}

std::vector<std::function<void()>> Match::ListPreparing(std::span<const Workload* const> workloads,
                                                        Setting setting) {
  std::vector<std::function<void()>> jobs;
  for (const Workload* workload : workloads) {
    for (const ContenderMaker side : GetSides(*workload, setting)) {
      if (std::function<void()> job = MakePreparing(side, workload->start)) jobs.push_back(job);
    }
  }
  return jobs;
}

std::function<void()> Match::MakePreparing(ContenderMaker side, Contents contents) {
  const auto [entry, isNew] = mPrepared.try_emplace(GetDataBase(side, contents));
  if (!isNew) return nullptr;
  return [this, side, contents, &folder = entry->second] {
    const Stopwatch watch(false);
    {
      const std::unique_ptr<Contender> database = side(kUntimedCacheSize);
      database->Create(folder.PathOf(kDataBaseName), GetDeclaring(contents));
      Fill(*database, mData, contents);
    }
    std::ostringstream line;
    line << std::fixed << std::setprecision(1) << "  prepared " << NameOf(side) << ", "
         << NameOf(contents) << ", " << FormatCount(mData.GetItemCount()) << ": "
         << watch.GetSeconds() << " s\n";
    std::cerr << line.str() << std::flush;
  };
}

const ScratchFolder& Match::GetPrepared(ContenderMaker side, Contents contents) {
  if (const std::function<void()> job = MakePreparing(side, contents)) {
    const TimeSheet::Entry entry("preparing the databases");
    RunInChildren({&job, 1}, 1);
  }
  return mPrepared.at(GetDataBase(side, contents));
}

const ScratchFolder& Match::GetCopy(ContenderMaker side, Contents contents) {
  ScratchFolder& copy = mCopies[GetDataBase(side, contents)];
  copy.Mirror(GetPrepared(side, contents));
  return copy;
}

const Columns& Match::GetColumns(Nulls nulls) {
  return mColumns.try_emplace(nulls, mData, nulls).first->second;
}

Match::Run Match::RunOnce(ContenderMaker side, const Workload& workload, int32_t cacheSize) {
  const ScratchFolder& copy = [&]() -> const ScratchFolder& {
    const TimeSheet::Entry entry("copies");
    return GetCopy(side, workload.start);
  }();
  Run run = [&] {
    const TimeSheet::Entry entry(NameOf(side) + ", " + std::to_string(cacheSize >> 20) + " MiB, " +
                                 FormatCount(mData.GetItemCount()));
    return TimeOpened(side, copy, workload, cacheSize);
  }();
  if (!workload.Writes()) return run;
  // A write that has left the same bytes as one before it, of the same side from the same start
  // (at either cache size), reads as that one did: the reading of its files is played once.
  const auto left = [&] {
    const TimeSheet::Entry entry("digests of what a write left");
    return std::tuple(side, GetDataBase(side, workload.start).second, workload.run,
                      workload.inspect, copy.Digest());
  }();
  if (const auto known = mLeft.find(left);
      known != mLeft.end() && known->second.written == run.answer) {
    run.answer = known->second.read;
    return run;
  }
  const TimeSheet::Entry entry("reading what a write left");
  const Answer written = run.answer;
  run = RunIsolated([&] {
    workload.inspect(*Open(side, copy, kUntimedCacheSize), mInput, run.answer);
    return run;
  });
  mLeft.insert_or_assign(left, Left{written, run.answer});
  return run;
}

Match::Run Match::RunNotNull(const Workload& notNull, int32_t cacheSize,
                             std::optional<Answer>& expected) {
  if (!expected) {
    if (const auto earlier = mPlayed.find(KeyOf(MakeKorrindel, notNull, cacheSize));
        earlier != mPlayed.end())
      expected = earlier->second.answer;
  }
  Run run = RunOnce(MakeKorrindel, notNull, cacheSize);
  if (expected && run.answer != *expected)
    throw std::runtime_error("the answers differ: " + std::string(notNull.title) + ", NOT NULL");
  expected = run.answer;
  return run;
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
