/*
 * Checks fields whose record slot holds only the number of a chain of blocks, while the bytes lie
 * in a separate store. A field carries a pending value that AddRecord or UpdateRecord hands to a
 * record, so the tests compare the field, the records as mirrors read them, and what the table's
 * diagnosis finds. A random model covers ordinary use. Later tests write slots, lengths or chains
 * directly, or let a disk write fail, and then check which values survive and which blocks are
 * given back.
 */
#include "fields/blob/blob_field.h"

#include <gmock/gmock.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <random>

#include "fields/blob/blob_file.h"
#include "fields/field_factory.h"
#include "fields/text/text_field.h"
#include "fields/text/varchar_field.h"
#include "kernel/volume/data_file.h"
#include "tests/fields/stored_bytes.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/allocation_faults.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using enum KRN_FieldFlags;
using test::AddTexts;
using test::ReadTexts;
using test::TestTable;
using testing::ElementsAre;
using testing::HasSubstr;
using Value = std::optional<std::string>;

// The length of a store with no blocks left; reaching it again proves that the freed blocks were
// also cut off the end.
constexpr uint64_t kEmptyStore = 1024;

// It shrinks to about half.
std::string RandomData(std::mt19937& random, size_t size) {
  std::string data(size, '\0');
  // Each byte is one of 16 values with two equal hex digits, 10 giving 0xAA for instance, so its 8
  // bits carry only 4 bits of chance.
  for (char& byte : data) byte = static_cast<char>(random() % 16 * 17);
  return data;
}

Value ValueOf(BF_BLOB& field) { return field.IsNull() ? Value() : field.ReadAllData(); }

std::string StoredBytesOf(BF_BLOB& field) {
  // The field's value is the number of its chain, so this reads the store directly and bypasses
  // any expansion or conversion that the field does.
  std::string stored(field.GetStore()->GetStoredLength(field.GetValue()), '\0');
  field.GetStore()->ReadValue(AsMutableBytes(stored), field.GetValue(), 0);
  return stored;
}

// What is stored, expanded by zlib itself if the field is Compressed. An empty value is an empty
// chain in either form.
std::string UnpackedBytesOf(BF_BLOB& field) {
  std::string stored = StoredBytesOf(field);
  if (!field.HasFlags(Compressed) || stored.empty()) return stored;
  uLongf size = field.GetStore()->GetOriginalLength(field.GetValue());
  std::string data(size, '\0');
  // A stream that yields too little still gives Z_OK but leaves zeros at the end of data, which
  // the callers' comparison with the expected value shows.
  EXPECT_EQ(uncompress(AsMutableBytes(data).data(), &size, AsBytes(stored).data(), stored.size()),
            Z_OK);
  return data;
}

void SwitchCompression(BF_BLOB& field) {
  if (field.HasFlags(Compressed)) {
    field.ClearFlags(Compressed, true);
  } else {
    field.SetFlags(Compressed, true);
  }
}

void DeleteEveryRecord(KRN_Table& table) {
  while (table.FirstRecord()) table.DeleteRecord();
}

// Drives a BLOB field at random, and knows what it must hold.
class BlobModel {
 public:
  BlobModel(KRN_ByteOrder order, uint32_t seed) : mTable({.order = order}), mRandom(seed) {
    auto field = std::make_unique<BF_BLOB>("b");
    field->SetSegmentSize(128, false);
    mTable.Add(std::move(field));
    if (seed % 2 == 0) mTable.ChangeKey("secret");
  }

  // Does one random step on the table and the model together. The bounds are shares of 100: 45
  // change the pending value, 15 add a record, 3 switch the compression, 15 update, 10 delete, and
  // 12 go to a random record, 2 of them after a reopen.
  void Step() {
    const uint32_t choice = Below(100);
    if (choice < 45) return ChangeValue();
    if (choice < 60) return void(mRecords[mTable->AddRecord()] = TakeValue());
    if (choice < 63) return SwitchCompression(Field());
    if (mRecords.empty()) return;
    if (choice < 78) return Update();
    if (choice < 88) return Delete();
    if (choice < 90) mTable.Reopen();
    mTable->GoToRecord(std::next(mRecords.begin(), Below(mRecords.size()))->first);
    Load();
  }

