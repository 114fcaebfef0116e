// When an index is built, how, and the searches by sets of keys.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <utility>

#include "fields/text/string_field.h"
#include "index/build/indexer_task.h"
#include "index/secondary/index_kinds.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"
#include "tests/index/secondary/indexed_column.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using test::IndexedColumn;
using test::OwnedKey;
using test::RecordsOf;
using testing::ElementsAre;
using testing::IsEmpty;
using Flags = KRN_FieldFlags;
using Type = KRN_FieldType;

TEST(SecondaryIndex, AnInsertionThatHasToBuildCountsItsRecordOnce) {
  const IndexedColumn::Value kValues[] = {"two words", "...", std::nullopt};
  IndexedColumn column(Type::VarChar, Flags::IndexByWords | Flags::Nullable);
  for (const IndexedColumn::Value& value : kValues) {
    // Without an index, the insertion has to build one, and that build already meets the record,
    // which is stored by then.
    column.GetField().DropIndex();
    const RecID record = column.Add(value);
    // Records are numbered from 1, so the new record's number is also the count of records so far.
    // One counted twice would show here.
    EXPECT_EQ(column.GetIndex().GetKeyCount(), record);
    // Only the first value has words, two of them, so record 1 stays listed twice and the other
    // records not at all.
    EXPECT_THAT(column.Find(), ElementsAre(1, 1));
  }
}

TEST(SecondaryIndex, TheRecordBeingAddedDoesNotMakeItStale) {
  IndexedColumn column(Type::Long, Flags::Unique);
  // Keys added in falling order split the pages in another way than a build would fill them, which
  // the page count below relies on.
  for (int32_t key = 200; key > 0; --key) column.Add(key);
  column.GetTable().Reopen();
  // The table holds 201 records when the key is added while the reopened index knows of 200. That
  // difference of one must not be taken for a stale index.
  column.Add(201);
  EXPECT_EQ(column.GetIndex().GetKeyCount(), 201);
  // A full page takes 127 of these keys, so a build would fit 201 of them into two pages.
  EXPECT_EQ(column.GetIndex().GetLogicalPageCount(), 3) << "a build would make two full pages";
}

TEST(SecondaryIndex, ARemovalDoesNotBuild) {
  IndexedColumn column(Type::Long);
  column.Add(1);
  column.GetField().DropIndex();
  // The deletion asks the index to remove a key although it has no file. Building one just for
  // that would be wasted work.
  column.Delete(1);
  EXPECT_FALSE(column.GetIndex().Exists());
}

TEST(SecondaryIndex, AStaleIndexIsBuiltAgain) {
  IndexedColumn column(Type::Long);
  // This search leaves an empty index behind, which the next record, stored past it, makes stale.
  EXPECT_THAT(column.Find(), IsEmpty());
  column.Store(20);
  EXPECT_THAT(column.Find(), ElementsAre(1)) << "an empty index is checked by every range search";

  column.Store(10);
  column.GetTable().Reopen();
  // FindKey is the first use after the reopening, so it has to notice by itself that the index
  // knows one record and the table two.
  EXPECT_TRUE(column.GetIndex().FindKey(OwnedKey(10)));
  EXPECT_THAT(column.Find(), ElementsAre(2, 1));
}

TEST(SecondaryIndex, TheIndexOfALinkKeepsItsPairsWhateverTheTableHolds) {
  IndexedColumn column(Type::Long);
  column.Add(1);
  column.Add(2);
  // The partners lie far above the table's two records, and their number matches the table's only
  // for a while. An index judged by its table would be built again here and lose them.
  for (const RecID partner : {70, 80, 90}) {
    column.GetTable().Reopen();
    KRN_SXNotUnique link(12, column.GetField());
    link.InsertKey(OwnedKey(1), partner);
    link.Flush();
  }
  KRN_SXNotUnique link(12, column.GetField());
  EXPECT_THAT(RecordsOf(*link.FindRange({})), ElementsAre(70, 80, 90));
  // The second argument is the highest record wanted, so 90 is left out.
  EXPECT_THAT(RecordsOf(*link.FindRangeAsBitSet({}, 85)), ElementsAre(70, 80));
}

TEST(SecondaryIndex, IsEncipheredLikeItsField) {
  IndexedColumn column(Type::VarChar);
  column.GetTable().ChangeKey("key");
  for (int i = 0; i < 200; ++i) column.Add("confidential " + std::to_string(i));
  // The rebuild writes the whole index from the column, so the search of the files below covers a
  // freshly built index too.
  column.GetField().RebuildIndex();
  column.GetTable().Reopen(/*giveTableKey=*/false);
  EXPECT_FALSE(column.GetTable().GetDataBase().FilesContain("confidential"));

  EXPECT_ERROR(KRN_Error::WrongEncryptionKey, column.Find());
  // A rebuild without the key has to fail before it gives up the old file, which the next line
  // expects to be there still.
  EXPECT_ERROR(KRN_Error::WrongEncryptionKey, column.GetIndex().Rebuild());
  EXPECT_TRUE(column.GetIndex().Exists());
  column.GetTable().GiveKey("key");
  // "confidential 0" went into record 1, so number 7 is in record 8.
  EXPECT_THAT(column.Find(KRN_KeyBounds::Exactly(OwnedKey("confidential 7"))), ElementsAre(8));
}

