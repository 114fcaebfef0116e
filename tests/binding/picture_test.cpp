/*
 * Stores pictures in the photo field of the shop and reads them back as bitmaps and as raw bytes,
 * with checks of quality, framing, damaged or oversized data and a host that lacks a service. The
 * tests share a fixture holding a shop and a picture made from a known image.
 */
#include "tests/binding/plugin_fixture.h"
#include "tests/fields/picture/test_bitmap.h"

namespace korrindel::test {
namespace {

class Pictures : public PluginTest {
 protected:
  std::string GetBytes() { return mShop.photo.Call("GetFormatedPict").AsText(); }

  const Shop mShop = MakeShop();
  // Members are initialized in the order of their declaration, and mPicture is made from mImage.
  const Image mImage = MakeSquares(50, 35, 5);
  const Object mPicture = host::Picture(MakeBitmap(mImage));
};

TEST_F(Pictures, ComeBackAsBitmapsAndAsJPEG) {
  mShop.photo.Call("SetPicture", mPicture, 95);
  mShop.people.Call("UpdateRecord");
  mShop.db.Call("Close");
  ASSERT_TRUE(Open(mShop.db));

  mShop.people.Call("FirstRecord");
  EXPECT_EQ(mShop.photo.Call("GetPicture"), nullptr);
  EXPECT_EQ(mShop.photo.Call("GetFormatedPict"), nullptr);
  mShop.people.Call("LastRecord");
  ExpectSameSquares(ReadBitmap(host::GetBitmap(mShop.photo.Call("GetPicture"))), mImage);
  ExpectSameSquares(DecodeJPEG(AsBytes(GetBytes())), mImage);
  // Seen as a KBLOB, the same field gives no picture.
  EXPECT_EQ(mShop.photo.As(mHost.GetClass("KBLOB")).Call("GetPicture"), nullptr);
}

TEST_F(Pictures, TheDefaultQualityIs50) {
  mShop.photo.Call("SetPicture", mPicture);
  const std::string standard = GetBytes();
  // Values outside the range fall back to 50, and 65536 + 50 has 50 in its low 16 bits. Quality
  // 100 must give other bytes.
  for (const int32_t quality : {50, 101, -1, 65536 + 50, 100}) {
    mShop.photo.Call("SetPicture", mPicture, quality);
    EXPECT_EQ(GetBytes() == standard, quality != 100) << quality;
  }
}

TEST_F(Pictures, OtherDataIsKeptBehindItsFrame) {
  mShop.photo.Call("PutFormatedPict", 7, "abc");
  // The frame takes ten bytes and starts with the length of the data, here 3.
  EXPECT_EQ(GetBytes(), '\3' + std::string(9, '\0') + "abc");
  EXPECT_EQ(mShop.photo.Call("GetPicture"), nullptr);

  // Read from the low byte up, these bytes are the length 0x7fffffff, far more than the four bytes
  // stored.
  mShop.photo.Call("WriteRawData", "\xff\xff\xff\x7f", 4);
  EXPECT_EQ(mShop.photo.Call("GetFormatedPict"), "") << "the length word does not fit";
  // The low 16 bits are 20, the kind used for JPEG data below, but the text is no JPEG.
  mShop.photo.Call("PutFormatedPict", 65536 + 20, "no start marker");
  EXPECT_EQ(mShop.photo.Call("GetFormatedPict"), "");
}

TEST_F(Pictures, OneBeyondTheMemoryBudgetGives311AndADamagedOneNoCode) {
  const std::vector<uint8_t> plain = MakePlainJPEG(1, 100, {.arithmetic = true});
  const struct {
    const char* what;
    std::vector<uint8_t> jpeg;
    int32_t code;
  } cases[] = {
      {"damaged", {plain.begin(), plain.begin() + 20}, 0},
      {"16384 x 16384", ClaimSize(plain, 16384, 16384), 311},
  };
  for (const auto& [what, jpeg, code] : cases) {
    mShop.photo.Call("PutFormatedPict", 20, std::string(AsText(jpeg)));
    EXPECT_EQ(mShop.photo.Call("GetPicture"), nullptr) << what;
    EXPECT_EQ(LastError(), code) << what;
  }
}

// The sanitizer sees the leak.
TEST_F(Pictures, ABitmapThatTheHostDoesNotTakeIsFreed) {
  mHost.GetOptions().withheldServices = {"REALBuildPictureFromDIB"};
  mShop.photo.Call("SetPicture", mPicture);
  EXPECT_EQ(mShop.photo.Call("GetPicture"), nullptr);
}

}  // namespace
}  // namespace korrindel::test
