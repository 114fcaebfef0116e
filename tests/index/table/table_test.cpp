#include "index/table/table.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "fields/blob/blob_file.h"
#include "fields/numeric/pointer_fields.h"
#include "fields/text/text_field.h"
#include "fields/text/varchar_field.h"
#include "kernel/database/database_file.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/hex.h"
#include "kernel/volume/data_file.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using namespace test;
using testing::ElementsAre;

// A Long field whose reads and writes fail on demand.
class FaultyField : public BF_LONG {
 public:
  FaultyField() : BF_LONG("faulty") {}
  bool failing = false;

 private:
  void ReadValue(RecID record) override {
    if (failing) throw xKRN_Exception(KRN_Error::SystemFailure);
    BF_LONG::ReadValue(record);
  }
  void WriteValue(RecID record) override {
    if (failing) throw xKRN_Exception(KRN_Error::SystemDiskFull);
    BF_LONG::WriteValue(record);
  }
  void WriteValues(RecID first, ByteSpan values) override {
    if (failing) throw xKRN_Exception(KRN_Error::SystemDiskFull);
    BF_LONG::WriteValues(first, values);
  }
};

// Records 1 to 5, each holding ten times its number.
class Table : public testing::Test {
 protected:
  Table() {
    for (int32_t value = 10; value <= 50; value += 10) {
      mField.SetValue(value);
      mTable->AddRecord();
    }
  }

  void Delete(RecID record) {
    ASSERT_TRUE(mTable->GoToRecord(record));
    mTable->DeleteRecord();
  }
  std::string DataFile() { return KRN_HexDump(ReadWholeFile(mTable->GetDataFile())); }
  uint64_t ColumnLength() { return mField.GetDescription().valueFile->GetLength(); }

  TestTable mTable{{.order = KRN_ByteOrder::Foreign}};
  BF_LONG& mField = mTable.Add<BF_LONG>("n");
};

TEST_F(Table, ReusesTheLowestFreeNumberAndTrimsItsTail) {
  Delete(4);
  Delete(2);
  EXPECT_EQ(mField.GetValue(), 30);
  EXPECT_EQ(DataFile(), "00 00 00 03 00 00 00 05 15");

  Delete(5);
  EXPECT_EQ(mTable->GetCurrentRecord(), 3U);
  EXPECT_EQ(DataFile(), "00 00 00 02 00 00 00 03 05");
  EXPECT_EQ(ColumnLength(), 12U);

  for (const RecID expected : {2, 4, 5, 6, 7, 8}) EXPECT_EQ(mTable->AddRecord(), expected);
  EXPECT_EQ(DataFile(), "00 00 00 08 00 00 00 08 FF 00");

  while (mTable->GetCurrentRecord() != kNoRecord) mTable->DeleteRecord();
  EXPECT_EQ(ColumnLength(), 0U);
  // The bitmap keeps its bytes, cleared, until it is stored so, and only then is cut.
  EXPECT_EQ(DataFile(), "00 00 00 00 00 00 00 00 00 00");
  mTable->Flush();
  EXPECT_EQ(DataFile(), "00 00 00 00 00 00 00 00");
}

// Makes the change to a flushed table with the disk full. With `isDiskFull` the flush that follows
// stops at a file written before the table; without, only `store` is written back, as a failure
// may leave it. What the failure leaves is then dropped, as a close drops it, and the database
// opened again.
void ChangeOnAFullDisk(TestTable& table, KRN_File& store, const std::function<void()>& change,
                       bool isDiskFull) {
  KRN_DataFile& volume = *table.GetDataBase().GetDataVolume();
  KRN_EmbededFile first(volume, {9, KRN_FileKind::Data});
  first.SetWriteOrder(KRN_WriteOrder::References);
  first.Create();
  table.GetDataBase().Flush();

  FileFaults faults;
  faults.LimitFileSize(platform::GetFileSize(volume.GetPath()));
  change();
  if (isDiskFull) {
    first.WriteTo(0, std::vector<uint8_t>(4096, 3));
    EXPECT_ERROR(KRN_Error::SystemDiskFull, table.GetDataBase().Flush());
  } else {
    store.Flush();
    volume.NoteFailure();
  }
  volume.DiscardEmbeddedBlocks();
  faults.Heal();
  table.Reopen();
}

