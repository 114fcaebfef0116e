#include "fields/varchar/varchar_file.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "regex/literal_search.h"
#include "tests/kernel/database_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"
#include "tests/platform/temp_folder.h"

namespace korrindel {
namespace {

using testing::ElementsAre;
using Bytes = std::vector<uint8_t>;
using Values = std::vector<std::string>;

constexpr KRN_FileID kID{1, KRN_FileKind::Data, 1};

// The two files of a field, open, in a database of their own.
class Column {
 public:
  explicit Column(KRN_ByteOrder order = KRN_ByteOrder::Native, uint32_t maxLength = 504,
                  std::string_view key = "")
      : db(order), mMaxLength(maxLength), mCiphers(key) {
    Attach();
  }

  // With the recovery of the open, when the volume was not closed or met a failure.
  void Reopen() {
    file.reset();
    references.reset();
    db.Reopen();
    Attach();
    if (file->GetVolume().WasFoundOpen()) file->Recover();
  }
  // Drops what the cache holds unwritten of the store, as a close after a failure does, and opens
  // it again.
  void ReopenWithoutUnwritten() {
    file->Reset();
    references->DiscardCachedBlocks();
    Reopen();
  }

  void Write(RecID record, const std::string& value) { file->WriteValue(record, AsBytes(value)); }
  void Fill(const Values& values) {
    for (RecID record = 0; const std::string& value : values) Write(++record, value);
  }
  Values Read(size_t count) {
    Values values;
    for (RecID r = 1; r <= count; ++r) values.emplace_back(AsText(file->BorrowValue(r)));
    return values;
  }

  // The first record of each logical page.
  std::vector<RecID> GetRuns() {
    std::vector<RecID> runs;
    for (const uint32_t page : file->GetInventory().GetEntries()) {
      runs.push_back(references->ReadNumber<RecID>(4 * (page - 1)));
    }
    return runs;
  }

  std::string Diagnose(RecID deleted = kNoRecord) {
    std::string report;
    const auto exists = [=](RecID record) { return record != deleted; };
    const bool sound = file->Diagnose(report, false, exists);
    EXPECT_EQ(report, "");
    file->Diagnose(report, true, exists);
    EXPECT_EQ(sound, report.empty());
    return report;
  }

  test::TestDataBase db;
  std::unique_ptr<KRN_EmbededFile> references;
  std::unique_ptr<KRN_VarCharFile> file;
  // The records of the table that owns the store, where one is told to it.
  uint32_t tableRecords = 0;

 private:
  void Attach() {
    KRN_DataFile& volume = *db.GetDataVolume();
    references =
        std::make_unique<KRN_EmbededFile>(volume, kID.WithKind(KRN_FileKind::VarCharReference));
    file = std::make_unique<KRN_VarCharFile>(volume, kID, mMaxLength);
    file->SetReferenceFile(*references);
    if (tableRecords != 0) file->SetItemCountSource([this] { return tableRecords; });
    file->SetEncryption(mCiphers.encryption, mCiphers.decryption);
    references->Create();
    file->Create();
    references->Open();
    file->Open();
  }