  void Check() {
    ASSERT_EQ(ValueOf(Field()), mValue);
    ASSERT_EQ(mTable.Diagnose(), "");
    // A mirror reads the records, as ReadRecord on the field itself would replace the pending
    // value that the model still expects there.
    const auto mirror = KRN_CloneField(Field());
    auto& stored = static_cast<BF_BLOB&>(*mirror);
    for (const auto& [record, value] : mRecords) {
      stored.ReadRecord(record);
      ASSERT_EQ(stored.IsNull() ? Value() : UnpackedBytesOf(stored), value) << record;
    }
  }

  void CheckThatDeletingFreesEverything() {
    // A pending value and a deletion not yet stored can both keep blocks, so the field is blanked
    // and the table flushed before the length is taken.
    Field().SetBlank();
    DeleteEveryRecord(*mTable);
    mTable->Flush();
    EXPECT_EQ(Field().GetStore()->GetLength(), kEmptyStore);
    EXPECT_EQ(mTable.Diagnose(), "");
  }

 private:
  BF_BLOB& Field() { return mTable.Get<BF_BLOB>("b"); }
  uint32_t Below(size_t limit) { return mRandom() % limit; }
  // Around the 96 data bytes of a block.
  uint32_t RandomSize() { return std::max<int>(0, Below(4) * 96 + Below(3) - 1); }

  void ChangeValue() {
    const uint32_t choice = Below(10);
    if (choice == 0) {
      Field().DeleteData();
      mValue.reset();
      mShowsRecord = false;
    } else if (choice < 6 || !mValue || mValue->empty()) {
      mValue = RandomData(mRandom, RandomSize());
      Field().WriteData(AsBytes(*mValue));
      mShowsRecord = false;
    } else {
      ChangeInPlace(choice < 8);
    }
  }

  void ChangeInPlace(bool resize) {
    const std::string before = *mValue;
    if (resize) {
      mValue->resize(RandomSize());
      Field().ResizeData(mValue->size());
    } else {
      const std::string data = RandomData(mRandom, RandomSize());
      // The value must not be empty here. Offsets run from 1 to its size, where the size itself
      // appends: 95 bytes written at 90 into a value of 96 make 185.
      const uint32_t offset = 1 + Below(mValue->size());
      mValue->replace(offset, data.size(), data);
      Field().WriteData(AsBytes(data), offset);
    }
    // Uncompressed bytes change in the chain itself, so a record that the field shows changes at
    // once, without an update. A compressed value gets a new chain instead, which the record does
    // not name yet; only a resize to the same length leaves the old one.
    if (Field().HasFlags(Compressed) && (!resize || *mValue != before)) mShowsRecord = false;
    if (mShowsRecord) mRecords[mTable->GetCurrentRecord()] = mValue;
  }

  Value TakeValue() {
    mShowsRecord = true;
    return mValue;
  }
  void Load() {
    mValue = mRecords.empty() ? Value() : mRecords.at(mTable->GetCurrentRecord());
    mShowsRecord = true;
  }
  void Update() {
    mTable->UpdateRecord();
    mRecords[mTable->GetCurrentRecord()] = TakeValue();
  }
  void Delete() {
    // The model's entry goes first, because DeleteRecord makes another record current, and Load
    // then asks for that one.
    mRecords.erase(mTable->GetCurrentRecord());
    mTable->DeleteRecord();
    Load();
  }

  TestTable mTable;
  std::mt19937 mRandom;
  std::map<RecID, Value> mRecords;
  Value mValue;
  bool mShowsRecord = false;  // the field's chain is that of the current record
};