TEST(SecondaryIndex, FindsTheRecordsOfASetOfKeys) {
  std::mt19937 random(3);
  IndexedColumn column(Type::TablePtr);
  // The entry for record 0 is a filler, so that a record's number is its position here.
  std::vector<RecID> parentOf{0};
  for (int i = 0; i < 3000; ++i) {
    parentOf.push_back(i % 3 == 0 ? 50 : 1 + random() % 2000);
    column.Store(parentOf.back());
  }

  // Few keys are looked up and many are merged. Each time the index has to be built first.
  for (const int keyCount : {0, 5, 700}) {
    KRN_ArraySet keys;
    // The first two keys are both 50, the parent of at least a third of the records. A key given
    // twice must not list its records twice.
    for (int i = 0; i < keyCount; ++i) keys.Append(i < 2 ? 50 : 1 + random() % 2000);
    const KRN_BitSet keyBits(2000, keys);
    std::vector<RecID> expected;
    for (RecID record = 1; record < parentOf.size(); ++record) {
      if (keyBits.Contains(parentOf[record])) expected.push_back(record);
    }
    column.GetField().DropIndex();
    EXPECT_EQ(RecordsOf(*column.GetIndex().FindByRecordSet(keyBits)), expected);

    // The search by keys lists records by parent and then by number. The stable sort gives that
    // order, as the records were collected in ascending order: with parents 7, 3 and 7, it is 2,
    // 1, 3.
    std::ranges::stable_sort(expected, {}, [&](RecID record) { return parentOf[record]; });
    column.GetField().DropIndex();
    EXPECT_EQ(RecordsOf(*column.GetIndex().FindByKeySet(keys)), expected);
  }
}

TEST(SecondaryIndex, CarriesASortMapOverThroughItsKeys) {
  IndexedColumn column(Type::TablePtr);
  KRN_ArraySet keys(std::vector<RecID>{1});
  EXPECT_THAT(RecordsOf(*column.GetIndex().FindByKeySet(keys)), IsEmpty());

  for (const RecID parent : {3, 1, 3, 2}) column.Add(parent);
  const std::vector<uint32_t> parentRanks{0, 20, 30, 10};
  std::vector<uint32_t> ranks(5);
  column.GetIndex().FillSortMapByKeys(parentRanks, ranks);
  // Record 1 has parent 3, whose rank is 10, record 2 has parent 1 with rank 20, and so on. Slot 0
  // belongs to no record and stays 0.
  EXPECT_THAT(ranks, ElementsAre(0, 10, 20, 10, 30));

  column.Add(RecID{4});
  // The fifth record needs a slot of its own, so that the error comes only from its parent 4, for
  // which parentRanks has no entry.
  ranks.resize(6);
  EXPECT_ERROR(KRN_Error::IndexCorrupted, column.GetIndex().FillSortMapByKeys(parentRanks, ranks));
}

// A search for one key reads the value of each record that it finds, and refuses one that holds
// another key, however the column and its index changed since the last search: the reader that
// the index keeps for that follows them, and goes with the field that it mirrors.
TEST(SecondaryIndex, ASearchForOneKeyRefusesARecordThatHoldsAnotherAfterEveryChange) {
  IndexedColumn column(Type::String);
  for (const char* value : {"k1", "k2", "k3"}) column.Add(value);
  // Each change asks the column for its field when it runs, because the last one replaces the
  // field object. The order matters too, as every change starts from the index that the round
  // before built anew.
  const std::pair<const char*, std::function<void()>> kChanges[] = {
      {"none", [] {}},
      {"another search", [&] { column.Find(KRN_KeyBounds::Exactly(OwnedKey("k1"))); }},
      {"a shorter length",
       [&] { static_cast<BF_STRING&>(column.GetField()).SetMaxLength(8, true); }},
      {"a dropped index", [&] { column.GetField().DropIndex(); }},
      {"closed files",
       [&] {
         column.GetField().CloseFiles();
         column.GetField().OpenFiles();
       }},
      {"new fields", [&] { column.GetTable().Reopen(); }},
  };
  const OwnedKey key("k2");
  for (const auto& [name, change] : kChanges) {
    SCOPED_TRACE(name);
    change();
    EXPECT_THAT(column.Find(KRN_KeyBounds::Exactly(key)), ElementsAre(2));
    // Record 3 holds "k3", so this entry under "k2" contradicts the column.
    column.GetIndex().InsertKey(key, 3);
    EXPECT_ERROR(KRN_Error::IndexCorrupted, column.Find(KRN_KeyBounds::Exactly(key)));
    // The refused search has given up the damaged index, so this one builds another, and the next
    // round starts without the false entry.
    EXPECT_THAT(column.Find(KRN_KeyBounds::Exactly(key)), ElementsAre(2)) << "built anew";
  }
}

