// The stored bytes of the four page layouts, and what happens when they are damaged.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "kernel/sets/array_set.h"
#include "tests/index/secondary/indexed_column.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using test::IndexedColumn;
using test::OwnedKey;
using testing::ElementsAre;
using Bytes = std::vector<uint8_t>;
using Flags = KRN_FieldFlags;
using Type = KRN_FieldType;

// The mask of all group bits is also the mark of a group's first page, while its later pages carry
// kMember alone. A page outside a group has neither.
constexpr uint32_t kStart = KRN_InventoryPage::kGroupFlags;
constexpr uint32_t kMember = KRN_InventoryPage::kGroupMember;

// The index of an empty table. Once it is loaded, it takes any pairs.
class Pairs {
 public:
  explicit Pairs(Type type, Flags flags = Flags::None, KRN_ByteOrder order = KRN_ByteOrder::Native)
      : mColumn(type, flags, order), mIndex(mColumn.GetIndex()), mOrder(order) {
    const KRN_FileCloser load(mIndex);
  }

  KRN_SecondaryIndex* operator->() { return &mIndex; }

  void Insert(const OwnedKey& key, RecID record) { mIndex.InsertKey(key, record); }
  void Remove(const OwnedKey& key, RecID record) { mIndex.RemoveKey(key, record); }
  // Records from `first` to `last` under one key, or each under its own number.
  void InsertAll(const std::optional<OwnedKey>& key, RecID first, RecID last, RecID step = 1) {
    for (RecID record = first; record <= last; record += step) Insert(key.value_or(record), record);
  }
  void RemoveAll(const std::optional<OwnedKey>& key, RecID first, RecID last) {
    for (RecID record = first; record <= last; ++record) Remove(key.value_or(record), record);
  }

  Bytes File() { return test::ReadIndexFile(mIndex); }
  // Keeps the first bytes of a page, where the counters and keys lie. Tail gives the last ones,
  // where some layouts put their records.
  Bytes Head(uint32_t page, size_t count) {
    Bytes bytes = test::ReadIndexPage(mIndex, page);
    bytes.resize(count);
    return bytes;
  }
  Bytes Tail(uint32_t page, size_t count) {
    const Bytes bytes = test::ReadIndexPage(mIndex, page);
    return {bytes.end() - count, bytes.end()};
  }

  // The number at that offset of every page.
  template <class T>
  std::vector<uint32_t> OfEachPage(size_t offset) {
    std::vector<uint32_t> numbers;
    // Pages are visited in logical order, counted from 1, so the numbers follow the order of the
    // keys.
    for (uint32_t page = 1; page <= mIndex.GetLogicalPageCount(); ++page) {
      numbers.push_back(KRN_Load<T>(&test::ReadIndexPage(mIndex, page)[offset], mOrder));
    }
    return numbers;
  }
  // The layouts differ in their first bytes. Unique and addressed pages start with a four-byte
  // entry count, whereas counted and text pages start with two-byte counts of keys and records.
  // Each helper makes sense only for its own kind of page.
  std::vector<uint32_t> EntryCounts() { return OfEachPage<uint32_t>(0); }
  std::vector<uint32_t> RunCounters() { return OfEachPage<uint32_t>(4); }
  std::vector<uint32_t> KeyCounts() { return OfEachPage<uint16_t>(0); }
  std::vector<uint32_t> RecordCounts() { return OfEachPage<uint16_t>(2); }
  std::vector<uint32_t> GroupFlags() {
    std::vector<uint32_t> flags;
    for (const uint32_t entry : mIndex.GetInventory().GetEntries()) flags.push_back(entry & kStart);
    return flags;
  }

 private:
  // Must be declared before mIndex, which is initialized from it.
  IndexedColumn mColumn;
  KRN_SecondaryIndex& mIndex;
  KRN_ByteOrder mOrder;
};

