/*
 * Runs one set of typed tests over the fixed and the variable kind of binary field, so that both
 * must keep, compare and print bytes alike. Tests that need records set a value in the field, let
 * AddRecord store it and read it back as hexadecimal text. The last test looks at the raw slots of
 * the fixed kind alone.
 */
#include "fields/binary/binary_fields.h"

#include <gmock/gmock.h>

#include "fields/blob/blob_field.h"
#include "tests/fields/stored_bytes.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace std::string_literals;
using enum KRN_FieldFlags;
using test::ReadTexts;
using test::TestTable;
using testing::ElementsAre;

template <class Field>
class BinaryKind : public testing::Test {};
using BinaryKinds = testing::Types<BF_FixedBinary, BF_VarBinary>;
TYPED_TEST_SUITE(BinaryKind, BinaryKinds);

TYPED_TEST(BinaryKind, KeepsEveryByteThroughChangesOfLengthAndType) {
  for (const KRN_ByteOrder order : {KRN_ByteOrder::Native, KRN_ByteOrder::Foreign}) {
    TestTable table({.order = order});
    auto& field = table.Add<TypeParam>("b", 5, Nullable);
    // The field holds 5 bytes, so the first value of 9 loses its end; the zeros inside show that
    // no step takes a zero for the end of the value.
    for (const std::string& data : {"\0\xE9\0\x01\0 cut"s, ""s, "\xAB"s}) {
      field.SetData(AsBytes(data));
      table->AddRecord();
    }
    field.SetBlank();
    table->AddRecord();

    field.SetMaxLength(600, true);
    EXPECT_THAT(ReadTexts(field), ElementsAre("00 E9 00 01 00", "", "AB", "NULL"));
    field.SetMaxLength(3, true);
    table.Reopen();
    EXPECT_THAT(ReadTexts(table.Get("b")), ElementsAre("00 E9 00", "", "AB", "NULL"));

    table.Convert(table.Get("b"), std::make_unique<BF_BLOB>("b"));
    table.Convert(table.Get("b"), std::make_unique<TypeParam>("b", 2));
    EXPECT_THAT(ReadTexts(table.Get("b")), ElementsAre("00 E9", "", "AB", testing::_));
    EXPECT_EQ(table.Diagnose(), "");
  }
}

TYPED_TEST(BinaryKind, LengthAloneMakesAChange) {
  TestTable table;
  auto& field = table.Add<TypeParam>("b", 4);
  // The two values differ only in a trailing zero, which a comparison of zero-padded bytes would
  // miss.
  field.SetData(AsBytes("\xAB\0"s));
  table->AddRecord();
  field.LoadOldValue();
  EXPECT_FALSE(field.IsChanged());
  field.SetData(AsBytes("\xAB"));
  EXPECT_TRUE(field.IsChanged());
}

TYPED_TEST(BinaryKind, TakesTheBytesOfOtherFields) {
  TestTable table;
  auto& number = table.Add<BF_LONG>("number");
  auto& blob = table.Add<BF_BLOB>("blob");
  TypeParam field("b", 6);
  const auto from = [&](KRN_BaseField& source) {
    field.SetFromField(source);
    return field.GetValueAsString();
  };

  number.SetValue(1);
  EXPECT_EQ(from(number), "01 00 00 00");
  // 65537 cut to 16 bits is 1, so a length narrowed before it is limited to 6 would give a single
  // byte.
  blob.WriteData(std::vector<uint8_t>(65536 + 1, 7));
  EXPECT_EQ(from(blob), "07 07 07 07 07 07");
  blob.WriteData({});
  EXPECT_EQ(from(blob), "");
}

TYPED_TEST(BinaryKind, TextFormsAreHexadecimal) {
  TypeParam field("b", 3);
  EXPECT_EQ(field.GetValueAsXMLString(2), "");
  field.SetValueFromString("\n 01 ab 00 FF\n");
  EXPECT_EQ(field.GetValueAsXMLString(2), "\n\t\t\t01 AB 00\n\t\t");
  // Neither call changes the value; the limit of 2 then shows two of the three bytes still held.
  field.SetValueFromString("no hex");
  field.SetString("02");
  EXPECT_EQ(field.GetValueAsString(2), "01 AB");

  std::array<char, 8> buffer{};
  EXPECT_EQ(std::string(buffer.data(), field.GetString(buffer)), "\x01\xAB\0"s);
  field.SetFlags(Indexed | IndexByWords, false);
  EXPECT_EQ(field.GetFlags(), Stored);
}

TEST(FixedBinary, SlotStartsWithTheLengthInTheVolumesOrder) {
  // A slot is a 16-bit length and 4 data bytes: "abcdef" is cut to 4, and "x" is filled up with
  // three zeros.
  for (const auto& [order, slots] : {std::pair(KRN_ByteOrder::Native, "\4\0abcd\1\0x\0\0\0"s),
                                     std::pair(KRN_ByteOrder::Foreign, "\0\4abcd\0\1x\0\0\0"s)}) {
    TestTable table({.order = order});
    auto& field = table.Add<BF_FixedBinary>("b", 4);
    BF_STRING source("s");
    for (const char* text : {"abcdef", "x"}) {
      source.SetCString(text);
      field.SetFromField(source);
      table->AddRecord();
    }
    EXPECT_EQ(test::ReadValueFile(field), slots);

    // 5 is one more than the slot has data bytes, so the read must fail.
    field.GetDescription().valueFile->WriteNumber<uint16_t>(0, 5);
    EXPECT_ERROR(KRN_Error::FieldError, field.ReadRecord(1));
  }
}

}  // namespace
}  // namespace korrindel
