// Running a workload on both sides.
//
// Every run is a new process on a copy of a prepared database, which has the prepared bytes again
// before each run, and the sides take turns. A workload that writes is timed once in its process,
// from the first change until the disk has all. One that reads is timed at its first execution,
// which finds the engine's cache empty, and then over as many further ones as make a time worth
// measuring. Each side has as many runs as fit in the workload's time budget at the pace of its
// fastest run so far, counted again after every run. A side that has already played the same step
// on the same database with the same cache gives those runs again, and a write that leaves files
// with the digest of those that another run of the same step left, and answers as that one did
// while it writes, takes the answer that reading those files gave.
//
// A workload with a plain loop plays a round of it, at the headline setting, after each run of a
// side, in a process of its own, timed as a reading run is, so that its rounds meet the same
// moments of the machine as the engines' runs (on a shared machine a loop's time moves by up to
// two and a half times from one stretch of seconds to the next), and at least as many rounds as the
// runs asked for. Its figure is the median of its rounds, as a side's is of its runs, so that the
// two are taken alike over the same stretches of time.

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "bench/common/measuring.h"
#include "bench/common/options.h"
#include "bench/versus/workloads.h"

namespace korrindel::bench {

// The times are medians of the runs.
struct Figures {
  int32_t runs = 0;  // of which these are medians
  double seconds = 0;
  double firstSeconds = 0;
  uint64_t peakBytes = 0;  // of resident memory, above what the process had without an engine
};

// The headline setting gives the table's first columns; the settings beside it (another cache, a
// tenth of the records) are only compared with it, and have fewer runs.
enum class Setting { Headline, Beside };

struct Outcome {
  double GetRatio() const { return ours.seconds / sqlite.seconds; }

  Figures ours;
  Figures sqlite;
  // For a scan, where DuckDB is there.
  std::optional<Figures> duckDbOnOneThread;
  std::optional<Figures> duckDbOnAllThreads;
  // For a workload with a loop, at the headline setting; its time is the median of its rounds.
  std::optional<Figures> loop;
  // With the loop: each of Korrindel's runs over the loop's round played right after it, the median
  // of those quotients; where its runs were played before, their median over the loop's.
  std::optional<double> timesLoop;
  // For a scan of the columns that CREATE TABLE made, at the headline setting: each of Korrindel's
  // runs over a run of the same scan of the host's NOT NULL fields played right after it; the
  // median of those quotients.
  std::optional<double> timesNotNull;
};

// Holds the data and the prepared databases of one size.
class Match {
 public:
  Match(int32_t itemCount, const Options& options);

  // Throws when any two runs, or a run and the loop, answer differently. DuckDB, which takes no
  // cache size, plays the scans at the headline setting only.
  Outcome Play(const Workload& workload, int32_t cacheSize, Setting setting);
  // The work that makes the databases from which the workloads start at the setting, those not
  // made yet, a job for each, to be done in processes of their own (RunInChildren) before the
  // first is played; Play makes any other that it needs.
  std::vector<std::function<void()>> ListPreparing(std::span<const Workload* const> workloads,
                                                   Setting setting);
  // The folder of the database from which the side starts with those contents, made now where it
  // is not.
  const ScratchFolder& GetPrepared(ContenderMaker side, Contents contents);

 private:
  struct Run {
    Figures figures;
    Answer answer;
  };
  // What one side's runs of a workload gave.
  struct Played {
    std::vector<Figures> runs;
    Answer answer;
  };
  // The side, the contents of its database, the step, what reads what the step has left, and the
  // cache size.
  using PlayKey = std::tuple<ContenderMaker, Contents, Workload::Step, Workload::Step, int32_t>;

  static PlayKey KeyOf(ContenderMaker side, const Workload& workload, int32_t cacheSize);

  // Nothing where that database is made, or is to be made by an earlier job.
  std::function<void()> MakePreparing(ContenderMaker side, Contents contents);
  // The copy of a prepared database that the next run starts from.
  const ScratchFolder& GetCopy(ContenderMaker side, Contents contents);
  const Columns& GetColumns(Nulls nulls);
  Run RunOnce(ContenderMaker side, const Workload& workload, int32_t cacheSize);
  // Korrindel's run of the same scan of the host's NOT NULL fields, which must answer as each of
  // its runs does.
  Run RunNotNull(const Workload& notNull, int32_t cacheSize, std::optional<Answer>& expected);
  // One round of the workload's loop, in a process of its own.
  Run RunLoop(const Workload& workload);
  Run TimeOpened(ContenderMaker side, const ScratchFolder& folder, const Workload& workload,
                 int32_t cacheSize) const;
  Run TimeWriting(Contender& database, const Workload& workload) const;
  Run TimeReading(Contender& database, const Workload& workload) const;
  // Runs `execute(Answer&)` once, and then times as many further executions as fill the time.
  template <class Execute>
  Run TimeRepeated(Execute execute) const;

  const Options& mOptions;
  const DataSet mData;
  const ScratchFolder mTextFolder;
  const Input mInput;
  std::map<std::pair<ContenderMaker, Contents>, ScratchFolder> mPrepared;
  std::map<std::pair<ContenderMaker, Contents>, ScratchFolder> mCopies;
  std::map<Nulls, Columns> mColumns;
  std::map<PlayKey, Played> mPlayed;
  // What a write's run answered, before and after the reading of what it left, by the side, the
  // contents of its database, the step, what read it, and the digest of the files that it read.
  struct Left {
    Answer written;
    Answer read;
  };
  std::map<std::tuple<ContenderMaker, Contents, Workload::Step, Workload::Step, uint64_t>, Left>
      mLeft;
};

}  // namespace korrindel::bench
