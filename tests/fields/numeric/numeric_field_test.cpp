/*
 * Checks how number, date, time and pointer fields store, convert, print, order and search their
 * values. Conversions mostly run on fields that belong to no table, while storage, searches and
 * date formats need a TestTable for its files, records or settings. Many tests walk a list of
 * cases whose expected bytes, texts or record numbers are written out, so a change of file format
 * or rounding shows up as a failed case.
 */
#include "fields/numeric/numeric_field.h"

#include <gmock/gmock.h>

#include <limits>
#include <numeric>

#include "fields/column_reader.h"
#include "fields/field_factory.h"
#include "fields/numeric/date_time_fields.h"
#include "fields/numeric/pointer_fields.h"
#include "fields/text/string_field.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/hex.h"
#include "tests/fields/table_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using testing::ElementsAre;
using Records = std::vector<RecID>;

TEST(NumericField, StoresGoldenBytes) {
  // Three-byte numbers keep their low byte first in both orders: 66051 is 0x010203 and is stored
  // as 03 02 01. A time packs hours * 4096 + minutes * 64 + seconds, so 23:59:59 is 98043, or
  // 0x00017EFB. The foreign order reverses all eight bytes of a DateTime together, which puts its
  // date first. Text changes its character code instead, from E9 to 8E.
  const struct {
    KRN_FieldType type;
    const char* text;
    const char* native;
    const char* foreign;
  } kCases[] = {
      {Short, "-2", "FE FF", "FF FE"},
      {Medium, "-2", "FE FF FF", "FE FF FF"},
      {UMedium, "66051", "03 02 01", "03 02 01"},
      {Long, "1", "01 00 00 00", "00 00 00 01"},
      {Float, "1", "00 00 80 3F", "3F 80 00 00"},
      {Date, "2003-02-26", "5A A6 0F 00", "00 0F A6 5A"},  // 1,025,626
      {DateTime, "2003-02-26 23:59:59", "FB 7E 01 00 5A A6 0F 00", "00 0F A6 5A 00 01 7E FB"},
      {String, "\xE9", "E9 00", "8E 00"},
  };
  for (const KRN_ByteOrder order : kBothByteOrders) {
    TestTable table({.order = order});
    table.GetDataBase().SetDateFormat(KRN_DateOrder::YearMonthDay);
    table.GetDataBase().SetDateSeparator('-');
    table.GetDataBase().SetTimeSeparator(':');
    for (const auto& each : kCases) {
      // A length of 1 keeps the stored string to two bytes, the character and its closing zero.
      auto field = each.type == String ? std::make_unique<BF_STRING>("s", 1)
                                       : KRN_CreateField("n", each.type);
      table.Add(std::move(field)).SetString(each.text);
    }
    table->AddRecord();
    table->FirstRecord();
    for (size_t i = 0; i < std::size(kCases); ++i) {
      KRN_BaseField& field = *table->GetFields()[i];
      // With a single record, the whole value file is just the one value, so nothing else may be
      // written to it.
      EXPECT_EQ(KRN_HexDump(ReadWholeFile(*field.GetDescription().valueFile)),
                order == KRN_ByteOrder::Native ? kCases[i].native : kCases[i].foreign);
      EXPECT_EQ(field.GetValueAsString(), kCases[i].text);
    }
  }
}

