/*
 * Applies random additions, updates and deletions to a table and to a map of rows side by side,
 * then requires that both agree. Assign draws each cell once and puts it in the map and the field,
 * Step picks the change, and ExpectModel compares everything. The tests place key changes,
 * reopening, renumbering and column deletion between those comparisons. The generator has a fixed
 * seed, so a failure repeats.
 */
#include "tests/fields/column_model.h"

#include <gtest/gtest.h>

#include <map>

#include "fields/column_reader.h"
#include "fields/field_factory.h"
#include "kernel/sets/bit_set.h"
#include "tests/fields/table_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;

constexpr KRN_FieldType kStoredTypes[] = {Boolean,   Byte,  Short,    UShort, Medium,  UMedium,
                                          Long,      ULong, LLong,    ULLong, Float,   Double,
                                          Date,      Time,  DateTime, String, VarChar, FixedBinary,
                                          VarBinary, BLOB,  Text,     Picture};

// A table with a Nullable column of every stored type, and what it should hold.
class ColumnModel : public testing::TestWithParam<KRN_ByteOrder> {
 protected:
  using Row = std::map<std::string, Cell>;

  ColumnModel() : mTable({.order = GetParam()}) {
    for (const KRN_FieldType type : kStoredTypes) {
      auto field = KRN_CreateField(KRN_GetTypeName(type), type);
      // Not stored, because the field joins the table only on the next line. Boolean stays without
      // the flag, and RandomCell then gives it no nulls.
      field->SetFlags(KRN_FieldFlags::Nullable, /*store=*/false);
      mTable.Add(std::move(field));
    }
  }

  // Changes each field with the given chance in percent. A field passed over keeps its present
  // value, so an update must go to its record first, and a new record needs 100 to take nothing
  // over from the last one.
  void Assign(Row& row, uint32_t percent) {
    for (KRN_BaseField* field : mTable->GetFields()) {
      if (mRandom() % 100 >= percent) continue;
      SetCell(*field, row[field->GetName()] = RandomCell(*field, mRandom));
    }
  }

  // The table must give a new record the lowest free number: with 1, 2 and 4 in use it is 3.
  void Add() {
    RecID lowestFree = 1;
    while (mRows.contains(lowestFree)) ++lowestFree;
    Assign(mRows[lowestFree], 100);
    ASSERT_EQ(mTable->AddRecord(), lowestFree);
  }

  // Half of the time it is the highest, so that the files are cut back often.
  RecID GoToRandomRecord() {
    const RecID record = mRandom() % 2 ? mRows.rbegin()->first
                                       : std::next(mRows.begin(), mRandom() % mRows.size())->first;
    EXPECT_TRUE(mTable->GoToRecord(record));
    return record;
  }

  void Step() {
    // Half of the steps add, a quarter update and a quarter delete, so 120 steps leave about 30
    // records more.
    const uint32_t choice = mRandom() % 100;
    if (choice < 50 || mRows.empty()) return Add();
    const RecID record = GoToRandomRecord();
    if (choice < 75) {
      Assign(mRows[record], 30);
      mTable->UpdateRecord();
    } else {
      mTable->DeleteRecord();
      mRows.erase(record);
    }
  }

  void ExpectModel() {
    EXPECT_EQ(mTable.Diagnose(), "");
    ASSERT_EQ(mTable->GetRecordCount(), mRows.size());
    // An empty table must answer false here, as the loop then never sets the value again.
    bool found = mTable->FirstRecord();
    for (const auto& [record, row] : mRows) {
      ASSERT_EQ(mTable->GetCurrentRecord(), record);
      for (KRN_BaseField* field : mTable->GetFields()) {
        ASSERT_EQ(GetCell(*field), row.at(field->GetName())) << field->GetName() << " " << record;
      }
      found = mTable->NextRecord();
    }
    EXPECT_FALSE(found);
  }

  std::mt19937 mRandom{5};
  TestTable mTable;
  std::map<RecID, Row> mRows;
};

TEST_P(ColumnModel, RandomChangesAndReopensAgreeWithTheModel) {
  for (int round = 0; round < 6; ++round) {
    for (int step = 0; step < 120; ++step) Step();
    ExpectModel();
    // The key changes between the comparison and the reopening, so the next comparison reads the
    // files as the change left them.
    if (round == 2) mTable.ChangeKey("first");
    if (round == 3) mTable.ChangeKey("second");
    if (round == 4) mTable.ChangeKey("");
    mTable.Reopen();
    ExpectModel();
  }
  while (!mRows.empty()) {
    // The record is made current before its row goes, and DeleteRecord then removes that same
    // record.
    mRows.erase(GoToRandomRecord());
    mTable->DeleteRecord();
  }
  ExpectModel();
}

TEST_P(ColumnModel, RenumberingUpAndDownChangesNoColumn) {
  for (int step = 0; step < 60; ++step) Step();
  const std::span<KRN_BaseField* const> fields = mTable->GetFields();
  // Runs from the last column down, so that each one moves to a number its neighbour has just
  // left. Upwards, the first would meet the files of the second.
  for (size_t i = fields.size(); i > 0; --i) fields[i - 1]->RenumberFiles(i + 1);
  ExpectModel();
  for (const char* name : {"Boolean", "Long", "VarChar"}) {
    // The rows keep the cells of a deleted column, but ExpectModel asks only for the fields that
    // the table still has.
    mTable.Delete(mTable.Get(name));
    mTable.Reopen();
    ExpectModel();
  }
}

TEST_P(ColumnModel, BatchesHoldWhatSingleReadsGive) {
  for (int step = 0; step < 200; ++step) Step();
  std::vector<RecID> records = RecordsOf(*mTable->GetAllRecords());
  for (KRN_BaseField* field : mTable->GetFields()) {
    KRN_ColumnReader reader(*field);
    const KRN_ValueBatch& batch = reader.ReadBatch(records);
    for (size_t i = 0; i < records.size(); ++i) {
      field->ReadRecord(records[i]);
      ASSERT_EQ(AsText(batch.GetBytes(i)), AsText(field->GetValueBytes())) << field->GetName();
      ASSERT_EQ(batch.IsNull(i), field->IsNull()) << field->GetName();
    }
    // The next column is read in another order, and its batch must follow the order of the records
    // it was given.
    std::shuffle(records.begin(), records.end(), mRandom);
  }
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, ColumnModel, testing::ValuesIn(kBothByteOrders));

}  // namespace
}  // namespace korrindel
