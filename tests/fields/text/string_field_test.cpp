/*
 * Checks what the fixed-length and variable-length string fields store, read back, convert and
 * report as damage. The parameterised tests add a field to a table, write texts as records and
 * mostly reopen the table, so that the values come from the files. The later tests compare stored
 * bytes, take values from other kinds of field, and replay old structure records. The last ones
 * change the VarChar store without the table and read what the diagnosis says about it.
 */
#include "fields/text/string_field.h"

#include <gmock/gmock.h>

#include "fields/binary/binary_fields.h"
#include "fields/field_factory.h"
#include "fields/text/text_field.h"
#include "fields/varchar/varchar_file.h"
#include "kernel/volume/file_stream.h"
#include "tests/fields/stored_bytes.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using namespace std::string_literals;
using enum KRN_FieldFlags;
using test::AddTexts;
using test::ReadTexts;
using test::TestTable;
using testing::ElementsAre;

// The buffer is larger than the fields read with it, and is cut to the count that GetBinary
// returns, so zero bytes inside a value take part in the comparison.
std::string BinaryOf(BF_STRING& field) {
  std::string bytes(1000, '?');
  bytes.resize(field.GetBinary(AsMutableBytes(bytes)));
  return bytes;
}

KRN_VarCharFile& StoreOf(const BF_VarChar& field) {
  return static_cast<KRN_VarCharFile&>(*field.GetDescription().valueFile);
}

// String and VarChar behave alike.
class StringKind : public testing::TestWithParam<std::tuple<KRN_FieldType, KRN_ByteOrder>> {
 protected:
  BF_STRING& Add(uint16_t length, KRN_FieldFlags flags = None) {
    if (std::get<0>(GetParam()) == KRN_FieldType::String) {
      return mTable.Add<BF_STRING>("s", length, flags);
    }
    return mTable.Add<BF_VarChar>("s", length, flags);
  }
  // Callers must go on with the returned reference, since the field is looked up anew after the
  // reopen.
  BF_STRING& Reopen() {
    mTable.Reopen();
    return mTable.Get<BF_STRING>("s");
  }

  TestTable mTable{{.order = std::get<1>(GetParam())}};
};

// Two kinds of field times two byte orders: each TEST_P below runs four times.
INSTANTIATE_TEST_SUITE_P(
    Fields, StringKind,
    testing::Combine(testing::Values(KRN_FieldType::String, KRN_FieldType::VarChar),
                     testing::Values(KRN_ByteOrder::Native, KRN_ByteOrder::Foreign)));

// At length 4, "abcd" fits whole and "abcde" loses its last byte. An empty text and a null must
// stay distinct after the reopen.
TEST_P(StringKind, KeepsWhatFitsOfEachText) {
  AddTexts(Add(4, Nullable), {"abcd", "abcde", "", nullptr, "caf\xE9", "x"});
  EXPECT_THAT(ReadTexts(Reopen()), ElementsAre("abcd", "abcd", "", "NULL", "caf\xE9", "x"));
  EXPECT_EQ(mTable.Diagnose(), "");
}

TEST_P(StringKind, RawValuesSurviveReloadsMirrorsAndWidening) {
  const std::string raw = "\0a\xE9\0\0z"s;
  BF_STRING* field = &Add(8);
  // A binary value has a count of two bytes in front, so a field of length 8 keeps 8 - 2 = 6
  // bytes: exactly raw, and nothing of the tail.
  field->SetBinary(AsBytes(raw + "too long"));
  EXPECT_EQ(BinaryOf(*field), raw);
  mTable->AddRecord();

  // Only the last byte differs from the stored record, y for z. A comparison of texts would stop
  // at the leading zero and see no change.
  field->SetBinary(AsBytes("\0a\xE9\0\0y"s));
  field->LoadOldValue();
  EXPECT_TRUE(field->IsChanged()) << "they differ only behind a zero byte";

  field = &Reopen();
  field->SetMaxLength(300, true);
  {
    const auto mirror = KRN_CloneField(*field);
    mirror->ReadRecord(1);
    field->SetFromField(*mirror);
  }
  EXPECT_EQ(BinaryOf(*field), raw);

  // Read as binary, the text's byte 3 and the zero after it form the count 3. The three bytes that
  // follow are zeros only if setting a text clears the rest of the old value.
  field->SetCString("\x03");
  EXPECT_EQ(BinaryOf(*field), "\0\0\0"s) << "nothing of the last value stays behind a text";
  // The count now reads 65535, far more than the field holds, and is limited to 300 - 2 = 298.
  field->SetCString("\xFF\xFF");
  EXPECT_EQ(BinaryOf(*field).size(), 298U);
}