TEST(NumericField, AssignmentConvertsAsMachineTypesDo) {
  // Integers wrap to the target's width: 300 - 256 gives 44 in a Byte, and 8388608, which is 2^23,
  // sets the sign bit of a Medium. Floating values lose their fraction towards zero, and 3e9 stops
  // at the largest Long instead of wrapping. The same text can differ by target: "0x10" is 16 for
  // an LLong but 0 for a Long.
  const struct {
    KRN_FieldType from;
    const char* text;
    KRN_FieldType to;
    const char* result;
  } kCases[] = {
      {Long, "300", Byte, "44"},
      {Medium, "-2", Long, "-2"},
      {UMedium, "16777214", Long, "16777214"},
      {Long, "8388608", Medium, "-8388608"},
      {ULLong, "18446744073709551615", Double, "1.844674407370955E+19"},
      {Float, "-2.9", Short, "-2"},
      {Double, "3e9", ULong, "3000000000"},
      {Double, "3e9", Long, "2147483647"},
      {Double, "1e19", ULLong, "10000000000000000000"},
      {Double, "-1", ULLong, "18446744073709551615"},
      {Double, "NAN", LLong, "0"},
      {Boolean, "true", Double, "1"},
      {String, "300", Byte, "44"},
      {String, "-1", UMedium, "16777215"},
      {VarChar, "0x10", LLong, "16"},
      {VarChar, "0x10", Long, "0"},
      {Time, "1:2:3", Long, "0"},
      {ID, "7", LLong, "7"},
      {ID, "7", ULLong, "0"},
  };
  for (const auto& each : kCases) {
    const auto source = KRN_CreateField("from", each.from);
    const auto target = KRN_CreateField("to", each.to);
    source->SetString(each.text);
    // Starting from 7 shows that a result of 0 was written by the assignment and not left over.
    target->SetString("7");
    target->SetFromField(*source);
    EXPECT_EQ(target->GetValueAsString(), each.result) << each.text;
  }
}

TEST(NumericField, TextIsCutOnlyToTheCallersLimit) {
  BF_LONG number("n", KRN_FieldFlags::Nullable);
  char buffer[4] = "xxx";
  EXPECT_EQ(number.GetValueAsString(), std::nullopt);
  // The returned pointer marks where the text ends, so a null value gives back the start of the
  // buffer.
  EXPECT_EQ(number.GetString(buffer), buffer);

  number.SetValue(INT32_MIN);
  EXPECT_EQ(number.GetValueAsString(), "-2147483648");
  EXPECT_EQ(number.GetValueAsString(2), "-2");
  // Four bytes hold three characters and the closing zero, so the text is cut to "-21".
  EXPECT_EQ(number.GetString(buffer), buffer + 3);
  EXPECT_STREQ(buffer, "-21");

  BF_TIME time("t");
  // The hours need five digits here, so the text outgrows GetMaxLength; a buffer must not be sized
  // by that length alone.
  time.SetValue(KRN_PackTime({65535, 0, 0}));
  EXPECT_GT(time.GetValueAsXMLString(0)->size(), time.GetMaxLength());
}

TEST(NumericField, KeysHaveATotalOrderAndAFirstByte) {
  const BF_DOUBLE real("d");
  const auto compare = [&](double a, double b) {
    return real.CompareRawValues(reinterpret_cast<KRN_Key>(&a), reinterpret_cast<KRN_Key>(&b));
  };
  using Limits = std::numeric_limits<double>;
  // NaN compares false with everything in C++, which would leave sorted keys without a fixed place
  // for it. Here all NaNs are equal, whatever their sign, and come after infinity.
  EXPECT_EQ(compare(Limits::quiet_NaN(), -Limits::quiet_NaN()), 0);
  EXPECT_EQ(compare(Limits::quiet_NaN(), Limits::infinity()), 1);
  EXPECT_EQ(compare(Limits::infinity(), Limits::quiet_NaN()), -1);

  // The expected byte is the highest one, with its top bit flipped for signed types so that
  // negative keys sort first as unsigned bytes. As a Short the key is 0x01FF, and 0x01 becomes
  // 0x81; as a Medium, 0xFE becomes 0x7E. UMedium gives 0 although its highest byte is 0xFE, so a
  // 0 need not reflect the key.
  const uint8_t key[] = {0xFF, 0x01, 0xFE, 0xFF, 0, 0, 0, 0};
  const std::pair<KRN_FieldType, int> kFirstBytes[] = {
      {Byte, 0xFF},  {Short, 0x81}, {UShort, 0x01}, {Medium, 0x7E}, {UMedium, 0}, {Long, 0x7F},
      {ULong, 0xFF}, {Date, 0x7F},  {Time, 0xFF},   {ID, 0x7F},     {LLong, 0},   {Float, 0}};
  for (const auto& [type, first] : kFirstBytes) {
    EXPECT_EQ(KRN_CreateField("n", type)->GetKeyFirstByte(key), first) << KRN_GetTypeName(type);
  }
}

