/*
 * Checks the two stores for a join's rows, one in memory and one that writes to files once enough
 * rows have come, against simple models. The memory set runs beside a vector of tuples, first
 * through random changes and then from a bit set that stands in for its rows. The disk set is
 * filled with consecutive numbers, so a running count checks each value it gives back, and the
 * list of join files shows when one exists.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "kernel/sets/bit_set.h"
#include "kernel/volume/data_file.h"
#include "query/join/disk_join_set.h"
#include "query/join/ram_join_set.h"
#include "tests/engine/engine_fixture.h"

namespace korrindel {
namespace {

using Tuple = std::vector<RecID>;

std::vector<KRN_FileID> ListJoinFiles(ENG_DataBase& database) {
  std::vector<KRN_FileID> files = database.GetIndexVolume(/*writable=*/true)->ListFiles();
  std::erase_if(files, [](KRN_FileID id) { return id.kind != KRN_FileKind::JoinSet; });
  return files;
}

void AppendNumberedRows(ENG_JoinSet_Disk& set, uint32_t count) {
  Tuple tuple(set.GetWidth());
  // The append sits in the loop's last part, so it runs after the body has filled the tuple. Width
  // 3 gives 0, 1, 2 and then 3, 4, 5; a count of 0 appends nothing.
  for (RecID next = 0; count-- > 0; set.AppendRow(tuple)) {
    for (RecID& record : tuple) record = next++;
  }
}

TEST(RamJoinSet, AppendingAndRemovingAgreeWithAVector) {
  for (const uint32_t width : {1U, 3U}) {
    std::mt19937 random(width);
    ENG_JoinSet_Ram set(width);
    std::vector<Tuple> model;
    for (int step = 0; step < 1000; ++step) {
      if (random() % 2 == 0) {
        for (RecID& record : model.emplace_back(width)) record = random();
        set.AppendRow(model.back());
      } else {
        // Rows count from 1, so with two rows the pick runs from 0 to 3, and removing 0 or 3,
        // which name no row, must change nothing.
        const uint32_t row = random() % (model.size() + 2);
        set.RemoveRow(row);
        if (row >= 1 && row <= model.size()) model.erase(model.begin() + (row - 1));
      }

      ASSERT_EQ(set.GetRowCount(), model.size());
      Tuple lastColumn;
      for (uint32_t row = 1; row <= model.size(); ++row) {
        ASSERT_TRUE(std::ranges::equal(set.GetRow(row), model[row - 1])) << step;
        lastColumn.push_back(model[row - 1].back());
      }
      ASSERT_EQ(set.GetColumn(width - 1), lastColumn);
      // One place more than there are rows: the read must stop at the last row, and an empty set
      // still gets a buffer that has room.
      Tuple buffer(model.size() + 1);
      ASSERT_TRUE(std::ranges::equal(set.ReadColumn(width - 1, 1, buffer), lastColumn));
    }
  }
}