void DeleteOnAFullDisk(TestTable& table, KRN_File& store, RecID record, bool isDiskFull) {
  ChangeOnAFullDisk(
      table, store,
      [&] {
        ASSERT_TRUE(table->GoToRecord(record));
        table->DeleteRecord();
      },
      isDiskFull);
}

// Deleting the last record cuts the files, while the stored table counts the record until it is
// written back. A value file that is written before it must keep the record's value as long.
TEST(TableOnAFullDisk, ADeletedLastRecordKeepsItsStoredValueUntilTheTableIsStored) {
  for (const bool isDiskFull : {false, true}) {
    SCOPED_TRACE(isDiskFull);
    TestTable table;
    auto& field = table.Add<BF_LONG>("n");
    for (int32_t value = 10; value <= 30; value += 10) {
      field.SetValue(value);
      table->AddRecord();
    }
    DeleteOnAFullDisk(table, *field.GetDescription().valueFile, 3, isDiskFull);
    ASSERT_TRUE(table->GoToRecord(3));
    EXPECT_EQ(table.Get<BF_LONG>("n").GetValue(), 30);
    EXPECT_EQ(table.Diagnose(), "");
  }
}

// A cut at once would leave the disk with a record whose deletion is not stored, and without its
// values: debug builds refuse it until the table is stored.
TEST_F(Table, FilesAreCutAtOnceOnlyPastRecordsWhoseDeletionIsStored) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is made in debug builds";
#else
  Delete(5);
  EXPECT_DEATH(mField.ResizeFilesNow(4), "KeepsDeletions");
  EXPECT_DEATH(mField.ResizeFilesNow(2), "KeepsDeletions");
  mTable->Flush();
  mField.ResizeFilesNow(4);
  EXPECT_EQ(ColumnLength(), 16U);
#endif
}

TEST_F(Table, AMoveThatFindsNothingStays) {
  auto& id = mTable.Add<F_ID>("RecID");
  Delete(4);
  EXPECT_FALSE(mTable->NextRecord());
  EXPECT_FALSE(mTable->GoToRecord(4));
  EXPECT_FALSE(mTable->GoToRecord(1000));
  EXPECT_EQ(id.GetValue(), 5U);
  EXPECT_TRUE(mTable->PrevRecord());
  EXPECT_EQ(mField.GetValue(), 30);

  EXPECT_FALSE(mTable->GoToRecord(kNoRecord));
  EXPECT_FALSE(mTable->NextRecord());
  mField.SetValue(1);
  mTable->UpdateRecord(/*check=*/false);
  mTable->DeleteRecord(/*force=*/true);
  EXPECT_THAT(RecordsOf(*mTable->GetAllRecords()), ElementsAre(1, 2, 3, 5));
  EXPECT_EQ(mTable.Diagnose(), "");
}

TEST_F(Table, AnInconsistentHeaderRefusesAnAdd) {
  for (const KRN_TableHeader header : {KRN_TableHeader{6, 5}, KRN_TableHeader{4, 5}}) {
    mTable->GetDataFile().GetHeader() = header;
    EXPECT_ERROR(KRN_Error::TableIsCorrupted, mTable->AddRecord());
  }
  EXPECT_EQ(ColumnLength(), 20U);
}

TEST_F(Table, AFailedAddChangesNothingAndCanBeRepeated) {
  auto& text = mTable.Add<BF_VarChar>("text", 50, KRN_FieldFlags::Nullable);
  auto& faulty = mTable.Add<FaultyField>();
  Delete(2);
  for (const RecID next : {2, 6}) {
    mTable->GoToRecord(3);
    const std::string before = DataFile();
    text.SetCString("kept");
    faulty.failing = true;
    EXPECT_ERROR(KRN_Error::SystemDiskFull, mTable->AddRecord());
    EXPECT_EQ(DataFile(), before);
    EXPECT_EQ(mTable->GetCurrentRecord(), 3U);
    EXPECT_EQ(text.GetCurrentRecord(), 3U);
    EXPECT_TRUE(text.GetChangedFlag());
    EXPECT_EQ(mTable.Diagnose(), "");

    faulty.failing = false;
    EXPECT_EQ(mTable->AddRecord(), next);
    mTable->GoToRecord(next);
    EXPECT_EQ(text.GetText(), "kept");
  }
}