  uint32_t mMaxLength;
  test::Ciphers mCiphers;
};

std::string Text(size_t length, char letter = 'x') { return std::string(length, letter); }

// Twelve values of the given length, of the letters a to l.
Values Letters(size_t length) {
  Values values;
  for (char letter = 'a'; letter < 'm'; ++letter) values.push_back(Text(length, letter));
  return values;
}

TEST(VarCharFile, StoresItemsFromTheFrontAndOffsetsFromTheBack) {
  for (const KRN_ByteOrder order : test::kBothByteOrders) {
    Column column(order);
    EXPECT_EQ(column.file->GetLength(), 2048);
    column.Write(9, "ab");  // the first write lands on record 1
    column.Write(2, "a long one");
    column.Write(3, "cde");
    column.Write(2, "");
    column.Reopen();

    std::vector<uint8_t> expected(3072);
    KRN_Store<uint16_t>(expected.data(), 1, order);
    KRN_Store<uint32_t>(&expected[4], 1024, order);
    KRN_Store<uint32_t>(&expected[1024], 2, order);
    std::copy_n("abcde", 5, &expected[2048]);
    for (size_t at = 3062; const uint16_t word : {5, 2, 2, 0, 3}) {
      KRN_Store<uint16_t>(&expected[at], word, order);
      at += 2;
    }
    EXPECT_EQ(test::ReadWholeFile(*column.file), expected);
    EXPECT_EQ(column.references->GetLength(), 8);
    EXPECT_THAT(column.GetRuns(), ElementsAre(1));

    uint8_t buffer[2];
    EXPECT_EQ(column.file->ReadValue(3, buffer), 2);
    EXPECT_EQ(AsText(buffer), "cd");
  }
}

TEST(VarCharFile, ThePageSizeHoldsTwoOfTheLongestValues) {
  const std::pair<uint32_t, uint32_t> kSizes[] = {
      {0, 1024}, {508, 1024}, {509, 2048}, {1021, 3072}, {32764, 65536}};
  for (const auto& [length, size] : kSizes)
    EXPECT_EQ(KRN_VarCharFile::GetPageSizeFor(length), size);
  EXPECT_ERROR(KRN_Error::InvalidFieldLength, KRN_VarCharFile::GetPageSizeFor(32765));
}

TEST(VarCharFile, PagesFillSplitAndMergeAtTheirLimits) {
  const struct {
    const char* what;
    Values values;
    RecID record;
    size_t length;
    std::vector<RecID> runs;
  } kCases[] = {
      {"an append keeps two bytes", {Text(500), Text(500)}, 3, 12, {1}},
      {"one byte more starts a page", {Text(500), Text(500)}, 3, 13, {1, 3}},
      {"growth may fill the page", {Text(508), Text(8)}, 2, 508, {1}},
      {"a split", {Text(508), Text(400), Text(50)}, 3, 150, {1, 2}},
      {"a split above the middle", {"a", "b", "c", Text(400), Text(400)}, 1, 300, {1, 5}},
  };
  for (const auto& c : kCases) {
    Column column;
    column.Fill(c.values);
    column.Write(c.record, Text(c.length));
    EXPECT_EQ(column.GetRuns(), c.runs) << c.what;
  }

  Column column;
  column.Fill({Text(500), Text(500), Text(500, 'y')});
  column.Write(1, "");
  column.Write(2, Text(196));
  column.Write(3, Text(199, 'y'));
  EXPECT_THAT(column.GetRuns(), ElementsAre(1, 3));
  column.Write(3, Text(198, 'z'));  // both pages now have 820 free bytes
  EXPECT_THAT(column.GetRuns(), ElementsAre(1));
  EXPECT_THAT(column.Read(3), ElementsAre("", Text(196), Text(198, 'z')));
  column.file->Flush();  // which stores the removal, and then cuts the files
  EXPECT_EQ(column.references->GetLength(), 8);
}

TEST(VarCharFile, SetRecordCountAddsAndRemovesEmptyItems) {
  Column column;
  column.file->SetRecordCount(0);
  column.file->SetRecordCount(1000);
  column.file->SetRecordCount(1021);
  EXPECT_THAT(column.GetRuns(), ElementsAre(1, 511, 1021));
  column.file->SetRecordCount(510);
  EXPECT_THAT(column.GetRuns(), ElementsAre(1));
  column.Write(1, "x");
  EXPECT_THAT(column.GetRuns(), ElementsAre(1, 255));

  // The last one would land on record 1 if it were cut to 16 bits.
  for (const RecID record : {0, 512, 255 + 65536}) {
    EXPECT_ERROR(KRN_Error::CorruptedVarChar, column.file->BorrowValue(record));
    EXPECT_ERROR(KRN_Error::CorruptedVarChar, column.Write(record, "x"));
  }
  EXPECT_ERROR(KRN_Error::CorruptedVarChar, column.Write(1, Text(1019)));
  column.file->SetRecordCount(0);
  EXPECT_EQ(column.file->GetLength(), 2048);
}

void RunAgainstAVector(KRN_ByteOrder order, uint32_t maxLength, size_t records,
                       std::string_view key) {
  const std::string marker = "MARKER";
  Column column(order, maxLength, key);
  Values model;
  std::mt19937 random(maxLength);
  const auto write = [&](size_t index, uint32_t limit) {
    std::string value = marker + std::to_string(random());
    value.resize(random() % (limit + 1), 'v');
    column.Write(static_cast<RecID>(index + 1), value);
    model.resize(std::max(model.size(), index + 1));
    model[index] = value;
    if (random() % 50 == 0) KRN_MainCache->FlushAll();
  };
  const auto resize = [&](size_t count) {
    column.file->SetRecordCount(static_cast<uint32_t>(count));
    model.resize(count);
  };
  const auto check = [&] {
    ASSERT_TRUE(column.Read(model.size()) == model);
    ASSERT_EQ(column.Diagnose(), "");
  };

  for (int round = 0; round < 2; ++round) {
    while (model.size() < records / 2) write(model.size(), maxLength);
    resize(records);
    for (size_t i = 0; i < 2 * records; ++i) write(random() % records, maxLength);
    check();
    const uint32_t pages = column.file->GetLogicalPageCount();
    EXPECT_TRUE(pages > 256 || maxLength > 504);

    ASSERT_GT(column.file->GetInventory().IsFragmented(), 0);
    column.file->Defragment();
    EXPECT_EQ(column.file->GetInventory().IsFragmented(), 0);
    EXPECT_EQ(column.file->GetOpenCount(), 1);
    EXPECT_EQ(column.db.FilesContain(marker), key.empty());
    check();

    for (size_t i = 0; i < 3 * records; ++i) write(random() % records, 20);
    EXPECT_LT(column.file->GetLogicalPageCount(), pages);
    check();
    for (size_t i = 0; i < records; ++i) write(random() % records, maxLength);
    resize(records / 10);
    column.Reopen();
    check();
  }
}

TEST(VarCharFile, AgreesWithAVectorOfStrings) {
  RunAgainstAVector(KRN_ByteOrder::Native, 504, 1500, "");
}

TEST(VarCharFile, AgreesWithAVectorOfStringsWhenForeignAndEncrypted) {
  RunAgainstAVector(KRN_ByteOrder::Foreign, 504, 800, "a key");
}

TEST(VarCharFile, PagesMayBeLargerThanHalfTheCache) {
  RunAgainstAVector(KRN_ByteOrder::Native, 1500, 100, "a key");
  RunAgainstAVector(KRN_ByteOrder::Foreign, KRN_VarCharFile::kMaxValueLength, 30, "");
}

// Pages of very uneven fill, read in no order: each read finds its page afresh.
TEST(VarCharFile, RecordsAreFoundOnPagesOfUnevenFill) {
  Column column;
  Values model;
  for (size_t record = 1; record <= 6000; ++record) {
    const size_t length = record < 1000 ? 300 + record % 200 : record < 4000 ? record % 3 : 20;
    model.push_back(Text(length, static_cast<char>('a' + record % 26)));
  }
  column.Fill(model);
  ASSERT_GT(column.file->GetLogicalPageCount(), 300u);

  std::vector<RecID> order(model.size());
  for (RecID record = 1; record <= order.size(); ++record) order[record - 1] = record;
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  order.insert(order.end(), {6000, 1, 5999, 2, 1000, 999, 4000, 3999});
  for (const RecID record : order) {
    ASSERT_EQ(AsText(column.file->BorrowValue(record)), model[record - 1]) << record;
  }
}

TEST(VarCharFile, AWriteThatMetAFullDiskCanBeRepeated) {
  Column column;
  Values model(1500);
  column.file->SetRecordCount(1500);
  std::mt19937 random(5);
  test::FileFaults faults;
  for (int step = 0; step < 9000; ++step) {
    const RecID record = 1 + random() % 1500;
    model[record - 1] = Text(random() % (step < 4000 ? 505 : 10), 'a' + step % 26);
    faults.FailFrom(platform::FileOperation::Write, 1 + random() % 4);
    const KRN_Error error = test::ErrorOf([&] { column.Write(record, model[record - 1]); });
    faults.Heal();
    if (error == KRN_Error::None) continue;
    ASSERT_EQ(error, KRN_Error::SystemDiskFull) << step;
    column.Write(record, model[record - 1]);
  }
  EXPECT_GT(faults.GetFailureCount(), 100);
  column.file->Flush();
  column.Reopen();
  EXPECT_EQ(column.Diagnose(), "");
  EXPECT_TRUE(column.Read(1500) == model);
}

// Values that shrink remove the last page, and the reopened store must hold the values of the last
// flush when a full disk kept the removal from it by failing a file written before it, or else all
// of the removal when it failed one that is written with it.
TEST(VarCharFile, ARemovedLastPageLosesNothingWhenItsRemovalIsNotStored) {
  for (const KRN_WriteOrder order : {KRN_WriteOrder::StoreMaps, KRN_WriteOrder::Stores}) {
    Column column;
    const Values values = {Text(500, 'a'), Text(500, 'b'), Text(500, 'c')};
    column.Fill(values);
    KRN_MainCache->FlushAll();
    const uint32_t pages = column.file->GetLogicalPageCount();
    KRN_EmbededFile first(*column.db.GetDataVolume(), {2, KRN_FileKind::Data});
    first.SetWriteOrder(order);
    first.Create();

    test::FileFaults faults;
    faults.LimitFileSize(platform::GetFileSize(column.db.GetDataVolume()->GetPath()));
    first.WriteTo(0, Bytes(4096, 3));
    column.Write(1, "");
    column.Write(2, Text(196));
    column.Write(3, Text(199));
    column.Write(3, Text(198));  // into the first page
    ASSERT_LT(column.file->GetLogicalPageCount(), pages);
    EXPECT_ERROR(KRN_Error::SystemDiskFull, KRN_MainCache->FlushAll());
    faults.Heal();
    first.DiscardCachedBlocks();
    column.ReopenWithoutUnwritten();
    EXPECT_THAT(column.Read(values.size()),
                testing::AnyOf(values, Values{"", Text(196), Text(198)}));
    EXPECT_EQ(column.Diagnose(), "");
  }
}

// A page removed from the middle takes the last page into its place, which changes the reference
// entries of both. Those are written before the pages, so a full disk that fails a file written
// with them can store them without the move: the next open finds entries that do not match the
// stored pages, and rebuilds them.
TEST(VarCharFile, APageMovedIntoAHoleLosesNothingWhenTheMoveIsNotStored) {
  Column column;
  Values values = Letters(500);
  column.Fill(values);
  KRN_MainCache->FlushAll();
  const std::vector<RecID> runs = column.GetRuns();
  ASSERT_GE(runs.size(), 3);
  const uint32_t hole = column.file->GetInventory().GetPhysicalPage(2);
  KRN_EmbededFile first(*column.db.GetDataVolume(), {2, KRN_FileKind::Data});
  first.SetWriteOrder(KRN_WriteOrder::StoreMaps);
  first.Create();

  test::FileFaults faults;
  faults.LimitFileSize(platform::GetFileSize(column.db.GetDataVolume()->GetPath()));
  first.WriteTo(0, Bytes(4096, 3));
  Values emptied = values;
  for (RecID record = 1; record < runs[2]; ++record) {
    column.Write(record, "");
    emptied[record - 1] = "";
  }
  ASSERT_EQ(column.file->GetLogicalPageCount(), runs.size() - 1);
  ASSERT_THAT(column.file->GetInventory().GetEntries(), testing::Contains(hole));  // filled
  EXPECT_ERROR(KRN_Error::SystemDiskFull, KRN_MainCache->FlushAll());
  faults.Heal();
  first.DiscardCachedBlocks();
  column.ReopenWithoutUnwritten();
  EXPECT_THAT(column.Read(values.size()), testing::AnyOf(values, emptied));
  EXPECT_EQ(column.Diagnose(), "");
}

// A page that takes the items of the page after it reaches the disk torn: its first bytes new, its
// count and offsets old, as a disk that fails a write in the middle of the page stores it. The
// write-back stops there, before the inventory that names the last page in the emptied page's
// place, and the reopened store holds the values of the last flush. Had the inventory been stored,
// the last records would read the emptied page's old items; had the entries been made anew from
// the torn page's old count, every record after it would read the item of another.
TEST(VarCharFile, APageTornInPlaceLeavesEveryRecordItsValue) {
  Column column;
  Values values = Letters(300);
  column.Fill(values);
  ASSERT_THAT(column.GetRuns(), ElementsAre(1, 4, 7, 10));
  const Values shrunk = {"dd-4", "ee-5", "ff-6", "g", "h"};
  for (RecID record = 4; record <= 8; ++record) {
    values[record - 1] = shrunk[record - 4];
    column.Write(record, values[record - 1]);
  }
  KRN_MainCache->FlushAll();
  ASSERT_THAT(column.GetRuns(), ElementsAre(1, 4, 7, 10));

  const std::string volume = column.db.GetDataVolume()->GetPath();
  const std::vector<uint8_t> stored = test::ReadFileBytes(volume);
  const std::string page = "dd-4ee-5ff-6";
  const auto second = std::search(stored.begin(), stored.end(), page.begin(), page.end());
  ASSERT_NE(second, stored.end());
  test::FileFaults faults;
  faults.MakeHoles(static_cast<uint64_t>(second - stored.begin()) + 512,
                   test::FileFaults::Holes::StoreUpToLimit);
  column.Write(9, "i");  // the third page joins the second, and the fourth takes its place
  ASSERT_EQ(column.file->GetLogicalPageCount(), 3);
  EXPECT_ERROR(KRN_Error::SystemDiskFull, KRN_MainCache->FlushAll());
  faults.Heal();
  column.ReopenWithoutUnwritten();
  EXPECT_TRUE(column.Read(values.size()) == values);
  EXPECT_EQ(column.Diagnose(), "");
}

// A page torn so that its count is lower than its entries say, with the entries in step: the
// recovery keeps them, the record that the page lacks reads with a code, and the diagnosis reports
// it. Entries made anew from that count would give every later record the item of another.
TEST(VarCharFile, APageTornToALowerCountKeepsTheEntries) {
  Column column;
  Values values = Letters(300);
  column.Fill(values);
  KRN_MainCache->FlushAll();
  ASSERT_THAT(column.GetRuns(), ElementsAre(1, 4, 7, 10));
  const uint32_t second = column.file->GetInventory().GetPhysicalPage(2);
  const uint32_t size = column.file->GetPageSize();
  column.file->WriteNumber<uint16_t>(column.file->GetPageOffset(second) + size - 2, 2);
  column.file->GetVolume().NoteFailure();
  column.Reopen();
  EXPECT_THAT(column.GetRuns(), ElementsAre(1, 4, 7, 10));
  for (RecID record = 1; record <= values.size(); ++record) {
    if (record == 6) {
      EXPECT_ERROR(KRN_Error::CorruptedVarChar, column.file->BorrowValue(record));
    } else {
      EXPECT_EQ(AsText(column.file->BorrowValue(record)), values[record - 1]) << record;
    }
  }
  std::string report;
  EXPECT_FALSE(column.file->Diagnose(report, true, [](RecID) { return true; }));
}

// A split of which only one half reached the disk leaves sound pages that hold fewer items than the
// table has records. With entries out of step beside it, entries made anew from those pages would
// give every record after the split the item of another: the recovery keeps the entries, and each
// record reads its own value or gives a code.
TEST(VarCharFile, ARebuildThatCountsOtherThanTheTableIsRefused) {
  Column column;
  const Values values = Letters(300);
  column.tableRecords = static_cast<uint32_t>(values.size());
  column.Fill(values);
  KRN_MainCache->FlushAll();
  ASSERT_THAT(column.GetRuns(), ElementsAre(1, 4, 7, 10));
  const uint32_t second = column.file->GetInventory().GetPhysicalPage(2);
  const uint32_t third = column.file->GetInventory().GetPhysicalPage(3);
  const uint32_t size = column.file->GetPageSize();
  column.file->WriteNumber<uint16_t>(column.file->GetPageOffset(second) + size - 2, 2);
  column.references->WriteNumber<RecID>(4 * (third - 1), 99);
  column.file->GetVolume().NoteFailure();
  column.Reopen();
  EXPECT_THAT(column.GetRuns(), ElementsAre(1, 4, 99, 10));
  for (RecID record = 1; record <= values.size(); ++record) {
    std::string value;
    if (test::ErrorOf([&] { value = AsText(column.file->BorrowValue(record)); }) ==
        KRN_Error::None) {
      EXPECT_EQ(value, values[record - 1]) << record;
    }
  }
}

TEST(VarCharFile, ConvertsOldPagesOnce) {
  for (const KRN_ByteOrder order : test::kBothByteOrders) {
    Column column(order);
    const Values values{"", "", "hello", "!"};
    column.Fill(values);
    column.Reopen();
    const std::vector<uint8_t> current = test::ReadWholeFile(*column.file);
    for (uint64_t at = 3072; const uint32_t word : {4, 0, 0, 0, 5, 6}) {
      column.file->WriteNumber<uint32_t>(at -= 4, word);
    }

    for (int round = 0; round < 2; ++round) {
      column.file->ConvertOldPages();
      column.Reopen();
      EXPECT_EQ(test::ReadWholeFile(*column.file), current);
    }
    column.file->WriteNumber<uint32_t>(3068, 0x7000'7000);
    EXPECT_ERROR(KRN_Error::CorruptedVarChar, column.file->ConvertOldPages());
  }
}

TEST(VarCharFile, AHeaderThatMakesNoSenseLeavesItClosed) {
  const std::function<void(KRN_VarCharFile&)> kDamages[] = {
      [](auto& f) { f.template WriteNumber<uint32_t>(4, 0); },
      [](auto& f) { f.template WriteNumber<uint32_t>(4, 1000); },
      [](auto& f) { f.SetLength(200000), f.template WriteNumber<uint32_t>(4, 66560); },
      [](auto& f) { f.template WriteNumber<uint16_t>(0, 0); },
      [](auto& f) { f.template WriteNumber<uint16_t>(0, 3); },
      [](auto& f) { f.SetLength(6); },
  };
  for (const auto& damage : kDamages) {
    Column column;
    column.Write(1, "x");
    damage(*column.file);
    EXPECT_ERROR(KRN_Error::CorruptedVarChar, column.Reopen()) << &damage - kDamages;
    EXPECT_FALSE(column.file->IsOpen());
  }

  // So does a missing key, which can still be given.
  Column column(KRN_ByteOrder::Native, 504, "key");
  column.Write(1, "x");
  column.file->Close();
  column.file->SetEncryption(nullptr, nullptr);
  EXPECT_ERROR(KRN_Error::CorruptedVarChar, column.file->Open());
  const test::Ciphers ciphers("key");
  column.file->SetEncryption(ciphers.encryption, ciphers.decryption);
  column.file->Open();
  EXPECT_THAT(column.Read(1), ElementsAre("x"));
}

// Pages that no entry names, after those that are named, are pages whose entries were never stored,
// as a full disk can leave them: they go at the recovery of the open.
TEST(VarCharFile, PagesThatNoEntryNamesGo) {
  Column column;
  column.Write(1, "x");
  const uint64_t length = column.file->GetLength();
  column.file->SetLength(1024 * 259);  // more than its inventory page can name
  column.file->GetVolume().NoteFailure();
  column.Reopen();
  EXPECT_THAT(column.Read(1), ElementsAre("x"));
  EXPECT_EQ(column.file->GetLength(), length);
}

TEST(VarCharFile, DamagedPagesAreRefusedAndReported) {
  const struct {
    uint64_t position;
    uint16_t word;
    KRN_Error error;
    std::string lines;
  } kCases[] = {
      {3070, 511, KRN_Error::CorruptedVarChar,
       "(!) ItemCount =511 is bigger of max possible value =510\n"},
      {3066, 2000, KRN_Error::CorruptedVarChar,
       "(!) Offset of record 2 is wrong. It is = 2000 but can be maximum = 1016\n"
       "Next offset must be >=, but it is less. For RecID = 2\n"},
      {3064, 1017, KRN_Error::CorruptedVarChar,
       "(!) Offset of record 2 is wrong. It is = 1017 but can be maximum = 1016\n"},
      {1024, 9, KRN_Error::InvPageVarChar, "(!) Error of inventory page of VarChar field\n"},
  };
  for (const auto& c : kCases) {
    Column column;
    column.Fill({"ab", "cd"});
    column.file->WriteNumber<uint16_t>(c.position, c.word);
    column.Reopen();
    EXPECT_ERROR(c.error, column.Read(2)) << c.lines;
    EXPECT_ERROR(c.error, column.Write(1, "longer")) << c.lines;
    EXPECT_EQ(column.Diagnose(), "...........Page 1\n" + c.lines);
  }
}

// A search over all items checks each page once while its bytes stay as they are in the cache, and
// again whenever a write changes them.
TEST(VarCharFile, ASearchChecksAPageAgainAfterItsBytesChange) {
  Column column;
  column.Fill({"ab", "cd"});
  const auto countHits = [&] {
    int hits = 0;
    column.file->FindInItems(
        1,
        [](ByteSpan bytes, size_t from) {
          const auto hit = std::find(bytes.begin() + from, bytes.end(), 'c');
          return hit == bytes.end() ? SIZE_MAX : static_cast<size_t>(hit - bytes.begin());
        },
        [&](RecID, ByteSpan, size_t) { ++hits; });
    return hits;
  };
  constexpr uint64_t kSecondOffset = 3066;
  const auto offset = column.file->ReadNumber<uint16_t>(kSecondOffset);
  EXPECT_EQ(countHits(), 1);
  column.file->WriteNumber<uint16_t>(kSecondOffset, 2000);
  EXPECT_ERROR(KRN_Error::CorruptedVarChar, countHits());
  column.file->WriteNumber<uint16_t>(kSecondOffset, offset);
  EXPECT_EQ(countHits(), 1);
  column.file->WriteNumber<uint16_t>(kSecondOffset, 1017);
  EXPECT_ERROR(KRN_Error::CorruptedVarChar, countHits());
}

// A search over all items at once finds, by words and by each of the machine's lanes, the first hit
// of each item that a search of the item alone finds: literals of 1, 2, 3 and many bytes, exactly
// and with the case of letters folded, in items of every length, so that hits straddle the lanes'
// steps, lie at the end of a page's bytes and run on from one item into the next, which counts for
// neither.
TEST(VarCharFile, ASearchOverAllItemsFindsWhatEachItemHolds) {
  Column column;
  std::mt19937 random(5);
  const auto pick = [&](size_t length) { return test::RandomText(random, length, "abcAB "); };
  Values values;
  for (int i = 0; i < 3000; ++i) values.push_back(pick(random() % 5 == 0 ? 0 : random() % 70));
  column.Fill(values);

  RGX_TranslateTable folding{};
  for (size_t byte = 0; byte < folding.size(); ++byte) {
    folding[byte] = static_cast<uint8_t>(byte >= 'A' && byte <= 'Z' ? byte + 'a' - 'A' : byte);
  }
  const auto fold = [&](std::string text) {
    for (char& c : text) c = static_cast<char>(folding[static_cast<uint8_t>(c)]);
    return text;
  };
  using Hits = std::vector<std::pair<RecID, size_t>>;
  for (const size_t length : {1, 2, 3, 5, 40}) {
    for (int round = 0; round < 6; ++round) {
      // Half of them taken from an item, so that the longest are found too.
      std::string literal = pick(length);
      for (const std::string& value : values) {
        if (round % 2 == 1 && value.size() >= length && random() % 100 == 0) {
          literal = value.substr(random() % (value.size() - length + 1), length);
        }
      }
      for (const RGX_TranslateTable* translate : {static_cast<RGX_TranslateTable*>(nullptr),
                                                  static_cast<RGX_TranslateTable*>(&folding)}) {
        Hits expected;
        for (RecID record = 1; const std::string& value : values) {
          const size_t place = translate ? fold(value).find(fold(literal)) : value.find(literal);
          if (place != std::string::npos) expected.emplace_back(record, place);
          ++record;
        }
        for (const RGX_Lanes lanes : {RGX_Lanes::Words, RGX_Lanes::Sse2, RGX_Lanes::Avx2}) {
          const RGX_LiteralFinder finder(AsBytes(literal), translate, lanes);
          Hits found;
          column.file->FindInItems(
              static_cast<uint32_t>(length),
              [&](ByteSpan bytes, size_t from) { return finder.Find(bytes, from); },
              [&](RecID record, ByteSpan item, size_t place) {
                EXPECT_EQ(AsText(item), values.at(record - 1));
                found.emplace_back(record, place);
              });
          ASSERT_EQ(found, expected) << "'" << literal << "' lanes " << static_cast<int>(lanes)
                                     << (translate ? " folded" : "");
        }
      }
    }
  }
}

TEST(VarCharFile, TheDiagnosisChecksReferencesAndDeletedRecords) {
  const std::string badReferences = "(!) RefFile is not correct. Must be rebuilt.\n";
  Column column;
  column.Fill({Text(500), Text(500), Text(500)});
  column.references->WriteNumber<RecID>(8, 7);
  EXPECT_EQ(column.Diagnose(), badReferences);
  EXPECT_EQ(column.Diagnose(7),
            "...........Page 2\n(!) FirstRecID is not correct Must be 3 but it is 7\n"
            "(!) Length of deleted 7 record is NOT zero\n" +
                badReferences);

  column.references->SetLength(8);
  EXPECT_THAT(column.Diagnose(), testing::EndsWith(badReferences));
  EXPECT_ERROR(KRN_Error::EndOfFile, column.Read(3));
}

// A page's first record that is out of step with the page before it gives an error before the
// file changes, in place of a count that removes or adds thousands of items.
TEST(VarCharFile, AFirstRecordOutOfStepIsRefusedBeforeAChange) {
  const struct {
    const char* what;
    size_t page;  // logical, from 0
    RecID first;
  } kCases[] = {
      {"huge", 1, 0xFFFF'FFF0},
      {"before the previous page", 1, 1},
      {"zero", 1, 0},
      {"beyond the previous page's items", 1, 9},
      {"of the first page", 0, 2},
  };
  for (const auto& c : kCases) {
    Column column;
    column.Fill({Text(500), Text(500), Text(500)});
    ASSERT_THAT(column.GetRuns(), ElementsAre(1, 3));
    const uint32_t physical = column.file->GetInventory().GetEntries()[c.page];
    column.references->WriteNumber<RecID>(4 * (physical - 1), c.first);
    column.Reopen();
    const Bytes pages = test::ReadWholeFile(*column.file);
    const Bytes references = test::ReadWholeFile(*column.references);
    EXPECT_ERROR(KRN_Error::CorruptedVarChar, column.file->SetRecordCount(5)) << c.what;
    EXPECT_ERROR(KRN_Error::CorruptedVarChar, column.file->SetRecordCount(1)) << c.what;
    EXPECT_ERROR(KRN_Error::CorruptedVarChar, column.Read(3)) << c.what;
    KRN_MainCache->FlushAll();
    EXPECT_TRUE(test::ReadWholeFile(*column.file) == pages) << c.what;
    EXPECT_TRUE(test::ReadWholeFile(*column.references) == references) << c.what;
    EXPECT_THAT(column.Diagnose(),
                testing::EndsWith("(!) RefFile is not correct. Must be rebuilt.\n"))
        << c.what;
  }
}

TEST(VarCharFile, AWriteBackOfAForeignPageInUseStoresItForeign) {
  Column column(KRN_ByteOrder::Foreign);
  column.Fill({"ab", "cde"});
  const auto storedCount = [&] {
    std::vector<uint8_t> bytes(2);
    EXPECT_EQ(column.file->ReadAt(bytes, 3072 - 2), 2U);
    return bytes;
  };
  // The page stays current and pinned, in native order, while the cache writes it back.
  EXPECT_EQ(AsText(column.file->BorrowValue(2)), "cde");
  KRN_MainCache->FlushAll();
  EXPECT_EQ(storedCount(), (std::vector<uint8_t>{0, 2}));
  EXPECT_EQ(AsText(column.file->BorrowValue(2)), "cde");
  column.Write(3, "fg");
  KRN_MainCache->FlushAll();
  EXPECT_EQ(storedCount(), (std::vector<uint8_t>{0, 3}));
  column.Reopen();
  EXPECT_THAT(column.Read(3), ElementsAre("ab", "cde", "fg"));
}

TEST(VarCharFile, AFailedDefragmentationKeepsValuesReferencesAndTheOpenDepth) {
  for (uint64_t write = 1;; ++write) {
    Column column(KRN_ByteOrder::Foreign, 504, "k");
    Values model(900);
    std::mt19937 random(3);
    column.file->SetRecordCount(900);
    for (int i = 0; i < 2000; ++i) {
      const size_t at = random() % 900;
      model[at] = Text(random() % 300, 'a' + i % 26);
      column.Write(at + 1, model[at]);
    }
    column.file->Open();  // the field holds it open too
    KRN_MainCache->FlushAll();
    test::FileFaults faults;
    faults.FailOnce(platform::FileOperation::Write, write);
    const KRN_Error error = test::ErrorOf([&] { column.file->Defragment(); });
    faults.Heal();
    ASSERT_EQ(column.file->GetOpenCount(), 2) << write;
    ASSERT_TRUE(column.Read(900) == model) << write;
    ASSERT_EQ(column.Diagnose(), "") << write;
    column.file->Close();
    column.Reopen();
    ASSERT_TRUE(column.Read(900) == model) << write;
    ASSERT_EQ(column.Diagnose(), "") << write;
    if (faults.GetFailureCount() == 0) break;
    EXPECT_EQ(error, KRN_Error::SystemDiskFull);
  }
}

// Whatever the damage, the file fails with its errors and takes no harm of its own.
TEST(VarCharFile, RandomDamageGivesErrorsAndNoCrash) {
  test::TestVolume volume;
  KRN_EmbededFile references(*volume, kID.WithKind(KRN_FileKind::VarCharReference));
  references.Create();
  Bytes sound;
  Bytes soundRefs;
  std::mt19937 r(5);
  {
    KRN_VarCharFile file(*volume, kID, 504);
    file.SetReferenceFile(references);
    file.Create();
    file.Open();
    references.Open();
    for (RecID rec = 1; rec <= 300; ++rec) file.WriteValue(rec, Bytes(r() % 300, 'a'));
    file.Flush();
    references.Flush();
    sound = test::ReadWholeFile(file);
    soundRefs = test::ReadWholeFile(references);
    file.Close();
    references.Close();
  }
  for (int round = 0; round < 1000; ++round) {
    Bytes bytes = sound;
    Bytes refs = soundRefs;
    for (int i = 0; i < 1 + int(r() % 3); ++i) {
      switch (r() % 4) {
        case 0:
          bytes[r() % 8] = static_cast<uint8_t>(r());
          break;
        case 1:
          bytes[1024 + r() % 64] = static_cast<uint8_t>(r());
          break;
        case 2: {
          const size_t page = 1 + r() % ((bytes.size() - 1024) / 1024);
          bytes[1024 + page * 1024 - 1 - r() % 40] = r() % 2 ? 0xFF : static_cast<uint8_t>(r());
          break;
        }
        default:
          refs[r() % refs.size()] = static_cast<uint8_t>(r());
      }
    }
    if (r() % 10 == 0) bytes.resize(1024 + r() % (bytes.size() - 1024));
    {
      KRN_EmbededFile raw(*volume, kID);
      raw.Open();
      raw.SetLength(0);
      raw.WriteTo(0, bytes);
      raw.Flush();
      raw.Close();
      references.Open();
      references.SetLength(0);
      references.WriteTo(0, refs);
      references.Flush();
      references.Close();
    }
    KRN_VarCharFile file(*volume, kID, 504);
    file.SetReferenceFile(references);
    references.Open();
    try {
      file.Open();
    } catch (const xKRN_Exception&) {
      references.Close();
      continue;
    }
    std::string report;
    try {
      file.Diagnose(report, true, [](RecID) { return true; });
    } catch (const xKRN_Exception&) {
    }
    for (RecID rec = 0; rec <= 310; rec += 1 + r() % 5) {
      try {
        file.BorrowValue(rec);
        if (r() % 4 == 0) file.WriteValue(rec, Bytes(r() % 504, 'b'));
        if (r() % 40 == 0) file.SetRecordCount(r() % 400);
      } catch (const xKRN_Exception&) {
      }
    }
    try {
      file.ConvertOldPages();
      file.Defragment();
    } catch (const xKRN_Exception&) {
    }
    try {
      file.Close();
    } catch (const xKRN_Exception&) {
    }
    references.Close();
  }
}

}  // namespace
}  // namespace korrindel
