// Reading an index in key order as far as asked, while it changes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <vector>

#include "index/secondary/index_reader.h"
#include "tests/index/secondary/indexed_column.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using test::IndexedColumn;
using Flags = KRN_FieldFlags;
using Type = KRN_FieldType;

std::vector<RecID> Prefix(const std::vector<RecID>& all, size_t count) {
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Record numbers from 2^31 up lie at the start of the directory, so that a whole index of them is
// read in two stretches.
TEST(IndexReader, GivesWhatTheIndexHeldWhenItStartedWhateverHappensMeanwhile) {
  for (const Type type : {Type::Long, Type::TablePtr}) {
    SCOPED_TRACE(static_cast<int>(type));
    std::mt19937 random(5);
    IndexedColumn column(type);
    const auto value = [&]() -> IndexedColumn::Value {
      const auto number = static_cast<uint32_t>(random() % 1000);
      if (type == Type::Long) return static_cast<int32_t>(number) - 500;
      return number % 3 == 0 ? (uint32_t{1} << 31) + number : number;
    };
    for (int i = 0; i < 3000; ++i) column.Add(value());
    const std::vector<RecID> all = column.Find();

    KRN_IndexReader early(column.GetIndex());
    KRN_IndexReader late(column.GetIndex());
    early.ReadUpTo(1);
    const size_t firstPage = early.GetRecords().size();
    EXPECT_GE(firstPage, 1u);
    EXPECT_LT(firstPage, 1000u);
    late.ReadUpTo(2000);
    ASSERT_GE(late.GetRecords().size(), 2000u);
    ASSERT_LT(late.GetRecords().size(), all.size());
    EXPECT_EQ(std::vector(late.GetRecords().begin(), late.GetRecords().end()),
              Prefix(all, late.GetRecords().size()));

    // The first change has both read the rest.
    column.Add(value());
    EXPECT_TRUE(early.IsComplete());
    EXPECT_TRUE(late.IsComplete());
    column.Delete(all[10]);
    column.Update(all.back(), value());
    EXPECT_EQ(early.TakeAll(), all);
    EXPECT_EQ(late.TakeAll(), all);

    // So does dropping the index.
    const std::vector<RecID> changed = column.Find();
    KRN_IndexReader dropped(column.GetIndex());
    dropped.ReadUpTo(1);
    column.GetField().DropIndex();
    EXPECT_EQ(dropped.TakeAll(), changed);
  }
}

// A reading may stop within a page, and the next one goes on from there.
TEST(IndexReader, ReadsOneByOneWhatTheIndexHolds) {
  for (const Type type : {Type::Long, Type::TablePtr}) {
    SCOPED_TRACE(static_cast<int>(type));
    IndexedColumn column(type);
    for (uint32_t i = 0; i < 2000; ++i) {
      const uint32_t number = i * 7919 % 2000;
      if (type == Type::Long) {
        column.Add(static_cast<int32_t>(number) - 1000);
      } else {
        column.Add(number % 3 == 0 ? (uint32_t{1} << 31) + number : number);
      }
    }
    const std::vector<RecID> all = column.Find();

    KRN_IndexReader reader(column.GetIndex());
    for (size_t count = 1; count <= all.size(); ++count) {
      reader.ReadUpTo(count);
      const std::span<const RecID> read = reader.GetRecords();
      ASSERT_GE(read.size(), count);
      ASSERT_EQ(std::vector(read.begin(), read.end()), Prefix(all, read.size())) << count;
    }
    EXPECT_TRUE(reader.IsComplete());
  }
}

// Readers of one index that come one after the other each start from its first record, whether
// the one before stopped after a few records, went on far or read them all.
TEST(IndexReader, EachReaderStartsFromTheFirstRecordWhateverTheOneBeforeRead) {
  IndexedColumn column(Type::Long);
  for (int32_t i = 0; i < 3000; ++i) column.Add(i * 7919 % 3000);
  const std::vector<RecID> all = column.Find();
  for (const size_t count : {1, 1, 3, 700, 1, 3000, 2, 1100, 1}) {
    SCOPED_TRACE(count);
    KRN_IndexReader reader(column.GetIndex());
    reader.ReadUpTo(count);
    const std::span<const RecID> read = reader.GetRecords();
    ASSERT_GE(read.size(), count);
    EXPECT_EQ(std::vector(read.begin(), read.end()), Prefix(all, read.size()));
  }
}

// An index larger than the smallest cache is read from its file, where a read may fail; the reader
// then goes on from the last page it took.
TEST(IndexReader, GoesOnAfterAFailedReadWithoutTakingAPageTwice) {
  IndexedColumn column(Type::Long);
  for (int32_t i = 0; i < 40'000; ++i) column.Add(i * 7919 % 40'000);
  const std::vector<RecID> all = column.Find();

  KRN_IndexReader reader(column.GetIndex());
  reader.ReadUpTo(1);
  {
    test::FileFaults faults;
    faults.FailOnce(platform::FileOperation::Read, 3);
    EXPECT_THROW(reader.ReadUpTo(all.size()), xKRN_Exception);
    EXPECT_EQ(faults.GetFailureCount(), 1u);
  }
  reader.ReadUpTo(all.size());
  EXPECT_EQ(reader.TakeAll(), all);
}

// An index that names a record twice is damaged, whether the second entry comes among the first few
// records read or long after them, and whether the index is read at once or a little at a time. In
// a small table the second reading already checks by a bit for each record, and must still know the
// first record.
TEST(IndexReader, RefusesARecordNamedTwice) {
  for (const int32_t count : {40'000, 100}) {
    for (const RecID twice : {RecID{5}, static_cast<RecID>(count)}) {
      for (const bool stepwise : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << count << " " << twice << (stepwise ? " stepwise" : " at once"));
        IndexedColumn column(Type::Long);
        for (int32_t i = 0; i < count; ++i) column.Add(i);
        column.GetIndex().InsertKey(test::OwnedKey(int32_t{-1}), twice);
        if (twice == 5) column.GetIndex().InsertKey(test::OwnedKey(int32_t{-2}), twice);

        KRN_IndexReader reader(column.GetIndex());
        const auto read = [&] {
          for (size_t n = 1; stepwise && n < 4 * static_cast<size_t>(count); n *= 2)
            reader.ReadUpTo(n);
          reader.TakeAll();
        };
        EXPECT_ERROR(KRN_Error::IndexCorrupted, read());
      }
    }
  }
}

// Once most of the table is deleted, the records read before the reader counts them by their bits
// lie above the table's count: one of them named again must still be found.
TEST(IndexReader, RefusesARecordNamedTwiceAboveTheRecordCount) {
  IndexedColumn column(Type::Long);
  for (int32_t i = 0; i < 1000; ++i) column.Add(i);
  for (RecID record = 1; record <= 800; ++record) column.Delete(record);
  column.GetIndex().InsertKey(test::OwnedKey(int32_t{-1}), 900);

  KRN_IndexReader reader(column.GetIndex());
  const auto read = [&] {
    for (size_t n = 1; n < 4000; n *= 2) reader.ReadUpTo(n);
    reader.TakeAll();
  };
  EXPECT_ERROR(KRN_Error::IndexCorrupted, read());
}

}  // namespace
}  // namespace korrindel