TEST(BLOB, RandomChangesAgreeWithAModelAndLeakNothing) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    // Seeds 3 and 4 take the foreign order, and even seeds change the key, so the four runs cover
    // each pairing.
    BlobModel model(seed > 2 ? KRN_ByteOrder::Foreign : KRN_ByteOrder::Native, seed);
    for (int step = 0; step < 600; ++step) {
      model.Step();
      // A failed ASSERT inside Check ends only Check, so the failure has to be passed on here to
      // stop the test.
      ASSERT_NO_FATAL_FAILURE(model.Check()) << "seed " << seed << ", step " << step;
    }
    model.CheckThatDeletingFreesEverything();
  }
}

TEST(BLOB, FiveMegabytesPassThroughASmallCacheAndBothForms) {
  std::mt19937 random(1);
  const std::string data = RandomData(random, 5 << 20);
  TestTable table;
  table.Add<BF_BLOB>("b").WriteData(AsBytes(data));
  table->AddRecord();

  for (const bool compressed : {true, false}) {
    SwitchCompression(table.Get<BF_BLOB>("b"));
    table.Reopen();
    table->FirstRecord();
    auto& field = table.Get<BF_BLOB>("b");
    EXPECT_EQ(StoredBytesOf(field).size() < data.size(), compressed);
    EXPECT_TRUE(UnpackedBytesOf(field) == data);
    EXPECT_TRUE(field.ReadAllData() == data);
    EXPECT_EQ(table.Diagnose(), "");
  }
  table->DeleteRecord();
  table->Flush();
  EXPECT_EQ(table.Get<BF_BLOB>("b").GetStore()->GetLength(), kEmptyStore);
}

TEST(BLOB, OffsetsCountExpandedBytesAndStopAtTheEnd) {
  for (const KRN_FieldFlags flags : {None, Compressed}) {
    TestTable table;
    auto& field = table.Add<BF_BLOB>("b", flags);
    // ReadData returns how many bytes it gave, and the buffer is cut to that, so a read past the
    // end shows as a short or empty string.
    const auto read = [&](size_t count, uint32_t offset) {
      std::string buffer(count, '?');
      buffer.resize(field.ReadData(AsMutableBytes(buffer), offset));
      return buffer;
    };
    EXPECT_EQ(read(4, 0), "");
    EXPECT_ERROR(KRN_Error::OffsetPastEnd, field.WriteData(AsBytes("x"), 1));

    field.WriteData(AsBytes("0123456789"));
    EXPECT_ERROR(KRN_Error::OffsetPastEnd, field.WriteData(AsBytes("x"), 11));
    EXPECT_EQ(field.GetDataSize(), 10U);
    EXPECT_EQ(read(4, 0), "0123");
    EXPECT_EQ(read(4, 3), "3456");
    EXPECT_EQ(read(4, 8), "89");
    EXPECT_EQ(read(4, 10), "");
    // In 32 bits this offset plus 4 wraps to 3, which would look like a place inside the value.
    EXPECT_EQ(read(4, UINT32_MAX), "");
  }
}

TEST(BLOB, DamagedStreamIsAnErrorAndNotData) {
  TestTable table;
  auto& field = table.Add<BF_BLOB>("b", Compressed);
  KRN_BLOBFile& store = *field.GetStore();
  // In turn: the last byte of the stream is lost, its first two are overwritten, and the claimed
  // length is one too small, one too large and far too large.
  const std::function<void(uint32_t)> damages[] = {
      [&](uint32_t chain) { store.ResizeValue(chain, store.GetStoredLength(chain) - 1); },
      [&](uint32_t chain) { store.WriteValue(AsBytes("??"), chain, 0); },
      [&](uint32_t chain) { store.SetOriginalLength(chain, 999); },
      [&](uint32_t chain) { store.SetOriginalLength(chain, 1001); },
      [&](uint32_t chain) { store.SetOriginalLength(chain, UINT32_MAX); }};
  for (const auto& damage : damages) {
    field.WriteData(std::vector<uint8_t>(1000, 'a'));
    damage(field.GetValue());
    EXPECT_ERROR(KRN_Error::ZlibDataError, field.ReadAllData());
  }
}