TEST_F(Table, AppendedRecordsFollowTheHighestAndAFailedAppendChangesNothing) {
  Delete(2);
  mTable->AppendRecords(3, [&](uint32_t i) { mField.SetValue(100 + static_cast<int32_t>(i)); });
  EXPECT_EQ(DataFile(), "00 00 00 07 00 00 00 08 FD 00");
  EXPECT_THAT(RecordsOf(*mTable->GetAllRecords()), ElementsAre(1, 3, 4, 5, 6, 7, 8));
  for (const RecID record : {6, 7, 8}) {
    ASSERT_TRUE(mTable->GoToRecord(record));
    EXPECT_EQ(mField.GetValue(), static_cast<int32_t>(94 + record));
  }

  auto& faulty = mTable.Add<FaultyField>();
  mTable->GoToRecord(3);
  const std::string before = DataFile();
  const uint64_t length = ColumnLength();
  EXPECT_ERROR(KRN_Error::SystemDiskFull, mTable->AppendRecords(3, [&](uint32_t i) {
    mField.SetValue(1);
    faulty.failing = i == 2;
  }));
  EXPECT_EQ(DataFile(), before);
  EXPECT_EQ(ColumnLength(), length);
  EXPECT_EQ(mTable->GetCurrentRecord(), 3U);
  EXPECT_EQ(mTable.Diagnose(), "");
  faulty.failing = false;
  EXPECT_EQ(mTable->AddRecord(), 2U);
}

// Records appended a column at a time are stored byte for byte as those appended one by one, in a
// volume of the other byte order, for numbers of every width, NULLs and runs that start within a
// byte of the bitmaps and cross their words.
TEST(AppendedColumns, AreStoredAsRecordsAppendedOneByOne) {
  struct Columns {
    TestTable table{{.order = KRN_ByteOrder::Foreign}};
    BF_LONG& nullable = table.Add<BF_LONG>("n", KRN_FieldFlags::Nullable);
    BF_LLong& wide = table.Add<BF_LLong>("w");
    BF_Medium& medium = table.Add<BF_Medium>("m", KRN_FieldFlags::Nullable);
    F_ID& id = table.Add<F_ID>("id");

    std::vector<std::vector<uint8_t>> Files() {
      std::vector<std::vector<uint8_t>> files{ReadWholeFile(table->GetDataFile())};
      for (KRN_BaseField* field :
           std::initializer_list<KRN_BaseField*>{&nullable, &wide, &medium}) {
        files.push_back(ReadWholeFile(*field->GetDescription().valueFile));
        if (field->GetDescription().nullMap) {
          files.push_back(ReadWholeFile(*field->GetDescription().nullMap));
        }
      }
      return files;
    }
  };
  const auto isNull = [](uint32_t i) { return i % 7 == 3 || (i >= 60 && i < 70); };
  const auto valueOf = [](uint32_t i) { return int64_t{-3} * i * 1'000'003; };

  for (const uint32_t before : {0, 5, 13}) {
    for (const uint32_t count : {1, 3, 64, 70, 200}) {
      SCOPED_TRACE(testing::Message() << before << " + " << count);
      Columns byRecords;
      Columns byColumns;
      for (Columns* columns : {&byRecords, &byColumns}) {
        for (uint32_t i = 0; i < before; ++i) {
          columns->nullable.SetValue(1);
          columns->table->AddRecord();
        }
      }
      byRecords.table->AppendRecords(count, [&](uint32_t i) {
        byRecords.table->BlankAllFields();
        if (isNull(i)) return;
        byRecords.nullable.SetValue(static_cast<int32_t>(valueOf(i)));
        byRecords.wide.SetValue(valueOf(i));
        byRecords.medium.SetValue(static_cast<int32_t>(valueOf(i)));
      });

      byColumns.table->AppendColumns(count, [&](KRN_BaseField& field, RecID first) {
        EXPECT_EQ(first, before + 1);
        const uint32_t size = field.GetValueSize();
        std::vector<uint8_t> values(size_t{count} * size);
        std::vector<uint64_t> nulls((count + 63) / 64);
        for (uint32_t i = 0; i < count; ++i) {
          if (isNull(i)) {
            nulls[i / 64] |= uint64_t{1} << i % 64;
          } else if (&field != &byColumns.id) {
            const int64_t value = valueOf(i);
            std::copy_n(reinterpret_cast<const uint8_t*>(&value), size, &values[size_t{i} * size]);
          }
        }
        field.WriteRecords(first, values, nulls);
      });
      EXPECT_EQ(byColumns.Files(), byRecords.Files());
      EXPECT_EQ(byColumns.table->GetRecordCount(), before + count);
      EXPECT_EQ(byColumns.table->GetCurrentRecord(), kNoRecord);
      for (const RecID record : {before + 1, before + count / 2 + 1, before + count}) {
        ASSERT_TRUE(byColumns.table->GoToRecord(record));
        EXPECT_EQ(byColumns.id.GetValue(), record);
        const uint32_t i = record - before - 1;
        EXPECT_EQ(byColumns.nullable.IsNull(), isNull(i));
        EXPECT_EQ(byColumns.wide.GetValue(), isNull(i) ? 0 : valueOf(i));
      }
      EXPECT_EQ(byColumns.table.Diagnose(), "");
    }
  }
}

