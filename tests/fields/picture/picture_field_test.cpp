/*
 * Checks how a picture field turns bitmaps into stored JPEG values and back. SetPicture encodes a
 * bitmap, ReadAllData shows the stored bytes, and ReadPictureData and GetPicture interpret them. A
 * value starts with a type and a length of 4 bytes each; a 10-byte frame follows, then the data.
 * Several cases write such values directly, to see what the reading side makes of junk, wrong
 * lengths and other types.
 */
#include "fields/picture/picture_field.h"

#include <gmock/gmock.h>

#include "tests/fields/picture/test_bitmap.h"
#include "tests/fields/table_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace std::string_literals;
using test::TestTable;

std::string ReadPictureText(BF_Picture& field) {
  return std::string(AsText(field.ReadPictureData().bytes));
}

void ExpectRoundTrip(BF_Picture& field, const test::Image& image, test::BitmapLayout layout) {
  ASSERT_TRUE(field.SetPicture(test::MakeBitmap(image, layout).data(), 95));
  // Reading the new record back makes the checks below work on what was stored, not on what
  // SetPicture left in the field.
  field.ReadRecord(field.GetTable()->AddRecord());
  // The JPEG starts at 18, behind the 8 bytes of type and length and the 10 of the frame.
  test::ExpectSameSquares(test::DecodeJPEG(AsBytes(field.ReadAllData()).subspan(18)), image);
  const KRN_DIB bitmap = field.GetPicture();
  ASSERT_TRUE(bitmap);
  test::ExpectSameSquares(test::ReadBitmap(bitmap.get()), image);
}

TEST(Picture, EveryKindOfBitmapKeepsItsColoursAndOrientation) {
  for (const KRN_FieldFlags flags : {KRN_FieldFlags::None, KRN_FieldFlags::Compressed}) {
    TestTable table;
    auto& field = table.Add<BF_Picture>("p", flags);
    for (const uint16_t bitCount : {1, 4, 8, 16, 24, 32}) {
      SCOPED_TRACE(bitCount);
      const uint32_t colors = bitCount == 1 ? 2 : 5;
      ExpectRoundTrip(field, test::MakeSquares(1, 1, colors), {bitCount});
      ExpectRoundTrip(field, test::MakeSquares(61, 32, colors), {bitCount});
      // Top-down rows behind a 124-byte header: neither the row order nor the place of the colours
      // may be taken for granted.
      ExpectRoundTrip(field, test::MakeSquares(31, 29, colors), {bitCount, true, 124});
    }
    EXPECT_EQ(table.Diagnose(), "");
  }
}

TEST(Picture, HeaderHoldsTypeLengthAndFrame) {
  TestTable table;
  auto& field = table.Add<BF_Picture>("p");
  const std::vector<uint8_t> bitmap = test::MakeBitmap(test::MakeSquares(300, 20, 5));
  field.SetPicture(bitmap.data(), 50);
  const std::string value = field.ReadAllData();
  std::array<uint16_t, 9> words{};
  std::memcpy(words.data(), value.data(), sizeof words);
  const size_t size = value.size() - 18;
  // Compared as 16-bit words, so the JPEG has to stay below 64 KiB for the upper halves to be 0.
  // The length counts the frame, hence size + 10; height comes before width.
  EXPECT_THAT(words, testing::ElementsAre(20, 0, size + 10, 0, size, 0, 0, 20, 300));

  // 100 is the highest quality that has an effect of its own: after 101 the value is still the one
  // that 50 gave.
  field.SetPicture(bitmap.data(), 101);
  EXPECT_EQ(field.ReadAllData(), value);
  field.SetPicture(bitmap.data(), 100);
  EXPECT_GT(field.GetDataSize(), value.size());
}

// A system table keeps its store in the description volume, which can be foreign.
TEST(Picture, ForeignStoreSwapsTheWordsButNotTheFrame) {
  TestTable table({.order = KRN_ByteOrder::Foreign, .kind = KRN_FileKind::SystemData});
  auto& field = table.Add<BF_Picture>("p");
  field.WritePictureData(7, AsBytes("hello"));
  // The frame keeps its length 5 with the low byte first, while type 7 and length 10 + 5 = 0x0F
  // turn round. The s suffix keeps the zeros in the strings.
  const std::string framed = "\5\0\0\0\0\0\0\0\0\0hello"s;
  EXPECT_EQ(field.ReadAllData(), "\0\0\0\7\0\0\0\x0F"s + framed);
  EXPECT_EQ(field.ReadPictureData().type, 7);
  EXPECT_EQ(ReadPictureText(field), framed);
  EXPECT_FALSE(field.GetPicture());
}

TEST(Picture, AMissingKeyIsAnErrorAndNotJustARefusal) {
  TestTable table;
  table.Add<BF_Picture>("p").ChangeEncryption(nullptr, test::MakeKey("key"));
  table.Reopen();
  const std::vector<uint8_t> bitmap = test::MakeBitmap(test::MakeSquares(16, 16, 2));
  EXPECT_ERROR(KRN_Error::WrongEncryptionKey, table.Get<BF_Picture>("p").SetPicture(bitmap.data()));
}

TEST(Picture, JPEGDataStartsAtItsMarker) {
  TestTable table;
  auto& field = table.Add<BF_Picture>("p");
  const std::string jpeg(AsText(test::MakePlainJPEG(1, 0)));
  // The FF before the JPEG makes FF FF D8, so a search that skips two bytes after a failed match
  // would miss the marker.
  field.WritePictureData(kJPEGPictureType, AsBytes("junk\xFF" + jpeg));
  EXPECT_EQ(ReadPictureText(field), jpeg);
  EXPECT_TRUE(field.GetPicture());

  field.WritePictureData(kJPEGPictureType, AsBytes("no marker\xFF"));
  EXPECT_EQ(ReadPictureText(field), "");
  EXPECT_FALSE(field.GetPicture());
}

TEST(Picture, ForgedLengthWordGivesNoPicture) {
  TestTable table;
  auto& field = table.Add<BF_Picture>("p");
  EXPECT_FALSE(field.GetPicture());
  field.WritePictureData(kJPEGPictureType, test::MakePlainJPEG(1, 0));
  // 9 is one less than the frame, and the size less 7 is one more than what follows the 8 bytes of
  // type and length. UINT32_MAX would overflow if 8 were added in 32 bits.
  for (const uint32_t length : {0U, 9U, field.GetDataSize() - 7, UINT32_MAX}) {
    std::array<uint8_t, 4> word{};
    KRN_Store<uint32_t>(word.data(), length);
    field.WriteData(word, 4);
    EXPECT_FALSE(field.GetPicture()) << length;
    EXPECT_EQ(ReadPictureText(field), "") << length;
  }
}

TEST(Picture, RefusedBitmapLeavesTheValue) {
  TestTable table;
  auto& field = table.Add<BF_Picture>("p");
  field.WriteData(AsBytes("before"));
  EXPECT_FALSE(field.SetPicture(nullptr));
  for (const auto& [offset, word] : {std::pair(14, 2), {4, 70000}}) {
    std::vector<uint8_t> bitmap = test::MakeBitmap(test::MakeSquares(1, 1, 1));
    KRN_Store<int32_t>(&bitmap[offset], word);
    EXPECT_FALSE(field.SetPicture(bitmap.data()));
  }
  EXPECT_EQ(field.ReadAllData(), "before");
}

}  // namespace
}  // namespace korrindel