// The length before compression is read from the file: the memory that reading a value takes
// grows with what its stream yields, and not with what that length claims.
TEST(BLOB, ADamagedLengthBeforeCompressionTakesNoMoreMemoryThanTheStreamYields) {
  TestTable table;
  std::mt19937 random(5);
  const std::string value = RandomData(random, 256 * 1024);
  for (BF_BLOB* field : {&table.Add<BF_BLOB>("b", Compressed),
                         static_cast<BF_BLOB*>(&table.Add<BF_TEXT>("t", Compressed))}) {
    field->WriteData(AsBytes(value));
    KRN_BLOBFile& store = *field->GetStore();
    // Deflate can reach about 1032 to 1, so a claim of 1000 times the stored length is not absurd
    // by itself; only reading the stream shows that it is wrong.
    store.SetOriginalLength(field->GetValue(), 1000 * store.GetStoredLength(field->GetValue()));

    test::gAllocations = {.counting = true};
    EXPECT_ERROR(KRN_Error::ZlibDataError, field->ReadAllData());
    std::vector<uint8_t> part(10);
    // The offset is the true end, where a sound value gives 0 bytes. The claimed length says that
    // more follows, so the read must find the stream too short.
    EXPECT_ERROR(KRN_Error::ZlibDataError, field->ReadData(part, value.size()));
    const size_t largest = test::gAllocations.largest;
    test::gAllocations = {};
    EXPECT_LT(largest, 3 * value.size());

    store.SetOriginalLength(field->GetValue(), value.size());
    EXPECT_EQ(field->ReadAllData(), value);
  }
}

TEST(BLOB, FailedSwitchLeavesValuesFlagAndSchema) {
  TestTable table;
  auto& field = table.Add<BF_TEXT>("t");
  AddTexts(field, {"one", nullptr, "three"});
  field.SetString("pending");

  for (const char* before : {"0", "1"}) {
    table->Flush();
    // Fails the first write, then the second, and so on, until a switch gets through without
    // reaching the failing one; the failure has then struck at each write in turn.
    for (uint64_t write = 1;; ++write) {
      test::FileFaults faults;
      faults.FailOnce(test::FileFaults::Operation::Write, write);
      if (test::ErrorOf([&] { SwitchCompression(field); }) == KRN_Error::None) {
        EXPECT_GT(write, 2U);
        break;
      }
      faults.Heal();
      ASSERT_EQ(table.GetProperty(field, KRN_SchemaKind::FieldCompressed), before);
      ASSERT_EQ(UnpackedBytesOf(field), "pending");
      ASSERT_EQ(table.Diagnose(), "");
      table->Flush();
    }
  }
  // The current record is still the third, so the value that outlived the failed switches replaces
  // "three".
  table->UpdateRecord();
  EXPECT_THAT(ReadTexts(field), ElementsAre("one", "NULL", "pending"));
}

TEST(BLOB, MirrorsHandChainsOverAndNeverShowAFreedOne) {
  TestTable table;
  auto& field = table.Add<BF_TEXT>("t");
  AddTexts(field, {"first", "second"});
  auto column = KRN_CloneField(field);
  const auto reader = KRN_CloneField(field);
  reader->ReadRecord(2);

  column->SetString("new");
  field.SetFromField(*column);
  table->GoToRecord(2);
  EXPECT_EQ(column->GetValueAsString(), "new") << "no record took it, so it comes back";

  // Both records take their value from the one mirror, yet each must own a chain, or the deletion
  // of record 2 below would cost record 1 its value too.
  for (const RecID record : {2, 1}) {
    table->GoToRecord(record);
    field.SetFromField(*column);
    table->UpdateRecord();
  }
  // The reader was last set to record 2 and follows its new value without another read.
  EXPECT_EQ(reader->GetValueAsString(), "new");
  table->GoToRecord(2);
  table->DeleteRecord();
  EXPECT_EQ(reader->GetValueAsString(), "new") << "the chain stays until the deletion is stored";
  table->Flush();
  EXPECT_TRUE(reader->IsNull());
  EXPECT_EQ(column->GetValueAsString(), "new");

  // Record 1 still has the value, so the end of the mirror must not free its chain.
  column.reset();
  EXPECT_THAT(ReadTexts(field), ElementsAre("new"));
  EXPECT_EQ(table.Diagnose(), "");
}