// Members scattered too thinly for runs, at least one in 64, stand for the rows until a row is
// asked for or changed, whichever comes first.
TEST(RamJoinSet, AScatteredSetKeepsItsMembersUntilItsRowsChange) {
  // Steps of at most 40 leave at least 320 members among the 12800 bits, more than the 200 that
  // one in 64 asks for.
  constexpr uint32_t kBits = 64 * 200;
  std::mt19937 random(7);
  Tuple members;
  for (RecID record = 1 + random() % 9; record <= kBits; record += 1 + random() % 40) {
    members.push_back(record);
  }
  const auto makeSet = [&] {
    auto bits = std::make_unique<KRN_BitSet>(kBits);
    for (const RecID record : members) bits->SetBit(record);
    return ENG_JoinSet_Ram(std::move(bits));
  };
  const std::pair<const char*, std::function<void(ENG_JoinSet_Ram&, Tuple&)>> kFirstUses[] = {
      {"a row", [](ENG_JoinSet_Ram& set, Tuple&) { set.GetRow(3); }},
      {"a record", [](ENG_JoinSet_Ram& set, Tuple&) { set.GetRecord(5, 0); }},
      {"a column", [](ENG_JoinSet_Ram& set, Tuple&) { set.GetColumn(0); }},
      {"a read",
       [](ENG_JoinSet_Ram& set, Tuple&) {
         Tuple buffer(7);
         set.ReadColumn(0, 2, buffer);
       }},
      {"a removal",
       [](ENG_JoinSet_Ram& set, Tuple& model) {
         set.RemoveRow(4);
         model.erase(model.begin() + 3);
       }},
      {"an addition",
       [](ENG_JoinSet_Ram& set, Tuple& model) {
         set.AppendRow(Tuple{kBits + 1});
         model.push_back(kBits + 1);
       }},
      {"room", [](ENG_JoinSet_Ram& set, Tuple&) { set.Reserve(1000); }},
  };
  for (const auto& [name, use] : kFirstUses) {
    SCOPED_TRACE(name);
    ENG_JoinSet_Ram set = makeSet();
    ASSERT_NE(set.GetMembers(0), nullptr);
    EXPECT_EQ(set.GetRowCount(), members.size());
    Tuple model = members;
    use(set, model);
    // Null is expected after the removal and the addition alone; reading and reserving room must
    // keep the members.
    EXPECT_EQ(set.GetMembers(0) != nullptr, model == members) << "kept while the rows are the same";
    ASSERT_EQ(set.GetRowCount(), model.size());
    EXPECT_EQ(set.GetColumn(0), model);
    Tuple buffer(model.size());
    EXPECT_TRUE(std::ranges::equal(set.ReadColumn(0, 1, buffer), model));
  }
}

TEST(DiskJoinSet, GivesBackItsRowsAndLeavesNoFile) {
  constexpr uint32_t kFull = ENG_JoinSet_Disk::kBufferRows;
  test::TestEngine db;
  for (const bool readOnly : {false, true}) {
    if (readOnly) db.ReopenReadOnly();
    // The last is several times as large as the cache.
    for (const uint32_t count : {0U, kFull - 1, kFull, kFull + 1, 20 * kFull + 7}) {
      {
        ENG_JoinSet_Disk set(3, *db);
        AppendNumberedRows(set, count);
        EXPECT_EQ(set.GetRowCount(), count);
        // The comparison with a bool asks for no file below kFull rows and exactly one from there
        // on, however often the buffer was filled.
        EXPECT_EQ(ListJoinFiles(*db).size(), count >= kFull);

        RecID expected = 0;
        set.ForEachRow([&](std::span<const RecID> tuple) {
          for (const RecID record : tuple) ASSERT_EQ(record, expected++);
        });
        // The total catches rows missing at the end, which the walk alone would not notice.
        EXPECT_EQ(expected, 3 * count);
      }
      EXPECT_THAT(ListJoinFiles(*db), testing::IsEmpty());
    }
  }
}

TEST(DiskJoinSet, TheFilesOfOneJoinShareANumber) {
  test::TestEngine db;
  ENG_JoinSet_Disk first(1, *db);
  ENG_JoinSet_Disk second(2, first);
  ENG_JoinSet_Disk other(1, *db);
  for (auto* set : {&first, &second, &other})
    AppendNumberedRows(*set, ENG_JoinSet_Disk::kBufferRows);

  const std::vector<KRN_FileID> files = ListJoinFiles(*db);
  ASSERT_EQ(files.size(), 3U);
  const uint32_t number = files.front().number;
  constexpr KRN_FileKind kKind = KRN_FileKind::JoinSet;
  // The set made from first shares its number and comes second under it, while the one made from
  // the database starts the next number. The list is expected in that order.
  EXPECT_EQ(files, (std::vector<KRN_FileID>{
                       {number, kKind, 1}, {number, kKind, 2}, {number + 1, kKind, 1}}));
}

}  // namespace
}  // namespace korrindel
