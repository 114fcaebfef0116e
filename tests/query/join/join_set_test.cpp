#include <gmock/gmock.h>

#include <algorithm>
#include <random>
#include <vector>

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
      Tuple buffer(model.size() + 1);
      ASSERT_TRUE(std::ranges::equal(set.ReadColumn(width - 1, 1, buffer), lastColumn));
    }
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
        EXPECT_EQ(ListJoinFiles(*db).size(), count >= kFull);

        RecID expected = 0;
        set.ForEachRow([&](std::span<const RecID> tuple) {
          for (const RecID record : tuple) ASSERT_EQ(record, expected++);
        });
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
  EXPECT_EQ(files, (std::vector<KRN_FileID>{
                       {number, kKind, 1}, {number, kKind, 2}, {number + 1, kKind, 1}}));
}

}  // namespace
}  // namespace korrindel