TEST(BLOB, ChangingAValueTakenFromAnotherRecordLeavesThatRecord) {
  TestTable table;
  auto& field = table.Add<BF_TEXT>("t");
  AddTexts(field, {"first", "second"});
  const auto mirror = KRN_CloneField(field);
  mirror->ReadRecord(1);
  // The field stands on record 2 but now has the value of record 1, so the append at offset 5 must
  // go to a copy.
  field.SetFromField(*mirror);
  field.WriteData(AsBytes("!"), 5);
  table->UpdateRecord();
  EXPECT_THAT(ReadTexts(field), ElementsAre("first", "first!"));
}

TEST(BLOB, NewRecordIgnoresWhatADeletedOneLeftInItsSlot) {
  TestTable table;
  auto& field = table.Add<BF_TEXT>("t");
  AddTexts(field, {"deleted", "kept"});
  const uint32_t keptChain = field.GetValue();
  table->FirstRecord();
  table->DeleteRecord();
  table->Flush();
  // The free slot now names the chain of a living record; a new record that freed what it finds
  // there would destroy "kept".
  field.GetDescription().valueFile->WriteNumber<uint32_t>(0, keptChain);

  AddTexts(field, {"new"});
  EXPECT_THAT(ReadTexts(field), ElementsAre("new", "kept"));
  EXPECT_EQ(table.Diagnose(), "");
}