// A search for more than one key sets its records' bits before it holds them against the table's:
// a record that the table has deleted, or never had, is damage all the same.
TEST(SecondaryIndex, ASearchForBitsRefusesARecordThatTheTableLacks) {
  // Number 150 lies within the table's range and only its deletion gives it away, while 301 is
  // just past the end.
  const std::pair<const char*, RecID> kStrays[] = {{"a deleted record", 150},
                                                   {"one above the highest", 301}};
  for (const auto& [name, stray] : kStrays) {
    SCOPED_TRACE(name);
    IndexedColumn column(Type::Long, Flags::Unique);
    for (int32_t key = 1; key <= 300; ++key) column.Add(key);
    column.Delete(150);
    const OwnedKey low(int32_t{100});
    const auto find = [&] { return RecordsOf(*column.GetField().FindRange({.low = low})); };
    std::vector<RecID> expected;
    for (RecID record = 100; record <= 300; ++record) {
      if (record != 150) expected.push_back(record);
    }
    EXPECT_EQ(find(), expected);
    // No record holds the key 500, so the unique index takes it, and it lies within the searched
    // range.
    column.GetIndex().InsertKey(OwnedKey(int32_t{500}), stray);
    EXPECT_ERROR(KRN_Error::IndexCorrupted, find());
    EXPECT_EQ(find(), expected) << "built anew";
  }
}

