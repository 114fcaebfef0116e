#include "bench/versus/match.h"

#include <gtest/gtest.h>

#include <set>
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

}  // namespace
}  // namespace korrindel::bench