TEST_F(Table, AFailedAppendOfColumnsChangesNothing) {
  auto& faulty = mTable.Add<FaultyField>();
  mTable->GoToRecord(3);
  const std::string before = DataFile();
  const uint64_t length = ColumnLength();
  faulty.failing = true;
  EXPECT_ERROR(KRN_Error::SystemDiskFull,
               mTable->AppendColumns(100, [&](KRN_BaseField& field, RecID first) {
                 field.WriteRecords(first, std::vector<uint8_t>(400), {});
               }));
  EXPECT_EQ(DataFile(), before);
  EXPECT_EQ(ColumnLength(), length);
  EXPECT_EQ(mTable.Diagnose(), "");
  faulty.failing = false;
  EXPECT_EQ(mTable->AddRecord(), 6U);
}

// The bitmap of records 1 to 5 has room for 8.
TEST_F(Table, AHeaderThatClaimsMoreRecordsThanTheBitmapHoldsIsBoundByIt) {
  mTable->GetDataFile().GetHeader() = {5, 4000000000};
  mTable->GetDataFile().WriteHeader();
  mTable->Reopen();
  EXPECT_EQ(mTable->GetHighestRecord(), 8U);
  EXPECT_EQ(mTable->MakeEmptySet()->GetBitCount(), 8U);
  EXPECT_EQ(mTable->AddRecord(), 6U);
  EXPECT_THAT(mTable.Diagnose(), testing::HasSubstr("Table has 8 physical records"));
}

// The count in the header goes by the bitmap, which every set and every add trust; the diagnosis
// reports what the header said.
TEST_F(Table, ADamagedRecordCountIsCountedAgainFromTheBitmapAndReported) {
  Delete(2);
  const struct {
    KRN_TableHeader header;
    std::string lines;
  } kCases[] = {
      {{0xFFFFFFF0, 5}, "(!) Table says it has 4294967280 records but its bitmap has 4\n"},
      {{0, 5}, "(!) Table says it has 0 records but its bitmap has 4\n"},
      {{5, 5}, "(!) Table says it has 5 records but its bitmap has 4\n"},
      {{4, 4000000000},
       "(!) Table says its highest record is 4000000000 but its bitmap ends at 8\n"},
      {{4, 5}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lines);
    mTable->GetDataFile().GetHeader() = c.header;
    mTable->GetDataFile().WriteHeader();
    mTable->Reopen();
    EXPECT_EQ(mTable->GetRecordCount(), 4U);
    EXPECT_EQ(mTable->GetAllRecords()->CountBits(), 4U);
    std::string lines;
    EXPECT_EQ(mTable->DiagnoseHeader(lines), c.lines.empty());
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(mTable->GetDataFile().ReadNumber<uint32_t>(0), c.header.recordCount);
  }
  EXPECT_EQ(mTable->AddRecord(), 2U);
  EXPECT_EQ(mTable->GetRecordCount(), 5U);
  mTable->Reopen();
  std::string lines;
  EXPECT_TRUE(mTable->DiagnoseHeader(lines));
}