// A range of a large share of the keys is read from the column, a narrow one from the index; both
// must find the records that the index lists: 32-bit keys signed and unsigned, in either byte
// order, a tenth of them at the ends of the type, NULLs, deleted records, and bounds inclusive or
// not, one-sided, empty and whole.
TEST(SecondaryIndex, ARangeReadFromTheColumnHoldsTheRecordsThatTheIndexLists) {
  struct Case {
    Type type;
    Flags flags;
    KRN_ByteOrder order;
  };
  const Case kCases[] = {{Type::Long, Flags::None, KRN_ByteOrder::Native},
                         {Type::Long, Flags::Nullable, KRN_ByteOrder::Foreign},
                         {Type::ULong, Flags::Nullable, KRN_ByteOrder::Native},
                         {Type::ULong, Flags::None, KRN_ByteOrder::Foreign}};
  std::mt19937 random(11);
  for (const Case& c : kCases) {
    const bool isSigned = c.type == Type::Long;
    SCOPED_TRACE(std::string(isSigned ? "Long" : "ULong") +
                 (c.flags == Flags::Nullable ? ", Nullable" : "") +
                 (c.order == KRN_ByteOrder::Foreign ? ", big-endian" : ""));
    // The same bits serve both types: 0x7FFF'FFFF and 0x8000'0000 are the greatest and the
    // smallest signed number, 0 and 0xFFFF'FFFF the smallest and the greatest unsigned one.
    const uint32_t ends[] = {0, 1, 0x7FFF'FFFF, 0x8000'0000, 0x8000'0001, 0xFFFF'FFFE, 0xFFFF'FFFF};
    const auto pick = [&]() -> uint32_t {
      return random() % 10 == 0 ? ends[random() % std::size(ends)] : random();
    };
    const auto key = [&](uint32_t bits) {
      return isSigned ? OwnedKey(static_cast<int32_t>(bits)) : OwnedKey(bits);
    };
    IndexedColumn column(c.type, c.flags, c.order);
    for (int i = 0; i < 20'000; ++i) {
      const bool null = c.flags == Flags::Nullable && random() % 10 == 0;
      column.Store(null ? IndexedColumn::Value() : key(pick()));
    }
    // Store leaves the index alone, so it is built once here. The deletions that follow then take
    // their keys out of it one by one.
    column.GetField().RebuildIndex();
    for (RecID record = 7; record <= 20'000; record += 13 + random() % 20) column.Delete(record);

    for (int round = 0; round < 80; ++round) {
      // A few keys above the low bound, any key, or an end of the type.
      const uint32_t lowBits = pick();
      // The sum may wrap past the top of the type, which puts the high bound below the low one and
      // makes an empty range.
      const uint32_t highBits = round % 4 == 3   ? lowBits + random() % 2'000'000
                                : round % 4 == 0 ? pick()
                                                 : ends[random() % std::size(ends)];
      const OwnedKey low = key(lowBits);
      const OwnedKey high = key(highBits);
      // Four rounds in a row go through all four pairs of inclusive and exclusive. As 9 and 4
      // share no factor, the open sides meet each way of choosing the high bound.
      const KRN_KeyBounds bounds{.low = round % 9 == 1 ? nullptr : static_cast<KRN_Key>(low),
                                 .lowInclusive = round % 2 == 0,
                                 .high = round % 9 == 2 ? nullptr : static_cast<KRN_Key>(high),
                                 .highInclusive = round / 2 % 2 == 0};
      std::vector<RecID> listed = column.Find(bounds);
      // The index lists records by key, the field's search gives them by number.
      std::ranges::sort(listed);
      EXPECT_EQ(RecordsOf(*column.GetField().FindRange(bounds)), listed) << "round " << round;
    }
  }
}

TEST(IndexBuild, FillsItsPagesAndWritesThemInOrder) {
  IndexedColumn column(Type::Long, Flags::Unique);
  // 7919 has no factor in common with 2540, so each key from 0 to 2539 comes exactly once, but far
  // from sorted.
  for (int32_t i = 0; i < 127 * 20; ++i) column.Store(i * 7919 % (127 * 20));
  column.GetField().RebuildIndex();
  // 2540 keys at 127 to a page fill exactly 20 pages, so a single page left partly empty would
  // show.
  EXPECT_EQ(column.GetIndex().GetLogicalPageCount(), 20);
  EXPECT_EQ(column.GetIndex().GetInventory().IsFragmented(), 0);
}

TEST(IndexBuild, ADuplicateLeavesNoFile) {
  IndexedColumn column(Type::Long, Flags::Unique);
  for (int32_t key = 1; key <= 127; ++key) column.Store(key);
  column.Store(127);
  // More often than an index may be attempted, which must not count against the next use.
  for (int attempt = 0; attempt < 4; ++attempt) {
    EXPECT_ERROR(KRN_Error::FieldIsUnique, column.Find());
    EXPECT_FALSE(column.GetIndex().Exists());
  }
  // Record 128 holds the second 127. Without it the keys are unique and the next search can build.
  column.Delete(128);
  EXPECT_EQ(column.Find().size(), 127);
}

TEST(IndexBuild, LeavesAPendingValueAlone) {
  for (const Type type : {Type::String, Type::VarChar, Type::Text}) {
    IndexedColumn column(type);
    column.Add("b");
    column.Add("a");
    column.GetTable()->GoToRecord(1);
    KRN_BaseField& field = column.GetField();
    // The new value is only in the field and not yet written. The build reads the column through
    // all records and must leave this value, the current record and the changed flag as they are.
    field.SetString("pending");
    field.RebuildIndex();

    EXPECT_EQ(field.GetValueAsString(), "pending");
    EXPECT_EQ(field.GetCurrentRecord(), 1);
    EXPECT_TRUE(field.GetChangedFlag());
    EXPECT_EQ(&column.GetIndex().GetField(), &field);
    EXPECT_THAT(column.Find(), ElementsAre(2, 1));
  }
}

// The task is handed a pointer to the watcher, so the watcher has to live until the run is over.
struct Watcher : KRN_ProgressReceiver {
  Watcher(KRN_Task& task, uint16_t stopAt) : task(task), stopAt(stopAt) {
    task.SetProgressReceiver(this);
  }
  void OnProgress(uint16_t percentage) override {
    seen.push_back(percentage);
    // Only an exact match cancels, so the percentages to stop at must be ones that the build
    // reports. A stopAt of 0 lets it run through, which relies on 0 not being reported.
    if (percentage == stopAt) task.SetState(KRN_TaskState::Cancelled);
  }

  KRN_Task& task;
  uint16_t stopAt;
  std::vector<uint16_t> seen;
};

TEST(IndexBuild, ReportsProgressAndCanBeStopped) {
  IndexedColumn column(Type::Long);
  for (int32_t key = 0; key < 1000; ++key) column.Store(-key);
  column.GetField().DropIndex();

  for (const uint16_t stopAt : {20, 70, 0}) {
    KRN_IndexerTask task("Indexing", column.GetIndex());
    Watcher watcher(task, stopAt);
    task.Run();
    // A cancelled task ends as Done too, so only the missing index and the last percentage tell it
    // from a completed one.
    EXPECT_EQ(task.GetState(), KRN_TaskState::Done);
    EXPECT_EQ(column.GetIndex().Exists(), stopAt == 0);
    EXPECT_TRUE(std::ranges::is_sorted(watcher.seen));
    EXPECT_EQ(watcher.seen.back() == kProgressComplete, stopAt == 0);
  }
  // The last run was not stopped, and the index it left holds all the records.
  EXPECT_EQ(column.Find().size(), 1000);
}

}  // namespace
}  // namespace korrindel
