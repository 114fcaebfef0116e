/*
 * Builds databases whose BLOBs lie in the old store of chained records and checks that opening
 * moves them into current BLOB files. MakeBLOBs creates the old state and ExpectBLOBs describes
 * the converted one, including that no old store is left. The remaining tests interrupt the move,
 * damage the store or open read-only, and check that the old values can still be converted later.
 */
#include <gmock/gmock.h>

#include "fields/blob/blob_field.h"
#include "fields/blob/blob_file.h"
#include "fields/old_formats/old_blob_file.h"
#include "tests/engine/old_formats/old_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_Error;

// A value's first record spends 8 bytes on its length and count, and 4 more on each continuation.
// So 248 bytes fill a single record, and with two continuations 240 + 256 + 1 = 497 bytes reach
// just into the third.
constexpr uint32_t kRecordSize = 256;
constexpr size_t kFirstRecord = 1024;

// Each number appended is the length plus the position reached, so 300 gives "300,304,308," and so
// on. Pieces from different places differ, which makes a record that is lost or out of order
// visible.
std::string MakeValue(size_t length) {
  std::string value;
  while (value.size() < length) value += std::to_string(length + value.size()) + ',';
  return value.substr(0, length);
}

// The first needs two new blocks. The last two fill one record, and reach one byte into a second
// continuation.
const OldValues kFirst = {MakeValue(11000), std::nullopt, "", MakeValue(kRecordSize - 8),
                          MakeValue(kRecordSize - 16 + kRecordSize + 1)};
const OldValues kSecond = {MakeValue(300), "b", std::nullopt, "d", std::nullopt};

// A table with two BLOB fields, and a child that shows its first record.
OldDataBase MakeBLOBs(uint16_t version, bool foreign = false, uint16_t flags = 0x100) {
  OldDataBase old{version, foreign};
  OldStream stream(old);
  stream.Count(1).Table("t", 1, 2).Field("first", 21, flags).Field("second", 21);
  old.Stream() = stream.Count(1).Table("child", 2, 0, "t").Count(0).Count(0).bytes;
  // The single row of the child refers to record 1 of its parent.
  old.data = {
      {{1, 3, 0}, old.Records(5)}, {{2, 3, 0}, old.Records(1)}, {{2, 3, 2}, old.Numbers({1})}};
  old.AddOldBLOBs({1, 2}, kFirst, kRecordSize);
  old.AddOldBLOBs({1, 3}, kSecond, kRecordSize);
  return old;
}