// Where no record below the highest is deleted, every number up to it is a record, which the
// searches' checks take without reading a bit. What says so is the count of the bits, made again at
// each open: a header that claims no gap, over a bitmap that has one, changes nothing.
TEST_F(Table, AllRecordsUpToTheHighestExistOnlyWhereNoneIsDeleted) {
  using Records = std::vector<RecID>;
  const auto expect = [this](const std::vector<std::pair<Records, bool>>& cases) {
    for (const auto& [records, all] : cases) {
      EXPECT_EQ(mTable->AllRecordsExist(records), all) << testing::PrintToString(records);
      if (records.size() == 1) {
        EXPECT_EQ(mTable->RecordExists(records[0]), all) << records[0];
      }
    }
  };
  expect({{{}, true},
          {{5, 1, 3}, true},
          {{1}, true},
          {{5}, true},
          {{0}, false},
          {{6}, false},
          {{1, 6}, false},
          {{4, 0}, false}});

  mTable->GetDataFile().SetBit(2, false);  // and the header still says 5 of 5
  EXPECT_FALSE(mTable->RecordExists(2));
  mTable->Reopen();
  expect({{{1, 3, 5}, true}, {{2}, false}, {{5, 2}, false}, {{6}, false}});

  Delete(5);
  EXPECT_EQ(mTable->AddRecord(), 2U);
  expect({{{1, 2, 3, 4}, true}, {{5}, false}, {{2}, true}, {{4}, true}});
  mTable->Reopen();
  Delete(3);
  expect({{{3}, false}, {{1, 2, 4}, true}});
}

// A damaged header may claim records that no column holds, and the failure must not grow them.
TEST_F(Table, AFailedAddBelowTheHighestRecordLeavesTheColumnsTheirLength) {
  auto& faulty = mTable.Add<FaultyField>();
  Delete(2);
  mTable->GetDataFile().GetHeader() = {4, 8};
  faulty.failing = true;
  EXPECT_ERROR(KRN_Error::SystemDiskFull, mTable->AddRecord());
  EXPECT_EQ(ColumnLength(), 20U);
}

TEST_F(Table, AnUnreadableValueIsReportedAndDoesNotHoldUpTheOthers) {
  auto& faulty = mTable.Add<FaultyField>();
  auto& id = mTable.Add<F_ID>("RecID");
  faulty.failing = true;
  EXPECT_ERROR(KRN_Error::SystemFailure, mTable->FirstRecord());
  EXPECT_EQ(id.GetValue(), 1U);

  KRN_Error error = KRN_Error::None;
  EXPECT_TRUE(mTable->NextRecord(&error));
  EXPECT_EQ(error, KRN_Error::SystemFailure);
  EXPECT_EQ(mField.GetValue(), 20);

  faulty.DeleteFiles();
  mTable->Reopen();
  EXPECT_EQ(mTable->GetRecordCount(), 5U);
}

TEST_F(Table, ARecordThatAnotherThreadHasLockedIsSkipped) {
  mTable->UnlockRecord(2);  // no lock was ever taken
  std::thread([&] { EXPECT_TRUE(mTable->LockRecord(2)); }).join();
  EXPECT_FALSE(mTable->LockRecord(2));
  EXPECT_ERROR(KRN_Error::AssertionFail, mTable->UnlockRecord(2));

  Delete(2);
  mField.SetValue(-1);
  mTable->UpdateRecord();
  ASSERT_TRUE(mTable->GoToRecord(2));
  EXPECT_EQ(mField.GetValue(), 20);

  mTable->DeleteRecord(/*force=*/true);
  EXPECT_EQ(mTable->GetRecordLockOwner(mTable->AddRecord()), 0U);

  EXPECT_TRUE(mTable->LockRecord(5));
  EXPECT_TRUE(mTable->LockRecord(5));
  EXPECT_TRUE(mTable->CanModifyRecord(5));
  mTable->Reopen();
  EXPECT_EQ(mTable->GetRecordLockOwner(5), 0U);
}

TEST_F(Table, AReadOnlyVolumeIsLeftAloneWithoutAnError) {
  std::filesystem::permissions(mTable.GetDataBase().GetLocation() + ".dat",
                               std::filesystem::perms::owner_read);
  mTable.Reopen();
  auto& field = mTable.Get<BF_LONG>("n");
  Delete(1);
  field.SetValue(-1);
  mTable->UpdateRecord();
  mTable->DeleteAllRecords();
  EXPECT_EQ(mTable->GetRecordCount(), 5U);
  ASSERT_TRUE(mTable->FirstRecord());
  EXPECT_EQ(field.GetValue(), 10);
}