TEST_P(StringKind, ChangingTheLengthKeepsNullsAndMirrors) {
  BF_STRING& field = Add(20, Nullable);
  field.SetLanguageByName("German", true);
  AddTexts(field, {"0123456789", nullptr, "gone", "\xE9t\xE9"});
  mTable->GoToRecord(3);
  mTable->DeleteRecord();
  {
    // The clone is alive during both changes of length, so each must reach it too: it keeps the
    // whole text after the growth, and has the new length and the cut text after the reduction.
    const auto mirror = KRN_CloneField(field);
    mirror->ReadRecord(1);
    field.SetMaxLength(1000, true);
    EXPECT_EQ(mirror->GetValueAsString(), "0123456789");
    field.SetMaxLength(5, true);
    EXPECT_EQ(mirror->GetMaxLength(), 5U);
    EXPECT_EQ(mirror->GetValueAsString(), "01234");
  }

  BF_STRING& reopened = Reopen();
  EXPECT_EQ(reopened.GetMaxLength(), 5U);
  EXPECT_EQ(reopened.GetLanguage()->GetName(), "German");
  EXPECT_THAT(ReadTexts(reopened), ElementsAre("01234", "NULL", "\xE9t\xE9"));
  EXPECT_EQ(mTable.Diagnose(), "");
}

TEST_P(StringKind, ChangingTheLengthKeepsTheCipherOrFailsWithoutHarm) {
  BF_STRING& field = Add(20);
  mTable.ChangeKey("secret");
  AddTexts(field, {"a marker text", "b"});
  // Stores the records before the faults begin, so that the error below comes from the change of
  // length and not from a late write of these texts.
  mTable->Flush();
  {
    test::FileFaults faults;
    faults.FailFrom(test::FileFaults::Operation::Write);
    EXPECT_ERROR(KRN_Error::SystemDiskFull, field.SetMaxLength(4, true));
  }
  EXPECT_EQ(field.GetMaxLength(), 20U);

  field.SetMaxLength(30, true);
  EXPECT_THAT(ReadTexts(Reopen()), ElementsAre("a marker text", "b"));
  EXPECT_FALSE(mTable.GetDataBase().FilesContain("marker"));
}

// A slot is one byte longer than the field: "long" becomes "lon" and a zero, and the single letter
// \xE9 becomes \x8E and three zeros.
TEST(String, SlotsAreZeroFilledAndInMacRomanWhenForeign) {
  TestTable table({.order = KRN_ByteOrder::Foreign});
  auto& field = table.Add<BF_STRING>("s", 3);
  field.SetString("long");
  table->AddRecord();
  field.SetString("\xE9");
  table->AddRecord();
  EXPECT_EQ(test::ReadValueFile(field), "lon\0\x8E\0\0\0"s);
}

TEST(String, DamagedSlotIsTerminatedAndLeftoversAreNotText) {
  TestTable table;
  auto& field = table.Add<BF_STRING>("s", 3);
  AddTexts(field, {"", ""});
  // Overwrites both slots of four bytes: "full" lacks its zero and reads as "ful", and "a", zero,
  // "c", zero reads as "a" because the text ends at the first zero.
  field.GetDescription().valueFile->WriteTo(0, AsBytes("fulla\0c\0"s));
  EXPECT_THAT(ReadTexts(field), ElementsAre("ful", "a"));

  std::array<char, 3> buffer{};
  // One of the buffer's three bytes goes to the terminating zero, so two remain for the text.
  EXPECT_EQ(field.ReadText(1, buffer), 2U);
  EXPECT_STREQ(buffer.data(), "fu");
}

