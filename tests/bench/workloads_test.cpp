#include "bench/versus/workloads.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace korrindel::bench {
namespace {

bool StartsOnACacheLine(const void* array) { return reinterpret_cast<uintptr_t>(array) % 64 == 0; }

// A plain loop's vector loads would straddle two cache lines wherever the heap left an array
// off a line, and the loop's time would be that of the place.
TEST(ColumnsTest, StartsEveryArrayOnACacheLine) {
  const DataSet data(5000);
  for (const Nulls nulls : {Nulls::None, Nulls::ATenth}) {
    const Columns columns(data, nulls);
    EXPECT_TRUE(StartsOnACacheLine(columns.ids.data()));
    EXPECT_TRUE(StartsOnACacheLine(columns.teams.data()));
    EXPECT_TRUE(StartsOnACacheLine(columns.amounts.data()));
    EXPECT_TRUE(StartsOnACacheLine(columns.names.data()));
    EXPECT_TRUE(StartsOnACacheLine(columns.nameEnds.data()));
    EXPECT_TRUE(StartsOnACacheLine(columns.regions.data()));
  }
}

}  // namespace
}  // namespace korrindel::bench
