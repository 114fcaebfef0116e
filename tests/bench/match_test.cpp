#include "bench/versus/match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "tests/bench/folder_contents.h"

namespace korrindel::bench {
namespace {

// The databases that the runs start from are made several at once before the first run; each must
// hold the bytes that it holds when it is made alone, as a run asks for it.
TEST(MatchTest, PreparesAtOnceTheBytesThatItPreparesOneByOne) {
  constexpr int32_t kItemCount = 3000;
  const Options options;
  Match atOnce(kItemCount, options);
  Match oneByOne(kItemCount, options);
  std::vector<const Workload*> workloads;
  std::set<Contents> starts;
  for (const Workload& workload : GetWorkloads()) {
    workloads.push_back(&workload);
    starts.insert(workload.start);
  }
  RunInChildren(atOnce.ListPreparing(workloads, Setting::Headline), 8);

  for (const ContenderMaker side : {MakeKorrindel, MakeSqlite}) {
    for (const Contents contents : starts) {
      const Files alone = Read(oneByOne.GetPrepared(side, contents));
      EXPECT_FALSE(alone.empty());
      EXPECT_EQ(Read(atOnce.GetPrepared(side, contents)), alone)
          << (side == MakeKorrindel ? "Korrindel, " : "SQLite, ") << static_cast<int>(contents);
    }
  }
}

const Workload& Find(std::string_view name) {
  return *std::ranges::find(GetWorkloads(), name, &Workload::name);
}

int32_t CountRuns(const Outcome& outcome) {
  const auto runs = [](const std::optional<Figures>& figures) {
    return figures ? figures->runs : 0;
  };
  return outcome.ours.runs + outcome.sqlite.runs + runs(outcome.duckDbOnOneThread) +
         runs(outcome.duckDbOnAllThreads);
}

// A loop plays a round beside every run of a side, and at least as many as the runs asked for
// where the sides' runs were played before; it must answer as the engines did. Korrindel's runs are
// each taken over the round after them, and where they were played before, their median over the
// loop's. At the settings beside the headline it does not play.
TEST(MatchTest, PlaysTheLoopBesideTheRunsAndChecksItsAnswer) {
  Options options;
  options.runs = 3;
  Match match(2000, options);
  Workload sum = Find("sum-column");

  const Outcome first = match.Play(sum, 8 << 20, Setting::Headline);
  ASSERT_TRUE(first.loop);
  EXPECT_EQ(first.loop->runs, CountRuns(first));
  EXPECT_GT(first.loop->seconds, 0);
  ASSERT_TRUE(first.timesLoop);
  EXPECT_GT(*first.timesLoop, 0);
  const Outcome again = match.Play(sum, 8 << 20, Setting::Headline);
  ASSERT_TRUE(again.loop);
  EXPECT_EQ(again.loop->runs, options.runs);
  ASSERT_TRUE(again.timesLoop);
  EXPECT_DOUBLE_EQ(*again.timesLoop, again.ours.seconds / again.loop->seconds);
  const Outcome beside = match.Play(sum, 8 << 20, Setting::Beside);
  EXPECT_FALSE(beside.loop);
  EXPECT_FALSE(beside.timesLoop);

  sum.loop = Find("join").loop;
  EXPECT_THROW(match.Play(sum, 8 << 20, Setting::Headline), std::runtime_error);
}

// A scan of the columns that CREATE TABLE made is timed beside the same scan of the host's NOT NULL
// fields, a run of which follows each of its own, at the headline setting only.
TEST(MatchTest, TimesAScanOfSqlMadeColumnsBesideTheSameOnNotNullFields) {
  Options options;
  options.runs = 3;
  Match match(2000, options);
  for (const std::string_view name : {"sum-column-sql", "sum-column-nulls", "like-nulls"}) {
    const Outcome outcome = match.Play(Find(name), 8 << 20, Setting::Headline);
    ASSERT_TRUE(outcome.timesNotNull) << name;
    EXPECT_GT(*outcome.timesNotNull, 0) << name;
    EXPECT_FALSE(match.Play(Find(name), 8 << 20, Setting::Beside).timesNotNull) << name;
  }
  EXPECT_FALSE(match.Play(Find("sum-column"), 8 << 20, Setting::Headline).timesNotNull);
}

// Every scan that has a loop answers alike on every side and in its loop, at every kind of table:
// NULLs and fractions such as an average cross
// the sides' readers differently. A play throws where the answers differ.
TEST(MatchTest, EveryScanAnswersAsItsLoopDoes) {
  Options options;
  options.runs = 1;
  Match match(3000, options);
  for (const Workload& workload : GetWorkloads()) {
    if (!workload.loop) continue;
    EXPECT_NO_THROW(match.Play(workload, 8 << 20, Setting::Headline)) << workload.title;
  }
}

}  // namespace
}  // namespace korrindel::bench