TEST(IndexFormat, AnEmptyIndexIsAHeaderAndOneInventoryPage) {
  for (const KRN_ByteOrder order : test::kBothByteOrders) {
    // Three blocks of 1024 bytes: the header, the directory from 1024 and the inventory from 2048.
    // All is zero but the inventory count at 0 and the page size at 8.
    Bytes expected(3072);
    KRN_Store<uint16_t>(expected.data(), 1, order);
    KRN_Store<uint32_t>(&expected[8], 1024, order);
    Pairs index(Type::Long, Flags::None, order);
    EXPECT_EQ(index.File(), expected);
    EXPECT_TRUE(index->IsEmpty());

    index.InsertAll(7, 1, 300);
    index.InsertAll(std::nullopt, 1000, 1300);
    EXPECT_FALSE(index->IsEmpty());
    // Removing every pair must bring back exactly the starting bytes, so emptied pages, groups,
    // counters and directory entries all have to be cleared.
    index.RemoveAll(7, 1, 300);
    index.RemoveAll(std::nullopt, 1000, 1300);
    EXPECT_EQ(index.File(), expected);
  }
}

TEST(IndexFormat, TheDirectoryNamesTheFirstPageOfEachByte) {
  Pairs index(Type::Long, Flags::Unique, KRN_ByteOrder::Foreign);
  const auto entries = [&] {
    const Bytes file = index.File();
    const auto at = [&](int byte) {
      // The directory has a four-byte page number for each possible first byte of a key, and 0
      // where no key has that byte. Long keys are ranked with the sign turned round: -1 falls
      // under 0x7F, small positive numbers under 0x80 and INT32_MAX under 0xFF.
      return KRN_Load<uint32_t>(&file[1024 + 4 * byte], kBigEndian);
    };
    return std::vector{at(0x7F), at(0x80), at(0xFF)};
  };
  index.Insert(INT32_MAX, 1);
  index.InsertAll(std::nullopt, 1, 128);
  EXPECT_THAT(entries(), ElementsAre(0, 1, 3));
  // The keys 1 to 128 take pages 1 and 2. The new page for -1 goes in front of them, so every
  // later run moves up by one.
  index.Insert(-1, 1);
  EXPECT_THAT(entries(), ElementsAre(1, 2, 4));
  // The number at offset 4 of the header counts the entries: 128 + 1 + 1 = 130.
  EXPECT_EQ(KRN_Load<uint32_t>(&index.File()[4], kBigEndian), 130);
  index.RemoveAll(std::nullopt, 1, 128);
  EXPECT_THAT(entries(), ElementsAre(1, 0, 2));
}