TEST(NumericField, SearchesCompareWithTheTrueValueOfABound) {
  TestTable table;
  auto& byte = table.Add<BF_BYTE>("byte");
  auto& number = table.Add<BF_LONG>("long");
  auto& wide = table.Add<BF_ULLong>("wide");
  auto& pointer = table.Add<BF_TablePTR>("pointer", nullptr);
  auto& id = table.Add<F_ID>("id");
  // These become records 1 to 4. In the byte field -3 wraps to 253, the wide values end at
  // UINT64_MAX, and the pointers are 0, 5, 6 and 47.
  for (const int value : {-3, 2, 3, 44}) {
    byte.SetValue(value);
    number.SetValue(value);
    wide.SetValue(UINT64_MAX - 44 + value);
    pointer.SetValue(value + 3);
    table->AddRecord();
  }
  pointer.DropIndex();  // a plain table does not keep it in step

  const auto equal = KRN_TextBounds::Exactly;
  // The flag after each bound tells whether the bound itself belongs to the range, and an empty
  // bound leaves that end open.
  const auto below = [](const char* text) { return KRN_TextBounds{{}, false, text, false}; };
  const auto above = [](const char* text) { return KRN_TextBounds{text, false, {}, false}; };
  // A bound must not be converted to the field's type first: 300 would wrap to 44 in a byte and
  // wrongly find record 4. Likewise, 2.5 cut to 2 would drop record 2 from the values below it.
  // Text is read as far as it forms a number, so "3x" means 3 and "none" means 0.
  const struct {
    KRN_BaseField& field;
    KRN_TextBounds bounds;
    Records found;
  } kCases[] = {
      {byte, equal("300"), {}},
      {byte, below("300"), {1, 2, 3, 4}},
      {byte, above("-1"), {1, 2, 3, 4}},
      {number, below("2.5"), {1, 2}},
      {number, equal("2.5"), {}},
      {number, equal(" +2.00"), {2}},
      {number, equal("-3"), {1}},
      {number, equal("+0044"), {4}},
      {number, equal("-0"), {}},
      {number, equal("3x"), {3}},
      {number, {"-3", false, "999999999999999999", true}, {2, 3, 4}},
      {number, above("-3.5"), {1, 2, 3, 4}},
      {number, {"-2.5", true, "4.4e1", true}, {2, 3, 4}},
      {number, below("1e999"), {1, 2, 3, 4}},
      {number, below("none"), {1}},
      {wide, equal("18446744073709551615"), {4}},
      {wide, equal("-18446744073709551573"), {}},
      {wide, above("18446744073709551573.5"), {3, 4}},
      {wide, above("99999999999999999999999999999999999999999999"), {}},
      {pointer, below("-1"), {}},
      {pointer, below("5000000000"), {1, 2, 3, 4}},
      {id, below("0"), {}},
      {id, above("4294967295"), {}},
      {id, {"2", true, "4", false}, {2, 3}},
      {id, {"0", true, {}, true}, {1, 2, 3, 4}},
      {id, {"0", true, "5", true}, {}},
      {id, {"0", false, "5", true}, {1, 2, 3, 4}},
  };
  for (const auto& each : kCases) {
    EXPECT_EQ(RecordsOf(*each.field.FindRangeByText(each.bounds)), each.found)
        << each.field.GetName() << " " << each.bounds.low.value_or("") << " .. "
        << each.bounds.high.value_or("");
  }
  // The searches left the long field indexed, though nothing in this test asks for that, while the
  // id field answers without an index.
  EXPECT_EQ(table.GetProperty(number, KRN_SchemaKind::FieldIndexed), "1");
  EXPECT_FALSE(id.IsIndexed());

  table->GoToRecord(3);
  table->DeleteRecord();
  // Ranges of ids must leave out deleted records, even when the id is asked for exactly.
  EXPECT_THAT(RecordsOf(*id.FindRangeByText(above("1"))), ElementsAre(2, 4));
  EXPECT_THAT(RecordsOf(*id.FindRangeByText(equal("3"))), ElementsAre());
}