TEST(String, TakesTheTextOfOtherFields) {
  TestTable table;
  auto& number = table.Add<BF_LONG>("number", Nullable);
  auto& text = table.Add<BF_TEXT>("text");
  auto& binary = table.Add<BF_FixedBinary>("binary", 2);
  auto& blob = table.Add<BF_BLOB>("blob");
  BF_STRING field("s", 3, Nullable);
  // Puts "old" into the field first, so that a source which leaves the field unchanged can't pass
  // for a correct result.
  const auto from = [&](KRN_BaseField& source) {
    field.SetCString("old");
    field.SetFromField(source);
    return field.GetValueAsString();
  };

  EXPECT_EQ(from(number), std::nullopt);
  number.SetValue(-12345);
  EXPECT_EQ(from(number), "-12");
  text.SetString("long text");
  EXPECT_EQ(from(text), "lon");
  text.SetString("");
  EXPECT_EQ(from(text), "");
  binary.SetData(AsBytes("xyz"));
  EXPECT_EQ(from(binary), "xy");
  blob.WriteData(AsBytes("data"));
  EXPECT_EQ(from(blob), "");
}

TEST(String, TextForms) {
  BF_STRING field("s", 5);
  // The input is UTF-8: its two bytes for é become the one byte \xE9, so the value is five bytes
  // long and just fits.
  field.SetValueFromString("<\xC3\xA9>&.");
  EXPECT_EQ(field.GetValueAsXMLString(0), "&lt;\xE9&gt;&amp;.");
  EXPECT_EQ(field.GetValueAsString(2), "<\xE9");

  // Either quote mark closes a value, whichever opened it, and is consumed. A value without an
  // opening quote ends before the mark and leaves it in rest.
  std::string_view rest = "'it\" is' ";
  EXPECT_EQ(field.ParseValueText(rest), "it");
  EXPECT_EQ(rest, " is' ");
  EXPECT_EQ(BF_TEXT("t").ParseValueText(rest), " is");
  EXPECT_EQ(rest, "' ");
}

TEST(String, OldStructureStreamHoldsTheSettings) {
  test::TestDataBase database(KRN_ByteOrder::Foreign);
  KRN_FileStream stream(*database.GetDescriptionVolume(), {99, KRN_FileKind::StructureStream});
  stream.Create();
  const KRN_FileCloser open(stream);
  // The version applies to this read alone. The position must end at the piece's size, or the
  // reader would leave bytes behind or take some of the next field's.
  const auto read = [&](uint32_t version, const std::string& piece) {
    const KRN_ValueRestorer restore(KRN_LoadingFormatVersion, version);
    stream.WriteTo(0, AsBytes(piece));
    stream.SetPosition(0);
    auto field = KRN_ReadFieldFromStream(stream);
    EXPECT_EQ(stream.GetPosition(), piece.size()) << version;
    return field;
  };
  const auto written = [&](const KRN_BaseField& field) {
    stream.SetPosition(0);
    field.WriteStructure(stream);
    std::string piece(stream.GetPosition(), '\0');
    stream.ReadFrom(0, AsMutableBytes(piece));
    return piece;
  };

  const std::string string = "\0\0\0\1s\x0A\x01\x00"s;
  // Up to version 289 the length is the single byte 7; the two bytes behind it in the second piece
  // must be consumed as well.
  EXPECT_EQ(read(1, string + "\x07")->GetMaxLength(), 7U);
  EXPECT_EQ(read(289, string + "\x07\0\x09"s)->GetMaxLength(), 7U);
  EXPECT_EQ(written(*read(292, string + "\x01\x02\0\x09"s)), string + "\x01\x02\0\0"s);

  const std::string compressedText = "\0\0\0\1t\x11\x01\x40"s;
  EXPECT_TRUE(read(289, compressedText + "\0\0"s)->GetDescription().compressor);
  EXPECT_EQ(written(*read(292, compressedText + "\0\0\x08\0\0\0"s)),
            compressedText + "\0\0\x08\0\0\0"s);
}