TEST(IndexFormat, KeysTakeTheFormOfTheirVolume) {
  // In the foreign order Short, Long and Double keys put their high byte first, but Medium and
  // TablePtr keys keep the low byte first.
  const struct {
    Type type;
    OwnedKey key;
    Bytes foreign;
  } kCases[] = {
      {Type::Short, int16_t{0x0102}, {1, 2}},
      {Type::Medium, 0x010203, {3, 2, 1}},
      {Type::Long, 0x01020304, {1, 2, 3, 4}},
      {Type::TablePtr, 0x01020304, {4, 3, 2, 1}},
      {Type::Double, 1.0, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& [type, key, foreign] : kCases) {
    Pairs index(type, Flags::Unique, KRN_ByteOrder::Foreign);
    index.Insert(key, 9);
    // The page starts with its entry count, followed by the key in its stored form and the record
    // number in four bytes.
    Bytes expected{0, 0, 0, 1};
    expected.insert(expected.end(), foreign.begin(), foreign.end());
    expected.insert(expected.end(), {0, 0, 0, 9});
    EXPECT_EQ(index.Head(1, expected.size()), expected) << static_cast<int>(type);
  }

  Pairs texts(Type::VarChar, Flags::None, KRN_ByteOrder::Foreign);
  texts.Insert("\xE9", 9);
  // One key and one record, the last entry at offset 0, and 6 bytes of keys: the length, the
  // character and a four-byte counter. The character E9 is stored as 8E.
  EXPECT_THAT(texts.Head(1, 14), ElementsAre(0, 1, 0, 1, 0, 0, 0, 6, 1, 0x8E, 0, 0, 0, 1));
  EXPECT_THAT(texts.Tail(1, 4), ElementsAre(0, 0, 0, 9));
}

TEST(UniquePage, AscendingKeysFillPagesAndOthersSplitThem) {
  Pairs index(Type::Long, Flags::Unique);
  index.InsertAll(std::nullopt, 1, 128);
  // An entry takes 8 bytes after the four-byte count, and 4 + 127 * 8 = 1020, so 127 fit. Key 128
  // comes after all others and starts a new page, leaving the full one whole.
  EXPECT_THAT(index.EntryCounts(), ElementsAre(127, 1));
  EXPECT_THAT(index.Head(2, 12), ElementsAre(1, 0, 0, 0, 128, 0, 0, 0, 128, 0, 0, 0));
  index.Insert(0, 500);
  // Key 0 belongs inside the full page, which splits into 63 and 64 entries before the key joins
  // the first half.
  EXPECT_THAT(index.EntryCounts(), ElementsAre(63 + 1, 64, 1));
}

TEST(UniquePage, RefusesDuplicatesAndMissingPairsWithoutAChange) {
  Pairs index(Type::Long, Flags::Unique);
  index.InsertAll(std::nullopt, 1, 127);
  const Bytes before = index.File();
  // Key 127 is the last on a full page, where a larger key would start a new page. The duplicate
  // has to be noticed before any page is added.
  EXPECT_ERROR(KRN_Error::FieldIsUnique, index.Insert(127, 200));
  EXPECT_ERROR(KRN_Error::FieldIsUnique, index.Insert(50, 200));
  EXPECT_ERROR(KRN_Error::IndexCorrupted, index.Remove(128, 1));
  EXPECT_ERROR(KRN_Error::IndexCorrupted, index.Remove(-1, 1));
  // Key 5 exists, but with record 5, so a removal must match the record as well as the key.
  EXPECT_ERROR(KRN_Error::IndexCorrupted, index.Remove(5, 6));
  EXPECT_EQ(index.File(), before);
  EXPECT_FALSE(index->IsOpen());
}

TEST(UniquePage, MergesANearlyEmptyPageIntoOneWithRoom) {
  Pairs index(Type::Long, Flags::Unique);
  index.InsertAll(std::nullopt, 1, 254);
  index.RemoveAll(std::nullopt, 1, 50);     // 404 bytes free
  index.RemoveAll(std::nullopt, 128, 230);  // 828
  // The second page is nearly empty, but the 404 free bytes of the first are too few for a merge,
  // although the 24 entries would fit.
  EXPECT_THAT(index.EntryCounts(), ElementsAre(77, 24));

  // The first page now has 412 bytes free and still nothing merges, because the page that lost an
  // entry is itself not empty enough.
  index.Remove(51, 51);  // 412
  index.InsertAll(std::nullopt, 255, 257);
  index.Remove(257, 257);  // 812
  EXPECT_THAT(index.EntryCounts(), ElementsAre(76, 26));
  // With 820 bytes free instead of 812 the second page counts as nearly empty, and the first has
  // 412 to offer, so 76 + 25 entries end up on one page.
  index.Remove(256, 256);  // 820
  EXPECT_THAT(index.EntryCounts(), ElementsAre(101));
}

TEST(CountedPage, StoresAKeyOnceAndItsRecordsFromTheEnd) {
  Pairs index(Type::Long);
  // The second 10 is ignored, as are the two removals of absent pairs below. The head then shows
  // one key, three records, the key 7 and its counter 3. Records grow from the end of the page
  // towards the front, so the lowest is stored last.
  for (const RecID record : {10, 3, 25, 10}) index.Insert(7, record);
  index.Remove(7, 11);
  index.Remove(-7, 10);
  EXPECT_THAT(index.Head(1, 12), ElementsAre(1, 0, 3, 0, 7, 0, 0, 0, 3, 0, 0, 0));
  EXPECT_THAT(index.Tail(1, 12), ElementsAre(25, 0, 0, 0, 10, 0, 0, 0, 3, 0, 0, 0));
  EXPECT_THAT(index.KeyCounts(), ElementsAre(1));
}

TEST(CountedPage, AKeyThatOutgrowsItsPageBecomesAGroup) {
  Pairs index(Type::Long);
  // A page with one key holds (1024 - 4 - 8) / 4 = 253 records. The 254th opens a second page, and
  // the two form a group.
  index.InsertAll(7, 2, 255);
  EXPECT_THAT(index.RecordCounts(), ElementsAre(253, 1));
  EXPECT_THAT(index.GroupFlags(), ElementsAre(kStart, kMember));

  // Record 1 belongs on the full first page, which splits into 127 and 126 and takes it into the
  // first half. The other keys get pages before and behind the group, although its last page has
  // room.
  index.Insert(7, 1);
  index.Insert(9, 1);
  index.Insert(8, 1);
  index.Insert(5, 1);
  EXPECT_THAT(index.RecordCounts(), ElementsAre(1, 127 + 1, 126, 1, 2));
  EXPECT_THAT(index.GroupFlags(), ElementsAre(0, kStart, kMember, kMember, 0));
  EXPECT_EQ(index->CountKey(OwnedKey(7)), 255);
  EXPECT_ERROR(KRN_Error::IndexCorrupted, index.Remove(7, 300));

  // Records 1 to 128 fill the group's first page. Once it is gone, the next page must take over
  // the mark of the start.
  index.RemoveAll(7, 1, 128);
  EXPECT_THAT(index.GroupFlags(), ElementsAre(0, kStart, kMember, 0));
  index.RemoveAll(7, 129, 255);
  EXPECT_FALSE(index->FindKey(OwnedKey(7)));
  EXPECT_THAT(index.GroupFlags(), testing::Each(0));
}

TEST(CountedPage, RemovingAnAbsentKeyLeavesTheGroupBeforeItAlone) {
  Pairs index(Type::Long);
  index.InsertAll(7, 1, 254);
  // Key 8 would have its place right behind the group, so the search ends next to the pages of key
  // 7. The removal must compare the key before it touches record 254.
  EXPECT_ERROR(KRN_Error::IndexCorrupted, index.Remove(8, 254));
  EXPECT_EQ(index->CountKey(OwnedKey(7)), 254);
}

TEST(CountedPage, SplitsBetweenKeysAndNeverForAnotherKey) {
  Pairs full(Type::Long);
  full.InsertAll(7, 1, 253);
  full.Insert(9, 1);
  // The page of key 7 is full with one key, so there is no border to split at, and the keys 9 and
  // 5 get pages of their own.
  full.Insert(5, 1);
  EXPECT_THAT(full.RecordCounts(), ElementsAre(1, 253, 1));

  Pairs distinct(Type::Long);
  // A key with one record takes 12 bytes, and 4 + 85 * 12 = 1024, so key 86 starts a new page.
  distinct.InsertAll(std::nullopt, 1, 86);
  EXPECT_THAT(distinct.KeyCounts(), ElementsAre(85, 1));
  // A second record for key 85 needs 4 bytes that the full page lacks. It splits into 43 and 42
  // keys, and the record joins the second half, which then has 43 records.
  distinct.Insert(85, 500);
  EXPECT_THAT(distinct.KeyCounts(), ElementsAre(43, 42, 1));
  EXPECT_THAT(distinct.RecordCounts(), ElementsAre(43, 43, 1));
}

TEST(StringPage, KeepsTheSizeOfItsKeysAndTheOffsetOfTheLast) {
  Pairs index(Type::VarChar);
  for (const char* key : {"b", "a", "c"}) index.Insert(key, 1);
  // Each entry is a length byte, the text and a four-byte counter, 6 bytes here. Three of them
  // make 18 bytes of keys, with the last one at offset 12.
  EXPECT_THAT(index.Head(1, 26), ElementsAre(3, 0, 3, 0, 12, 0, 18, 0, 1, 'a', 1, 0, 0, 0,  //
                                             1, 'b', 1, 0, 0, 0, 1, 'c', 1, 0, 0, 0));
  index.Remove("c", 1);
  index.Insert("", 1);
  // The empty key takes 5 bytes, so the size is 5 + 6 + 6 = 17 and the last entry starts at 11.
  // The bytes behind it are zero again, with nothing left of the removed key.
  EXPECT_THAT(index.Head(1, 27), ElementsAre(3, 0, 3, 0, 11, 0, 17, 0, 0, 1, 0, 0, 0,  //
                                             1, 'a', 1, 0, 0, 0, 1, 'b', 1, 0, 0, 0, 0, 0));
}

TEST(StringPage, HoldsThreeOfTheLongestKeysAndMayBeUnique) {
  Pairs index(Type::VarChar, Flags::Unique);
  for (const char letter : {'a', 'b', 'c'}) index.Insert(std::string(255, letter), 1);
  EXPECT_ERROR(KRN_Error::FieldIsUnique, index.Insert(std::string(255, 'c'), 2));
  // Three such keys use 8 + 3 * (1 + 255 + 8) = 800 bytes. The fourth needs 264 and only 224 are
  // free, so it starts a new page.
  index.Insert(std::string(255, 'd'), 1);
  EXPECT_THAT(index.KeyCounts(), ElementsAre(3, 1));
}

TEST(StringPage, RefusesTheLastKeyOfAFullPageAgainWithoutASplit) {
  Pairs index(Type::VarChar, Flags::Unique);
  for (const char letter : {'a', 'b', 'c'}) index.Insert(std::string(255, letter), 1);
  // Leaves no room even for a record: 8 + 3 * (1 + 255 + 8) + (1 + 215 + 8) = 1024.
  const std::string last(215, 'd');
  index.Insert(last, 2);
  ASSERT_THAT(index.KeyCounts(), ElementsAre(4));
  const Bytes before = index.File();
  EXPECT_ERROR(KRN_Error::FieldIsUnique, index.Insert(last, 3));
  EXPECT_ERROR(KRN_Error::FieldIsUnique, index.Insert(std::string(255, 'b'), 3));
  EXPECT_EQ(index.File(), before);
}

TEST(AdressedPage, TheFirstPageOfARunCountsItsRecords) {
  const OwnedKey five = uint8_t{5};
  Pairs index(Type::Byte, Flags::Unique);
  // All records of a run share one key, so these pages store record numbers alone: 8 + 254 * 4 =
  // 1024. Unique does not stop a byte field from taking many records per key, and repeating record
  // 2 changes nothing.
  index.InsertAll(five, 2, 256);
  index.Insert(five, 2);
  EXPECT_THAT(index.EntryCounts(), ElementsAre(254, 1));
  EXPECT_THAT(index.Head(1, 12), ElementsAre(254, 0, 0, 0, 255, 0, 0, 0, 2, 0, 0, 0));

  index.Insert(five, 1);
  EXPECT_THAT(index.EntryCounts(), ElementsAre(127 + 1, 127, 1));
  // The counter covers the whole run and stands on its first page, with 0 on the others. When that
  // page is emptied, the next one has to receive the count.
  EXPECT_THAT(index.RunCounters(), ElementsAre(256, 0, 0));
  index.RemoveAll(five, 1, 128);
  EXPECT_THAT(index.RunCounters(), ElementsAre(128, 0));
  EXPECT_ERROR(KRN_Error::IndexCorrupted, index.Remove(five, 1));
}

// ---- Damage

constexpr size_t kDirectory = 1024;
constexpr size_t kInventory = 2048;
constexpr size_t kFirstPage = 3072;

// Two pages or more, all in one run.
void Fill(IndexedColumn& column) {
  // All keys share their first byte, which keeps them in one run. The texts count from 1000 so
  // that they have equal lengths. Key i belongs to record i + 1, which the random test below
  // relies on.
  const Type type = column.GetField().GetType();
  for (int32_t i = 0; i < 300; ++i) {
    if (type == Type::VarChar) {
      column.Add("key " + std::to_string(1000 + i));
    } else {
      column.Add(type == Type::Byte ? 0 : i);
    }
  }
}

template <class Damage>
void Spoil(KRN_SecondaryIndex& index, Damage damage) {
  // The index is open while the damage is written, then closed and flushed. The reset comes last,
  // so that the next use reads the damaged file and not what was loaded before.
  KRN_FileCloser use(index);
  damage();
  use.Close();
  index.Flush();
  index.Reset();
}

TEST(IndexDamage, NumbersThatMakeNoSenseAreRefused) {
  constexpr KRN_Error kCorrupted = KRN_Error::IndexCorrupted;
  // Each case overwrites one number of 2 or 4 bytes at an offset in the file and names the error
  // expected. Many values lie just past a limit: 128 entries where 127 fit, 255 addresses where
  // 254 fit, 84 records for 85 keys, record 301 of 300. A page size of 512 is the one change that
  // must be accepted.
  const struct {
    const char* what = nullptr;
    Type type{};
    Flags flags{};
    size_t offset = 0;
    size_t width = 0;
    uint32_t value = 0;
    KRN_Error code = kCorrupted;
  } kCases[] = {
      {"no inventory", Type::Long, Flags::Unique, 0, 2, 0},
      {"huge pages", Type::Long, Flags::Unique, 8, 4, 1 << 20},
      {"small pages", Type::Long, Flags::Unique, 8, 4, 512, KRN_Error::None},
      {"run beyond the file", Type::Long, Flags::Unique, kDirectory + 4 * 0x90, 4, 9},
      {"runs out of order", Type::Long, Flags::Unique, kDirectory + 4 * 0x90, 4, 1},
      {"pages of no run", Type::Long, Flags::Unique, kDirectory + 4 * 0x80, 4, 0},
      {"page 0", Type::Long, Flags::Unique, kInventory, 4, 0, KRN_Error::InvPageIndex},
      {"page 99", Type::Long, Flags::Unique, kInventory, 4, 99, KRN_Error::InvPageIndex},
      {"entries", Type::Long, Flags::Unique, kFirstPage, 4, 128},
      {"no entries", Type::Long, Flags::Unique, kFirstPage, 4, 0},
      {"record beyond the table", Type::Long, Flags::Unique, kFirstPage + 8, 4, 301},
      {"addresses", Type::Byte, Flags::None, kFirstPage, 4, 255},
      {"keys", Type::Long, Flags::None, kFirstPage, 2, 60000},
      {"records", Type::Long, Flags::None, kFirstPage + 2, 2, 84},
      {"counter", Type::Long, Flags::None, kFirstPage + 8, 4, 0x10001},
      {"group of many keys", Type::Long, Flags::None, kInventory, 4, kStart | 2},
      {"text keys", Type::VarChar, Flags::None, kFirstPage, 2, 3},
      {"last entry", Type::VarChar, Flags::None, kFirstPage + 4, 2, 1},
      {"size of the keys", Type::VarChar, Flags::None, kFirstPage + 6, 2, 2000},
      {"key length", Type::VarChar, Flags::None, kFirstPage + 8, 2, 0xFFFF},
  };
  for (const KRN_ByteOrder order : test::kBothByteOrders) {
    for (const auto& damage : kCases) {
      IndexedColumn column(damage.type, damage.flags, order);
      Fill(column);
      KRN_SecondaryIndex& index = column.GetIndex();
      Spoil(index, [&] {
        if (damage.width == 2) return index.WriteNumber<uint16_t>(damage.offset, damage.value);
        index.WriteNumber<uint32_t>(damage.offset, damage.value);
      });
      const Bytes before = test::ReadIndexFile(index);
      // Records are numbered from 1 to 300, so the map has 301 places.
      std::vector<uint32_t> ranks(301);
      EXPECT_ERROR(damage.code, index.FillSortMap(ranks, 1)) << damage.what;
      EXPECT_FALSE(index.IsOpen()) << damage.what;
      // Comparing the whole file shows that a refused index has not been written to.
      EXPECT_TRUE(test::ReadIndexFile(index) == before) << damage.what;
      // The next use builds the index anew.
      EXPECT_ERROR(KRN_Error::None, index.FillSortMap(ranks, 1)) << damage.what << ", again";
    }
  }
}

TEST(IndexDamage, AFileWithoutItsInventoryIsRefused) {
  IndexedColumn column(Type::Long);
  KRN_SecondaryIndex& index = column.GetIndex();
  // The cut falls exactly where the inventory would begin. The refusal by IsEmpty does not mend
  // the index, so Find meets the same error.
  Spoil(index, [&] { index.SetLength(2048); });
  EXPECT_ERROR(KRN_Error::IndexCorrupted, index.IsEmpty());
  EXPECT_ERROR(KRN_Error::IndexCorrupted, column.Find());
}

TEST(IndexDamage, RandomBytesGiveAnAnswerOrAnIndexError) {
  std::mt19937 random(5);
  // Damage may go unnoticed or give one of these errors, and any other error fails the test.
  // FieldIsUnique is among them because one of the kinds is unique.
  const auto allowed = testing::AnyOf(KRN_Error::None, KRN_Error::IndexCorrupted,
                                      KRN_Error::InvPageIndex, KRN_Error::FieldIsUnique);
  const std::pair<Type, Flags> kKinds[] = {{Type::Long, Flags::Unique},
                                           {Type::Long, Flags::None},
                                           {Type::Byte, Flags::None},
                                           {Type::VarChar, Flags::None}};
  for (const KRN_ByteOrder order : test::kBothByteOrders) {
    for (const auto& kind : kKinds) {
      IndexedColumn column(kind.first, kind.second, order);
      Fill(column);
      KRN_SecondaryIndex& index = column.GetIndex();
      for (int round = 0; round < 25; ++round) {
        // The rebuild gives each round a sound index to damage. It comes before the size is taken,
        // so that the random offsets stay within the file.
        index.Rebuild();
        const uint64_t size = index.GetLength() - kFirstPage;
        Spoil(index, [&] {
          // Hits one byte of the first two inventory entries. The value is at most 3 << 6 = 192
          // and fits the byte.
          index.WriteNumber<uint8_t>(kInventory + random() % 8, random() % 4 << random() % 7);
          for (int i = 0; i < 3; ++i) {
            index.WriteNumber<uint8_t>(kFirstPage + random() % size, random());
          }
        });
        for (int i = 0; i < 60; ++i) {
          const int32_t n = random() % 300;
          const OwnedKey key = kind.first == Type::VarChar ? "key " + std::to_string(1000 + n)
                               : kind.first == Type::Byte  ? OwnedKey(0)
                                                           : OwnedKey(n);
          // Record n + 1 is the one Fill gave to key n, so the removal asks for a pair that was
          // there when the index was built. The insertion also draws records beyond the 300 of the
          // table.
          EXPECT_THAT(test::ErrorOf([&] { index.RemoveKey(key, n + 1); }), allowed);
          EXPECT_THAT(test::ErrorOf([&] { index.InsertKey(key, random() % 900); }), allowed);
          EXPECT_THAT(test::ErrorOf([&] { index.CountKey(key); }), allowed);
        }
      }
    }
  }
}

}  // namespace
}  // namespace korrindel
