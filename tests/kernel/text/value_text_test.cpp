/*
 * Checks how typed field values are parsed from text and printed back. One table of conversions
 * drives both KRN_FormatValue, which fills a buffer of fixed room, and KRN_WriteScalar, which asks
 * a writer for room. The date tests fix the packed bit layout and follow which format is current
 * as its owners come and go.
 */
#include "kernel/text/value_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/base/kernel.h"

namespace korrindel {
namespace {

using enum KRN_FieldType;

const KRN_DateTimeFormat kAmerican;
const KRN_DateTimeFormat kGerman{
    .dateOrder = KRN_DateOrder::DayMonthYear, .dateSeparator = '.', .timeSeparator = ','};
// With a pivot of 0 no century is added, so the year 5 prints as 0005, while the default format
// turns 20 into 2020 and 21 into 1921.
const KRN_DateTimeFormat kIso{
    .dateOrder = KRN_DateOrder::YearMonthDay, .dateSeparator = '-', .pivot = 0};
const KRN_DateTimeFormat kNoOrder{.dateOrder = KRN_DateOrder{3}};

// `input` is parsed into a value of `size` bytes, which then prints as `output`.
struct Conversion {
  // The format is held by reference, so a row must name one that outlives the table, as the
  // constants above do.
  KRN_FieldType type;
  size_t size;
  std::string input;
  std::string output;
  const KRN_DateTimeFormat& format = kAmerican;
};

// Integers are pinned to a 32-bit limit and then cut to the field: 300 in a Byte leaves 44, while
// 4294967296 is pinned first and leaves 255. Date parts are cut to their bits too, so day 40
// becomes 8 and second 65 becomes 1.
const Conversion kConversions[] = {
    {Boolean, 1, "1x", "1"},
    {Boolean, 1, "TrueColor", "1"},
    {Boolean, 1, "tru", "0"},
    {Boolean, 1, "", "0"},
    {Byte, 1, "300", "44"},
    {Byte, 1, "4294967296", "255"},
    {Short, 2, " +32768", "-32768"},
    {UShort, 2, "-1", "65535"},
    {Medium, 3, "8388608", "-8388608"},
    {UMedium, 3, "-1", "16777215"},
    {Long, 4, "2147483648", "2147483647"},
    {Long, 4, "-99999999999999999999999", "-2147483648"},
    {Long, 4, "none", "0"},
    {ULong, 4, "-2", "4294967294"},
    {ObjectPtr, 4, "4294967296", "4294967295"},
    {ID, 4, "7.9", "7"},
    {LLong, 8, "-9223372036854775808", "-9223372036854775808"},
    {ULLong, 8, "-1", "18446744073709551615"},
    {Float, 4, "0.33333333", "0.333333"},
    {Float, 4, "1e39", "INF"},
    {Double, 8, "0.1", "0.1"},
    {Double, 8, "-1.2345678901234567e-300", "-1.234567890123457E-300"},
    {Double, 8, "Nancy", "0"},
    {String, 4, "abcdef", "abc"},
    {VarChar, 9, "abc", "abc"},
    {Date, 4, "2/3/20", "02/03/2020"},
    {Date, 4, "2-3x21", "02/03/1921"},
    {Date, 4, "2/3/100", "02/03/0100"},
    {Date, 4, "12/31", "12/31/2000"},
    {Date, 4, "12//31/1999", "12/00/2000"},
    {Date, 4, "13/40/0005", "13/08/2005"},
    {Date, 4, "-3/15/44", "03/15/-0044"},
    {Date, 4, "15/31/-4194304", "15/31/-4194304"},
    {Date, 4, "-1/1/-2147483648", "01/01/0000"},
    {Date, 4, "29/2/2004", "29.02.2004", kGerman},
    {Date, 4, "5/2/3", "0005-02-03", kIso},
    {Date, 4, "-0044-03-15", "-0044-03-15", kIso},
    {Date, 4, "2/3/2004", "", kNoOrder},
    {Time, 4, "7:5", "07:05:00"},
    {Time, 4, "25:61:65", "25,61,01", kGerman},
    {Time, 4, "-1:63:63", "65535:63:63"},
    {DateTime, 8, "2/29/4 7:5:9", "02/29/2004 07:05:09"},
    {DateTime, 8, "29.2.2004", "29.02.2004 00,00,00", kGerman},
    {DateTime, 8, "-44-3-15T65535:2:3", "4294967252-03-15 65535:02:03", kIso},
    {DateTime, 8, "03/15/4294967252 01:02:03", "03/15/4294967252 01:02:03"},
    {DateTime, 8, "2/3/2004 1:2:3", "", kNoOrder},
    {BLOB, 4, "12", ""},
    {TablePtr, 4, "12", ""},
};

// Every buffer is a heap block of the exact size, so that the sanitizers see any step beyond it.
TEST(ValueText, ValuesAreParsedAndPrintedWithinTheirBuffers) {
  for (const Conversion& c : kConversions) {
    SCOPED_TRACE(c.input);
    const std::vector<char> input(c.input.begin(), c.input.end());
    // The filler makes bytes that the parser fails to write show up in the printed text.
    std::vector<uint8_t> value(c.size, 0x55);
    KRN_ParseValue(value, c.type, {input.data(), input.size()}, c.format);

    // Each room from 1 up is tried. A room of n holds n - 1 characters and the terminator, to
    // which the returned pointer must point; the last two rooms are larger than needed.
    for (size_t room = 1; room <= c.output.size() + 2; ++room) {
      std::vector<char> out(room, '?');
      char* end = KRN_FormatValue(value, c.type, out, c.format);
      EXPECT_EQ(std::string(out.data(), end), c.output.substr(0, room - 1));
      EXPECT_EQ(*end, '\0');
    }
  }
}

// A writer is asked once, for the room of the whole text; one that has none gets nothing written.
TEST(ValueText, AWriterIsAskedOnceForTheWholeText) {
  struct Writer {
    char* Reserve(size_t length) {
      lengths.push_back(length);
      room.assign(length, '?');
      return refuses ? nullptr : room.data();
    }
    bool refuses = false;
    std::vector<size_t> lengths;
    std::string room;
  };
  for (const Conversion& c : kConversions) {
    // The two text types are left to the test above, as KRN_WriteScalar is tried with scalars
    // here.
    if (c.type == String || c.type == VarChar) continue;
    SCOPED_TRACE(c.input);
    std::vector<uint8_t> value(c.size, 0x55);
    KRN_ParseValue(value, c.type, c.input, c.format);
    for (const bool refuses : {false, true}) {
      Writer writer;
      writer.refuses = refuses;
      // The return type is spelled out because a lambda would otherwise return a copy of the
      // format.
      KRN_WriteScalar(
          value, c.type, [&]() -> const KRN_DateTimeFormat& { return c.format; }, writer);
      // An empty output, as for a BLOB, still makes one request, of length 0.
      EXPECT_EQ(writer.lengths, std::vector<size_t>{c.output.size()});
      EXPECT_EQ(writer.room, refuses ? std::string(c.output.size(), '?') : c.output);
    }
  }
}

TEST(ValueText, AShortTextGivesNoRoomPastItsCapacity) {
  KRN_ShortText text;
  KRN_ShortText::Writer writer(text);
  EXPECT_NE(writer.Reserve(KRN_ShortText::kCapacity - 1), nullptr);
  // One character of room is left, so a request for two is refused, and the refusal must not use
  // up that one.
  EXPECT_EQ(writer.Reserve(2), nullptr);
  EXPECT_NE(writer.Reserve(1), nullptr);
  EXPECT_EQ(text.View().size(), KRN_ShortText::kCapacity);
}

TEST(ValueText, SomeTextsLeaveTheValueAlone) {
  for (const KRN_FieldType type : {LLong, ULLong, FixedBinary, VarBinary, Text}) {
    std::string value = "12345678";
    // Without digits these types keep their old bytes, whereas a Long is set to 0 by "none" in the
    // table above.
    KRN_ParseValue(AsMutableBytes(value), type, "-x");
    EXPECT_EQ(value, "12345678");
  }
}

TEST(ValueText, BinaryValuesAreCopiedWithoutATerminator) {
  std::string out = "????";
  // Four bytes of room take three of the value, as if a terminator followed, but the fourth byte
  // stays untouched.
  EXPECT_EQ(KRN_FormatValue(std::vector<uint8_t>{'a', 0, 'b', 'c'}, VarBinary, out), &out[3]);
  EXPECT_EQ(out, std::string("a\0b?", 4));
}

TEST(DateTime, PackedFormsAreFixed) {
  // The year starts at bit 9 and the month at bit 5: 2003 * 512 + 2 * 32 + 26 = 1025626.
  EXPECT_EQ(KRN_ParseDate("2003-02-26", kIso), 1025626u);
  // The date fills the high 32 bits. The time is 1 * 4096 + 2 * 64 + 3 = 4227, which is 0x1083.
  EXPECT_EQ(KRN_ParseDateTime("2003-02-26 01:02:03", kIso), 0x000FA65A'00001083u);
  // With no usable order neither date nor time is read, and just the default year 2000 remains, at
  // bit 9 of the high half.
  EXPECT_EQ(KRN_ParseDateTime("2/3/4 1:2:3", kNoOrder), uint64_t{2000} << 41);
}

TEST(DateTime, TheCurrentFormatNeverOutlivesItsOwner) {
  KRN_InitKernel();
  const KRN_DateTimeFormat* initial = KRN_DefaultDateTimeFormat.get();
  ASSERT_NE(initial, nullptr);
  {
    const KRN_DateTimeFormat own = kIso;
    KRN_CurrentDateTimeFormat = &own;
    // A second start must not replace the format that is current, nor may the end of an unrelated
    // format, just below, reset it.
    KRN_InitKernel();
    { const KRN_DateTimeFormat other; }
    EXPECT_EQ(KRN_FormatScalar(std::vector<uint8_t>(4), Date).View(), "0000-00-00");
  }
  // When the current format is destroyed, the default one takes its place, so the pointer does not
  // dangle.
  EXPECT_EQ(KRN_CurrentDateTimeFormat, initial);

  KRN_ShutDownKernel();
  EXPECT_EQ(KRN_CurrentDateTimeFormat, nullptr);
  // With no current format left, printing falls back to month, day and year with slashes.
  EXPECT_EQ(KRN_FormatScalar(std::vector<uint8_t>(4), Date).View(), "00/00/0000");
}

}  // namespace
}  // namespace korrindel