TEST_F(Table, StoredFieldsStandInTheOrderOfTheirItems) {
  KRN_Table table(mTable.GetDataBase(), {2, KRN_FileKind::Data});
  for (const RecID item : {5, 1, 2, 3, 0}) {
    auto field = std::make_unique<BF_LONG>(std::to_string(item));
    field->SetSchemaID(item);
    table.AddField(std::move(field));
  }
  std::string names;
  for (const KRN_BaseField* field : table.GetFields()) names += field->GetName();
  EXPECT_EQ(names, "12350");
  EXPECT_ERROR(KRN_Error::AssertionNull, table.AddField(nullptr));
}

// A deletion empties the record's VarChar item, its BLOB slot and its null bit in files that are
// written before the table's bitmap: until the bitmap without the record is stored, they must stay.
TEST(TableOnAFullDisk, ADeletedRecordStaysWholeUntilTheTableIsStored) {
  // The two stores that the flush without a full disk writes back alone.
  const std::function<KRN_File&(TestTable&)> stores[] = {
      [](TestTable& table) -> KRN_File& {
        return *table.Get<BF_VarChar>("v").GetDescription().valueFile;
      },
      [](TestTable& table) -> KRN_File& { return *table.Get<BF_TEXT>("t").GetStore(); },
  };
  for (const RecID deleted : {2, 3}) {
    for (const bool isDiskFull : {false, true}) {
      for (const auto& store : stores) {
        SCOPED_TRACE(testing::Message() << "record " << deleted << (isDiskFull ? ", full" : ""));
        TestTable table;
        auto& text = table.Add<BF_VarChar>("v", 10);
        auto& blob = table.Add<BF_TEXT>("t");
        auto& number = table.Add<BF_LONG>("n", KRN_FieldFlags::Nullable);
        for (const char* value : {"a", "b", "c"}) {
          text.SetString(value);
          blob.SetString(std::string(300, *value));
          number.SetBlank();
          table->AddRecord();
        }
        DeleteOnAFullDisk(table, store(table), deleted, isDiskFull);
        ASSERT_TRUE(table->GoToRecord(deleted));
        const std::string expected(1, static_cast<char>('a' + deleted - 1));
        EXPECT_EQ(table.Get<BF_VarChar>("v").GetValueAsString(), expected);
        EXPECT_EQ(table.Get<BF_TEXT>("t").GetValueAsString(), std::string(300, expected[0]));
        EXPECT_TRUE(table.Get<BF_LONG>("n").IsNull());
        EXPECT_EQ(table.Diagnose(), "");
      }
    }
  }
}

// A record added after deletions at the end takes the first of the deleted numbers again. Those
// after it, while they are deleted only in memory, must keep what the disk has for them.
TEST(TableOnAFullDisk, AnAddAfterDeletionsAtTheEndLeavesTheLaterOnesWhole) {
  const std::function<KRN_File&(TestTable&)> stores[] = {
      [](TestTable& table) -> KRN_File& {
        return *table.Get<BF_VarChar>("v").GetDescription().valueFile;
      },
      [](TestTable& table) -> KRN_File& { return *table.Get<BF_TEXT>("t").GetStore(); },
  };
  const std::function<void(TestTable&)> adds[] = {
      [](TestTable& table) { table->AddRecord(); },
      [](TestTable& table) { table->AppendRecords(1, [](uint32_t) {}); },
      [](TestTable& table) {
        table.Get<FaultyField>("faulty").failing = true;
        EXPECT_ERROR(KRN_Error::SystemDiskFull, table->AddRecord());
        table.Get<FaultyField>("faulty").failing = false;
      },
  };
  for (const auto& add : adds) {
    for (const bool isDiskFull : {false, true}) {
      for (const auto& store : stores) {
        SCOPED_TRACE(testing::Message() << (&add - adds) << (isDiskFull ? ", full" : ""));
        TestTable table;
        auto& text = table.Add<BF_VarChar>("v", 10);
        auto& blob = table.Add<BF_TEXT>("t");
        auto& number = table.Add<BF_LONG>("n", KRN_FieldFlags::Nullable);
        table.Add<FaultyField>();
        for (const char* value : {"a", "b", "c"}) {
          text.SetString(value);
          blob.SetString(std::string(300, *value));
          number.SetBlank();
          table->AddRecord();
        }
        ChangeOnAFullDisk(
            table, store(table),
            [&] {
              for (const RecID record : {3, 2}) {
                ASSERT_TRUE(table->GoToRecord(record));
                table->DeleteRecord();
              }
              table.Get<BF_VarChar>("v").SetString("z");
              table.Get<BF_TEXT>("t").SetBlank();
              add(table);
            },
            isDiskFull);
        // Gone where the add stored the deletions first.
        if (table->GoToRecord(3)) {
          EXPECT_EQ(table.Get<BF_VarChar>("v").GetValueAsString(), "c");
          EXPECT_EQ(table.Get<BF_TEXT>("t").GetValueAsString(), std::string(300, 'c'));
          EXPECT_TRUE(table.Get<BF_LONG>("n").IsNull());
        }
        EXPECT_EQ(table.Diagnose(), "");
      }
    }
  }
}

