/*
 * Checks a field that keeps one bit per record, record n in bit (n - 1) % 8 of byte (n - 1) / 8.
 * The tests fill small tables with texts, then compare the raw bytes of the value file, the record
 * sets that searches return and the messages of Diagnose. Searches must also respect deletion,
 * which the bits alone do not show.
 */
#include "fields/boolean/boolean_field.h"

#include <gmock/gmock.h>

#include "fields/numeric/numeric_field.h"
#include "fields/text/varchar_field.h"
#include "kernel/sets/array_set.h"
#include "tests/fields/stored_bytes.h"
#include "tests/fields/table_fixture.h"

namespace korrindel {
namespace {

using enum KRN_FieldFlags;
using test::AddTexts;
using test::RecordsOf;
using test::TestTable;
using testing::ElementsAre;
using Records = std::vector<RecID>;

TEST(Boolean, FlagsAreFixed) {
  BF_BOOL field("b", Nullable);
  // Neither call changes anything, and the Nullable given to the constructor is dropped as well.
  field.SetFlags(Unique | Nullable, false);
  field.ClearFlags(Indexed, false);
  EXPECT_EQ(field.GetFlags(), Stored | Indexed);
}

// 257 is 0x101 with a low byte of 1, hence true; 256 is 0x100, hence false. 512.7 loses its
// fraction first and becomes 0x200, and "true" is no number, so it counts as 0.
TEST(Boolean, AssignmentLooksAtTheLowestByte) {
  BF_BOOL field("b");
  BF_DOUBLE number("d");
  BF_STRING text("s");
  for (const auto& [value, expected] :
       {std::pair("257", true), {"256", false}, {"512.7", false}, {"-1", true}, {"true", false}}) {
    for (KRN_BaseField* source : std::array<KRN_BaseField*, 2>{&number, &text}) {
      source->SetString(value);
      // Starts from the opposite value, so an assignment that did nothing would fail.
      field.SetValue(!expected);
      field.SetFromField(*source);
      EXPECT_EQ(field.GetValue(), expected) << value << " in " << source->GetName();
    }
  }
}

TEST(Boolean, SearchesAnswerFromTheBits) {
  TestTable table;
  auto& field = table.Add<BF_BOOL>("b");
  AddTexts(field, {"0", "1", "TRUEx", "1", "yes"});
  table->GoToRecord(4);
  table->DeleteRecord();
  // 0x0E has bits 1 to 3 set, for records 2 to 4. The bit of the deleted record 4 stays, so the
  // searches below have to leave that record out themselves.
  EXPECT_EQ(test::ReadValueFile(field), "\x0E");

  const Records no = {1, 5};
  const Records yes = {2, 3};
  const Records all = {1, 2, 3, 5};
  // Each bound is a text and whether it is included. Bounds given high to low are exchanged, an
  // empty one leaves its side open, and two that mean the same value find it even when both are
  // excluded, as "1" and "true" do in the first case.
  const std::pair<KRN_TextBounds, Records> cases[] = {
      {{"1", false, "true", false}, yes}, {{"0", true, "0", true}, no},
      {{"1", true, "0", true}, all},      {{"0", false, "1", true}, yes},
      {{"1", false, "0", true}, no},      {{"0", false, "1", false}, {}},
      {{"0", true, {}, true}, all},       {{"0", false, {}, true}, yes},
      {{"1", true, {}, true}, yes},       {{"1", false, {}, true}, {}},
      {{{}, true, "0", true}, no},        {{{}, true, "0", false}, {}},
      {{{}, true, "1", true}, all},       {{{}, true, "1", false}, no},
      {{{}, false, {}, false}, all}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(RecordsOf(*field.FindRangeByText(cases[i].first)), cases[i].second) << "case " << i;
  }

  EXPECT_EQ(RecordsOf(*field.FindBoolRangeSorted({})), all);
  // Here the order is by value: the false records 1 and 5, then the true ones.
  EXPECT_THAT(RecordsOf(*field.FindRangeSorted({})), ElementsAre(1, 5, 2, 3));
  field.SetValue(true);
  EXPECT_EQ(RecordsOf(*field.FindValue()), yes);
  EXPECT_EQ(field.CountValue(), 2U);
}

TEST(Boolean, SetColumnReplacesBitsWithoutGrowingTheFile) {
  TestTable table;
  auto& field = table.Add<BF_BOOL>("b");
  AddTexts(field, std::vector<const char*>(10, "1"));
  // 0x05 covers records 1 to 8 and sets 1 and 3. Records 9 and 10 lie in the second byte, which
  // keeps its bits.
  field.SetColumn(AsBytes("\x05"));
  EXPECT_THAT(RecordsOf(*field.FindBool(true)), ElementsAre(1, 3, 9, 10));
  // 0x80 sets record 8 alone, and 0xFE clears record 9 and sets 10. The bits and bytes past record
  // 10 must have no effect.
  field.SetColumn(AsBytes("\x80\xFE\xFF\xFF"));
  EXPECT_THAT(RecordsOf(*field.FindBool(true)), ElementsAre(8, 10));
  EXPECT_EQ(table.Diagnose(), "");
}

TEST(Boolean, DiagnosisAcceptsBothSoundLengthsAndPadding) {
  TestTable table;
  AddTexts(table.Add<BF_BOOL>("b"), std::vector<const char*>(8, "1"));
  EXPECT_EQ(table.Diagnose(), "");
  for (const char* key : {"secret", ""}) {
    table.ChangeKey(key);
    table.Reopen();
    EXPECT_EQ(table.Diagnose(), "") << key;
  }
  EXPECT_EQ(test::ReadValueFile(table.Get("b")), "\xFF");

  // Room for 24 records takes 3 bytes, one more than the diagnosis accepts for 8.
  table.Get("b").ResizeFilesNow(24);
  EXPECT_THAT(table.Diagnose(), testing::HasSubstr("(!) Table has 8 physical records so Bool field "
                                                   "must have length = 2 but it is = 3\n"));
}

TEST(Boolean, ConvertsToTextAndBack) {
  TestTable table;
  AddTexts(table.Add<BF_BOOL>("b"), {"1", "0", "0", "1"});
  table.Convert(table.Get("b"), std::make_unique<BF_VarChar>("b"));
  EXPECT_THAT(test::ReadTexts(table.Get("b")), ElementsAre("1", "0", "0", "1"));
  table.Convert(table.Get("b"), std::make_unique<BF_BOOL>("b"));
  EXPECT_EQ(test::ReadValueFile(table.Get("b")), "\x09");
}

}  // namespace
}  // namespace korrindel