TEST(NumericField, BatchesCrossTheBlocksOfASmallCache) {
  TestTable table;
  auto& medium = table.Add<BF_Medium>("three bytes, which no block holds a whole number of");
  // The 60,000 values take 180,000 bytes, and some of them lie across the border of two blocks.
  // Each value is the negated record number, so a misplaced read shows up.
  Records records(60'000);
  std::iota(records.begin(), records.end(), 1);
  for (const RecID record : records) {
    medium.SetValue(-static_cast<int32_t>(record));
    table->AddRecord();
  }
  KRN_ColumnReader reader(medium);
  const KRN_ValueBatch& batch = reader.ReadBatch(records);
  for (size_t i = 0; i < records.size(); ++i) {
    ASSERT_EQ(KRN_Medium::Load(batch.GetBytes(i).data()), -static_cast<int32_t>(records[i]));
  }
}

TEST(DateTimeField, TakesAndGivesItsHalves) {
  BF_DATE date("d");
  BF_TIME time("t");
  BF_DateTime both("dt");
  both.SetValue(KRN_PackDateTime(11, 22));
  date.SetFromField(both);
  time.SetFromField(both);
  EXPECT_EQ(date.GetValue(), 11);
  EXPECT_EQ(time.GetValue(), 22U);

  date.SetValue(33);
  both.SetFromField(date);
  // Assigning a date replaces only that half, and the 22 of the time stays.
  EXPECT_EQ(both.GetValue(), KRN_PackDateTime(33, 22));
  time.SetFromField(date);
  EXPECT_EQ(time.GetValue(), 0U);
  // The time was just set to 0 by a source that has none, so only the date half, 33, survives.
  both.SetFromField(time);
  EXPECT_EQ(both.GetValue(), KRN_PackDateTime(33, 0));
}

TEST(DateTimeField, EveryConversionUsesTheFormatOfItsOwnDataBase) {
  TestTable dayFirst;
  TestTable yearFirst;
  dayFirst.GetDataBase().SetDateFormat(KRN_DateOrder::DayMonthYear);
  dayFirst.GetDataBase().SetDateSeparator('.');
  yearFirst.GetDataBase().SetDateFormat(KRN_DateOrder::YearMonthDay);
  yearFirst.GetDataBase().SetDateSeparator('-');
  auto& first = dayFirst.Add<BF_DATE>("date");
  auto& text = dayFirst.Add<BF_STRING>("text");
  auto& second = yearFirst.Add<BF_DATE>("date");

  first.SetString("26.02.2003");
  // Between two dates the value passes without depending on either format; only the printed text
  // follows the target's database.
  second.SetFromField(first);
  EXPECT_EQ(second.GetValueAsString(), "2003-02-26");
  text.SetFromField(first);
  EXPECT_EQ(text.GetText(), "26.02.2003");

  BF_DATE unattached("date");
  // This field has no database to take a format from, so the text has to be read by that of its
  // source. The result is 2003 * 512 + 2 * 32 + 26.
  unattached.SetFromField(text);
  EXPECT_EQ(unattached.GetValue(), 1'025'626);
}

TEST(PointerField, TakesTheRawBytesThatASourceHas) {
  BF_TablePTR pointer("p", nullptr);
  BF_FLOAT real("f");
  real.SetValue(1);
  // The pointer takes the bits of the float 1.0, not the number 1.
  pointer.SetFromField(real);
  EXPECT_EQ(pointer.GetValue(), 0x3F800000U);
  BF_SHORT narrow("s");
  narrow.SetValue(-1);
  // Only the two bytes of the source are taken and the rest is zero, so -1 is not widened to
  // 0xFFFFFFFF.
  pointer.SetFromField(narrow);
  EXPECT_EQ(pointer.GetValue(), 0xFFFFU);
}

}  // namespace
}  // namespace korrindel