// Until the bitmap without a deleted record is stored, the disk holds the record as it was. Taken
// again before, the record must not get its new values in the files written before the bitmap, or
// it would come back half old and half new: in a table of numbers alone as in one that keeps the
// deleted values, in the middle as at the tail.
TEST(TableOnAFullDisk, ADeletedRecordIsTakenAgainOnlyOnceTheTableIsStored) {
  for (const bool ofNumbers : {true, false}) {
    for (const RecID deleted : {2, 3}) {
      for (const bool isDiskFull : {false, true}) {
        SCOPED_TRACE(testing::Message() << (ofNumbers ? "numbers" : "text") << ", record "
                                        << deleted << (isDiskFull ? ", full" : ""));
        TestTable table;
        auto& number = table.Add<BF_LONG>("n");
        KRN_BaseField& other = ofNumbers ? static_cast<KRN_BaseField&>(table.Add<BF_LONG>("m"))
                                         : table.Add<BF_VarChar>("v", 10);
        for (const int32_t value : {1, 2, 3}) {
          number.SetValue(value);
          other.SetString(std::to_string(value * 10));
          table->AddRecord();
        }
        ChangeOnAFullDisk(
            table, *other.GetDescription().valueFile,
            [&] {
              ASSERT_TRUE(table->GoToRecord(deleted));
              table->DeleteRecord();
              number.SetValue(7);
              other.SetString("70");
              EXPECT_EQ(table->AddRecord(), deleted);
            },
            isDiskFull);
        const auto row = [&] {
          if (!table->GoToRecord(deleted)) return std::string("none");
          return table.Get("n").GetValueAsString().value_or("NULL") + "," +
                 table.Get(ofNumbers ? "m" : "v").GetValueAsString().value_or("NULL");
        };
        const std::string old = std::to_string(deleted) + "," + std::to_string(deleted * 10);
        EXPECT_THAT(row(), testing::AnyOf(old, "7,70", "none"));
        EXPECT_EQ(table.Diagnose(), "");
      }
    }
  }
}

// An update lets go of the chain that the stored slot names. Until the slot that names the new one
// is stored, the old chain must stay as it is: the record has the one value or the other.
TEST(TableOnAFullDisk, AnUpdatedBLOBKeepsItsStoredChainUntilItsSlotIsStored) {
  for (const bool isDiskFull : {false, true}) {
    SCOPED_TRACE(isDiskFull);
    TestTable table;
    auto& blob = table.Add<BF_TEXT>("t");
    blob.SetString(std::string(300, 'a'));
    table->AddRecord();
    ChangeOnAFullDisk(
        table, *blob.GetStore(),
        [&] {
          ASSERT_TRUE(table->GoToRecord(1));
          table.Get<BF_TEXT>("t").SetString(std::string(500, 'b'));
          table->UpdateRecord();
        },
        isDiskFull);
    ASSERT_TRUE(table->GoToRecord(1));
    EXPECT_THAT(table.Get<BF_TEXT>("t").GetValueAsString().value_or("NULL"),
                testing::AnyOf(std::string(300, 'a'), std::string(500, 'b')));
    EXPECT_EQ(table.Diagnose(), "");
  }
}

}  // namespace
}  // namespace korrindel