TEST(VarChar, ItemsHoldJustTheText) {
  TestTable table({.order = KRN_ByteOrder::Foreign});
  auto& field = table.Add<BF_VarChar>("v");
  AddTexts(field, {"caf\xE9", "deleted", "last"});
  table->GoToRecord(2);
  table->DeleteRecord();
  table->Flush();
  EXPECT_EQ(AsText(StoreOf(field).BorrowValue(1)), "caf\x8E");
  // The item of a deleted record stays in its place with no bytes, so the items after it keep
  // their record numbers.
  EXPECT_EQ(AsText(StoreOf(field).BorrowValue(2)), "");

  field.SetMaxLength(1000, true);
  // Two values of 1000 bytes don't fit in a page of 1024, so the longer limit needs larger pages.
  EXPECT_EQ(StoreOf(field).GetPageSize(), 2048U);
}

TEST(VarChar, RefusesALengthThatNoPageHolds) {
  EXPECT_ERROR(KRN_Error::InvalidFieldLength, BF_VarChar("v", 32765));
  BF_VarBinary field("b", 32764);
  // 32764 is the longest length accepted, and a refused change must leave it in force.
  EXPECT_ERROR(KRN_Error::InvalidFieldLength, field.SetMaxLength(32765, false));
  EXPECT_EQ(field.GetMaxLength(), 32764U);
}

// A change that failed may leave items beyond the table's records; they go when the table opens.
// The item of a deleted record within the table is damage, and stays reported.
// A failure (or a kill) leaves the items; a clean close cannot.
TEST(VarChar, ItemsBeyondTheTableGoAtTheRecoveryAndThoseOfDeletedRecordsAreReported) {
  TestTable table;
  AddTexts(table.Add<BF_VarChar>("v"), {"one", "two", "three"});
  table->GoToRecord(2);
  table->DeleteRecord();
  // The table has only three records, so this item belongs to none of them.
  StoreOf(table.Get<BF_VarChar>("v")).WriteValue(4, AsBytes("never added"));
  table->GetDataFile().GetVolume().NoteFailure();
  table.Reopen();
  EXPECT_EQ(table.Diagnose(), "");
  EXPECT_EQ(StoreOf(table.Get<BF_VarChar>("v")).GetLastRecord(), 3U);
  EXPECT_THAT(ReadTexts(table.Get("v")), ElementsAre("one", "three"));

  StoreOf(table.Get<BF_VarChar>("v")).WriteValue(2, AsBytes("deleted"));
  table.Reopen();
  EXPECT_THAT(table.Diagnose(), testing::HasSubstr("(!) Length of deleted 2 record is NOT zero\n"));
}

TEST(VarChar, AStoreShorterThanItsTableIsReported) {
  TestTable table;
  AddTexts(table.Add<BF_VarChar>("v"), {"one", "two", "three"});
  // Leaves record 3 in the table without an item in the store.
  StoreOf(table.Get<BF_VarChar>("v")).SetRecordCount(2);
  table.Reopen();
  EXPECT_THAT(
      table.Diagnose(),
      testing::HasSubstr("(!) VarChar file has items of 2 records, but record 3 exists.\n"));
}

TEST(VarChar, PagesInAnEmptyTableAreReported) {
  TestTable table;
  // Empty items take room too, as each has an offset: a thousand of them need a second page.
  StoreOf(table.Add<BF_VarChar>("v")).SetRecordCount(1000);
  EXPECT_THAT(table.Diagnose(),
              testing::HasSubstr("(!) Table is empty but VarChar file has 2logical pages.\n"));
}

}  // namespace
}  // namespace korrindel