// Damage can make a record's slot name the chain of another, which no read can tell from its own.
// Whatever the record does with its value, the other keeps its own, also once the blocks that the
// record gave up are taken again.
TEST(BLOB, ARecordWhoseSlotNamesAnothersChainNeverChangesThatChain) {
  struct Change {
    const char* name;
    std::function<void(KRN_Table&, BF_BLOB&)> make;
    // What the records read at the end, in their order; after a deletion the added text takes the
    // free slot and so comes first.
    std::vector<std::string> texts;
  };
  const std::vector<Change> changes = {
      {"new value",
       [](KRN_Table& table, BF_BLOB& field) {
         field.SetString("new");
         table.UpdateRecord();
       },
       {"new", "second", "taken again"}},
      {"bytes written in place",
       [](KRN_Table& table, BF_BLOB& field) {
         field.WriteData(AsBytes("!"), 6);
         table.UpdateRecord();
       },
       {"second!", "second", "taken again"}},
      {"resized in place",
       [](KRN_Table& table, BF_BLOB& field) {
         field.ResizeData(2);
         table.UpdateRecord();
       },
       {"se", "second", "taken again"}},
      {"record deleted",
       [](KRN_Table& table, BF_BLOB& /*field*/) { table.DeleteRecord(); },
       {"taken again", "second"}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    TestTable table;
    AddTexts(table.Add<BF_TEXT>("t"), {"first", "second"});
    KRN_EmbededFile& slots = *table.Get("t").GetDescription().valueFile;
    // A slot is a 4-byte chain number, so record 1 now names the chain of record 2.
    slots.WriteNumber<uint32_t>(0, slots.ReadNumber<uint32_t>(4));
    table.Reopen();

    auto& field = table.Get<BF_TEXT>("t");
    ASSERT_TRUE(table->FirstRecord());
    change.make(*table, field);
    table->Flush();
    // This text takes freed blocks again: had the chain of record 2 been freed, it could be
    // overwritten here.
    AddTexts(field, {"taken again"});
    EXPECT_THAT(ReadTexts(field), testing::ElementsAreArray(change.texts));
  }
}

TEST(BLOB, FindNullsLeavesAPendingValueAlone) {
  TestTable table;
  auto& field = table.Add<BF_TEXT>("t");
  AddTexts(field, {"a", nullptr, "", nullptr});
  table->FirstRecord();
  field.SetString("pending");
  // The search must not load the records it looks at into the field; the empty text of record 3
  // does not count as NULL.
  EXPECT_THAT(test::RecordsOf(*field.FindNulls()), ElementsAre(2, 4));
  table->UpdateRecord();
  EXPECT_THAT(ReadTexts(field), ElementsAre("pending", "NULL", "", "NULL"));
}

TEST(BLOB, TakesTheWholeValueOfOtherFields) {
  TestTable table({.order = KRN_ByteOrder::Foreign});
  auto& blob = table.Add<BF_BLOB>("b");
  auto& text = table.Add<BF_TEXT>("t", Compressed);
  BF_VarChar varChar("v", 2000);
  varChar.SetCString(std::string(2000, '\xE9'));
  text.SetFromField(varChar);
  // The text field stores the character 0xE9 as 0x8E, so the stored bytes differ from the ones
  // that were set.
  EXPECT_EQ(UnpackedBytesOf(text), std::string(2000, '\x8E'));
  blob.SetFromField(text);
  EXPECT_EQ(blob.ReadAllData(), varChar.GetText());

  BF_LONG number("n");
  number.SetValue(-5);
  blob.SetFromField(number);
  // A number arrives as its text, "-5", and not as the bytes of the integer.
  EXPECT_EQ(blob.GetValueAsString(), "2D 35");
  text.SetValueFromString(*blob.GetValueAsXMLString(1));
  EXPECT_EQ(text.GetValueAsString(1), "-");
  EXPECT_EQ(text.GetValueAsXMLString(1), "\n\t\t2D 35\n\t");
}

TEST(BLOB, CompressedTextStaysReadableAsABLOB) {
  TestTable table;
  AddTexts(table.Add<BF_TEXT>("t", Compressed), {"deleted", "A", nullptr, "B"});
  table->FirstRecord();
  table->DeleteRecord();
  table.Convert(table.Get("t"), std::make_unique<BF_BLOB>("t"));
  table.Reopen();
  EXPECT_THAT(ReadTexts(table.Get("t")), ElementsAre("41", "NULL", "42"));
  EXPECT_EQ(table.Diagnose(), "");
}

TEST(BLOB, ReadsAFileBehindItsPrefix) {
  TestTable table;
  auto& field = table.Add<BF_BLOB>("b", Compressed);
  const std::string path = table.GetDataBase().GetFolder().PathOf("input");
  EXPECT_ERROR(KRN_Error::SystemFileNotFound, field.ReadFromFile(path));
  test::WriteFileText(path, "content");
  field.ReadFromFile(path);
  EXPECT_EQ(field.ReadAllData(), std::string(88, '\0') + "content");
  EXPECT_EQ(table.Diagnose(), "");
}

TEST(BLOB, SegmentSizeIsAtLeast128AndOnlyForNewStores) {
  TestTable table;
  auto& field = table.Add<BF_BLOB>("b");
  field.SetSegmentSize(100, true);
  EXPECT_EQ(table.GetProperty(field, KRN_SchemaKind::FieldSegment), "128");

  table.GetDataBase().GetSchema().SetProperty(field.GetSchemaID(), KRN_SchemaKind::FieldSegment,
                                              "5");
  table.Reopen();
  EXPECT_EQ(table.Get<BF_BLOB>("b").GetSegmentSize(), 128U);
  // The smaller size holds for the field only, as the store keeps the block size it was made with.
  EXPECT_EQ(table.Get<BF_BLOB>("b").GetStore()->GetBlockSize(), 1024U);
}

// A change that failed may leave chains that no record names. Those that slots beyond the table
// name are freed at every open, the others at the open after a failed write, unless a chain is
// damaged: then they may be the rest of a value, and stay reported.
TEST(BLOB, TheOpenFreesChainsThatNoRecordNamesWhenEverythingElseIsSound) {
  TestTable table;
  AddTexts(table.Add<BF_TEXT>("t"), {"one", "two"});
  // Both look the field up at each call, since reopens come between the uses.
  const auto store = [&]() -> KRN_BLOBFile& { return *table.Get<BF_TEXT>("t").GetStore(); };
  const auto slots = [&]() -> KRN_EmbededFile& {
    return *table.Get("t").GetDescription().valueFile;
  };
  const uint32_t blocks = store().GetTotalBlockCount();
  const auto leaveChain = [&] { return store().WriteValue(AsBytes("named by no record"), 0, 0); };
  const auto expectSound = [&] {
    EXPECT_EQ(table.Diagnose(), "");
    EXPECT_EQ(store().GetTotalBlockCount(), blocks);
    EXPECT_THAT(ReadTexts(table.Get("t")), ElementsAre("one", "two"));
  };

  leaveChain();
  table.Reopen();
  // No failure was noted before this open, so it left the chain for the diagnosis to report.
  EXPECT_THAT(table.Diagnose(), HasSubstr("(!) Minor problem: exists 1 orphan segments."));
  slots().WriteNumber<uint32_t>(8, leaveChain());  // the slot of record 3
  store().GetVolume().NoteFailure();
  table.Reopen();
  expectSound();

  leaveChain();
  store().GetVolume().NoteFailure();
  table.Reopen();
  expectSound();

  leaveChain();
  // The chain of "two" loses its name as well, which makes 2 orphans, and the damaged record keeps
  // the open from freeing either.
  slots().WriteNumber<uint32_t>(4, blocks + 5);  // record 2 names a block beyond the store
  store().GetVolume().NoteFailure();
  table.Reopen();
  EXPECT_THAT(table.Diagnose(), testing::AllOf(HasSubstr("Record 2"), HasSubstr("2 orphan")));
}

// Damage can make two slots name one chain. A switch of the compression gives each of the two
// records a copy of its own, and frees the chain once, and every other original after it.
TEST(BLOB, ASwitchOfCompressionFreesAChainThatTwoSlotsNameOnce) {
  TestTable table;
  AddTexts(table.Add<BF_TEXT>("t"), {"first", "second", "third", "fourth"});
  KRN_EmbededFile& slots = *table.Get("t").GetDescription().valueFile;
  slots.WriteNumber<uint32_t>(0, slots.ReadNumber<uint32_t>(4));
  table.Reopen();
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn);
    auto& field = table.Get<BF_TEXT>("t");
    SwitchCompression(field);
    EXPECT_THAT(ReadTexts(field), ElementsAre("second", "second", "third", "fourth"));
    // The chain of "first", which no slot names since the damage, is the only one lost.
    const std::string findings = table.Diagnose();
    EXPECT_THAT(findings, HasSubstr("(!) Minor problem: exists 1 orphan segments."));
    EXPECT_THAT(findings, testing::Not(HasSubstr("Record")));
    table.Reopen();
  }
  auto& field = table.Get<BF_TEXT>("t");
  ASSERT_TRUE(table->FirstRecord());
  field.SetString("changed");
  table->UpdateRecord();
  // New values take up freed blocks, which would show in "second" if the switches or the change of
  // record 1 had freed its chain.
  AddTexts(field, {"fifth", "sixth"});
  EXPECT_THAT(ReadTexts(field),
              ElementsAre("changed", "second", "third", "fourth", "fifth", "sixth"));
}

TEST(BLOB, DiagnosisNamesLostSharedAndMissingValues) {
  TestTable table;
  auto& field = table.Add<BF_TEXT>("t");
  field.GetStore()->WriteValue(AsBytes("lost"), 0, 0);
  EXPECT_THAT(table.Diagnose(), HasSubstr("(!) Table is empty but BLOB file is not.\n"));

  AddTexts(field, {"a", nullptr, nullptr});
  KRN_EmbededFile& references = *field.GetDescription().valueFile;
  // Record 2 now shares the chain of record 1, and the cut to 8 bytes removes the slot of record
  // 3.
  references.WriteNumber<uint32_t>(4, references.ReadNumber<uint32_t>(0));
  references.SetLength(8);
  EXPECT_THAT(table.Diagnose(),
              testing::AllOf(HasSubstr("............Record 2 has the following problems.\n\t"),
                             HasSubstr("............Record 3 is after EOF.\n"),
                             HasSubstr("(!) Minor problem: exists 1 orphan segments.(indicate "
                                       "mistake in algorithm.)\n")));
}

}  // namespace
}  // namespace korrindel