void ExpectBLOBs(TestEngine& db) {
  Rows rows;
  for (size_t i = 0; i < kFirst.size(); ++i) {
    // A missing value is expected as null, while the empty string stays an empty string, so the
    // move must keep the two apart.
    rows.push_back({kFirst[i].value_or(kNull), kSecond[i].value_or(kNull)});
  }
  EXPECT_TRUE(ReadRows(db["t"]) == rows);
  EXPECT_TRUE(ReadRows(db["child"]) == Rows{rows[0]});
  // The list has to match exactly, so an old store left beside the new files fails here.
  EXPECT_THAT(db->GetBLOBVolume()->ListFiles(),
              testing::UnorderedElementsAre(KRN_FileID{1, KRN_FileKind::BLOB, 2},
                                            KRN_FileID{1, KRN_FileKind::BLOB, 3}));
  EXPECT_EQ(FieldOf<BF_BLOB>(db["t"], "first").GetStore()->GetBlockSize(), 10240);
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(OldBLOBs, MoveToACurrentStore) {
  for (const OldDataBase& old : {MakeBLOBs(1), MakeBLOBs(18), MakeBLOBs(18, /*foreign=*/true),
                                 MakeBLOBs(18, false, /*compressed*/ 0x140)}) {
    OldEngine db(old);
    for (int open = 0; open < 2; ++open) {
      db.Reopen();
      ExpectBLOBs(db);
      EXPECT_EQ(db.ReadVersion(), 400);
    }
  }
}

TEST(OldBLOBs, StayUnreadInAReadOnlyDataBase) {
  OldEngine db(MakeBLOBs(18));
  const auto before = db.ReadFiles();
  db.ReopenReadOnly();
  EXPECT_EQ(db["t"].GetRecordCount(), 5);
  // The record count is available, but reading the values fails, because they would first have to
  // be moved. Which error it is does not matter here.
  EXPECT_NE(ErrorOf([&] { ReadRows(db["t"]); }), None);
  db->Close();
  EXPECT_TRUE(db.ReadFiles() == before);
}

TEST(OldBLOBs, AFailedWriteLosesNothing) {
  const OldDataBase old = MakeBLOBs(18);
  OldEngine db(old);
  db.FillDiskAtEveryWrite(old, [&] { ExpectBLOBs(db); });
}

TEST(OldBLOBs, HalfWrittenReferencesAreMadeAgainFromTheNewStore) {
  OldDataBase old = MakeBLOBs(18);
  old.AddChains({1, 3}, {"a", "b", std::nullopt, "d", std::nullopt});
  // The first reference is 1, although the first value of this old store begins at record 2, so
  // the column no longer fits the old store.
  old.data[{1, 3, 3}] = old.Numbers({1, 3, 0, 4, 0});
  OldEngine db(old);
  // Making the references again means writing, so the read-only opening is refused.
  EXPECT_ERROR(CantReadDomain, db.ReopenReadOnly());

  db.Replace(old);
  db.Reopen();
  db["t"].GoToRecord(4);
  EXPECT_EQ(GetCell(FieldOf(db["t"], "second")), "d");
  EXPECT_EQ(db.Diagnose(), "");
}

// Record 1 of the second store continues the first value, whose first record is record 2.
TEST(OldBLOBs, ADamagedStoreStopsTheConversionUntilItIsPutRight) {
  // Record 1 starts at byte 1024 and record 2 at 1280, where the first value begins. Its 300 bytes
  // need one continuation, which gives room for 244 + 256 = 500 bytes, so a length of 501 is one
  // too many. A record has space for 62 continuation numbers, so 63 must fail, and 0x40000001
  // times 4 wraps round to 4 in 32 bits and would pass for a count of 1.
  constexpr size_t kHead = kFirstRecord + kRecordSize;
  const struct {
    size_t position;
    uint32_t word;
    KRN_Error error;
  } kCases[] = {
      {0, 7, FieldError},                                  // the record size
      {0, 0xFFFFFFFF, EndOfFile},                          //
      {kHead, 2 * kRecordSize - 12 + 1, FieldError},       // the length
      {kHead, 0xFFFFFFFF, FieldError},                     //
      {kHead + 4, 0, FieldError},                          // the count
      {kHead + 4, (kRecordSize - 8) / 4 + 1, FieldError},  //
      {kHead + 4, 0x40000001, FieldError},                 //
      {kHead + 8, 0, FieldError},                          // the continuation
      {kHead + 8, 0xFFFFFFFF, EndOfFile},
  };
  const std::string sound = MakeBLOBs(18).blobs.at({1, 3, 3});
  for (const auto& damage : kCases) {
    SCOPED_TRACE(&damage - kCases);
    OldDataBase old = MakeBLOBs(18);
    old.blobs[{1, 3, 3}].replace(damage.position, 4, ByteWriter().U32(damage.word).bytes);
    OldEngine db(old);
    EXPECT_ERROR(damage.error, db.Reopen());
    EXPECT_EQ(db.ReadVersion(), 18);
    {
      // The inner scope ends the use of the volume before the database is opened again. Two files
      // mean that just the old stores remain, and the damaged one is then overwritten with its
      // sound bytes.
      KRN_DataFile volume(db.GetLocation() + ".blb", nullptr);
      volume.Open();
      EXPECT_EQ(volume.ListFiles().size(), 2) << "the copy is gone";
      KRN_EmbededFile store(volume, {1, KRN_FileKind::Data, 3});
      store.Open();
      store.WriteTo(0, AsBytes(sound));
    }
    db.Reopen();
    ExpectBLOBs(db);
  }
}

TEST(OldBLOBs, ALengthBeyondTheFileIsRefusedEvenIfTheRecordsWouldHoldIt) {
  OldDataBase old = MakeBLOBs(18);
  old.data[{1, 3, 3}] = old.Numbers({1, 0, 0, 0, 0});
  // The huge record size makes the length 0xF0000000 fit into one record, so the check against the
  // record passes and only the end of the file can reveal the error.
  old.blobs[{1, 3, 3}] = ByteWriter().U32(0xFFFFFFF0).Align(1024).U32(0xF0000000).U32(0).bytes;
  OldEngine db(old);
  EXPECT_ERROR(FieldError, db.Reopen());
}

TEST(OldBLOBs, AValueFileIsNeverTakenForAnOldStore) {
  OldDataBase old = MakeBLOBs(18);
  // With everything in one file, the reference column {1, 3, 2} has the same ID an old store would
  // have, so it could be mistaken for one.
  old.singleFile = true;
  old.blobs.clear();
  OldEngine db(old);
  EXPECT_ERROR(FieldError, db.Reopen()) << "there are references, but no store";

  // With all references 0 there is no value to move, so the absent stores are no longer an error.
  old.data[{1, 3, 2}] = old.data[{1, 3, 3}] = old.Numbers({0, 0, 0, 0, 0});
  db.Replace(old);
  db.Reopen();
  AddRow(db["t"], {"new", kNull});
  db.Reopen();
  Rows rows(5, {kNull, kNull});
  rows.push_back({"new", kNull});
  EXPECT_EQ(ReadRows(db["t"]), rows);
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(OldBLOBFile, ANewOneHasOnlyItsHeader) {
  TestEngine db({.order = KRN_ByteOrder::Foreign});
  KRN_oldBLOBFile store(*db->GetDataVolume(), {9, KRN_FileKind::Data, 2}, 10240);
  store.Create();
  const KRN_FileCloser open(store);
  EXPECT_TRUE(store.IsEmpty());
  // The header is the record size followed by 0.
  EXPECT_EQ(AsText(store.Borrow(0).first(8)), ByteWriter().U32(10240).U32(0).bytes);
}

}  // namespace
}  // namespace korrindel
