#include "fields/picture/jpeg.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <random>

#include "kernel/base/byte_order.h"
#include "tests/fields/picture/test_bitmap.h"

namespace korrindel {
namespace {

using test::RGB;

std::vector<RGB> TopRow(const std::vector<uint8_t>& bitmap) {
  const KRN_DIBGeometry geometry = KRN_ReadDIBGeometry(bitmap.data()).value();
  std::vector<RGB> row(geometry.width);
  KRN_DIBRowToRGB(bitmap.data(), geometry, 0, row[0].data());
  return row;
}

std::optional<std::vector<uint8_t>> Encode(const std::vector<uint8_t>& bitmap, int quality = 90) {
  const auto geometry = KRN_ReadDIBGeometry(bitmap.data());
  return geometry ? KRN_DIBToJPEG(bitmap.data(), *geometry, quality) : std::nullopt;
}

TEST(Bitmap, EveryDepthGivesExactPixels) {
  for (const uint16_t bitCount : {1, 4, 8, 16, 24, 32}) {
    const test::Image image = test::MakeSquares(77, 1, bitCount == 1 ? 2 : 5);
    EXPECT_EQ(TopRow(test::MakeBitmap(image, {.bitCount = bitCount})), image.pixels) << bitCount;
  }
}

TEST(Bitmap, LeftmostPixelIsInTheHighestBit) {
  std::vector<uint8_t> bitmap = test::MakeBitmap(test::MakeSquares(4, 1, 1), {.bitCount = 1});
  bitmap[48] = 0xA0;
  const RGB zero = {255, 7, 7};
  const RGB one = {7, 255, 7};
  EXPECT_THAT(TopRow(bitmap), testing::ElementsAre(one, zero, one, zero));
}

TEST(Bitmap, IndexBeyondAShortColourTableIsBlack) {
  std::vector<uint8_t> bitmap = test::MakeBitmap(test::MakeSquares(2, 1, 1), {.bitCount = 8});
  bitmap.erase(bitmap.begin() + 44, bitmap.end() - 4);
  KRN_Store<uint32_t>(&bitmap[32], 1);
  bitmap[45] = 200;
  EXPECT_THAT(TopRow(bitmap), testing::ElementsAre(RGB{255, 7, 7}, RGB{0, 0, 0}));
}

TEST(JPEG, RefusesBitmapsItCannotEncode) {
  const struct {
    const char* what;
    size_t offset;
    int32_t word;
  } cases[] = {{"short header", 0, 12}, {"no width", 4, 0},     {"negative width", 4, -1},
               {"too wide", 4, 70000},  {"no height", 8, 0},    {"too high", 8, INT32_MIN},
               {"2 bits", 14, 2},       {"run lengths", 16, 1}, {"bit fields", 16, 3}};
  for (const auto& [what, offset, word] : cases) {
    std::vector<uint8_t> bitmap = test::MakeBitmap(test::MakeSquares(1, 1, 1));
    KRN_Store<int32_t>(&bitmap[offset], word);
    EXPECT_FALSE(Encode(bitmap)) << what;
  }
}

TEST(JPEG, OutputGrowsWithANoisyPicture) {
  std::vector<uint8_t> bitmap = test::MakeBitmap(test::MakeSquares(200, 200, 2), {.bitCount = 1});
  std::generate(bitmap.begin() + 48, bitmap.end(), std::mt19937(1));
  const std::vector<uint8_t> jpeg = Encode(bitmap, 100).value();
  EXPECT_GT(jpeg.size(), 4 * bitmap.size());
  EXPECT_EQ(test::DecodeJPEG(jpeg).height, 200U);
}

TEST(JPEG, DecodesIntoABottomUpBitmap) {
  const std::vector<uint8_t> jpeg = Encode(test::MakeBitmap(test::MakeSquares(45, 30, 5))).value();
  const KRN_DIB bitmap = KRN_JPEGToDIB(jpeg);
  ASSERT_TRUE(bitmap);

  std::array<uint32_t, 10> header{};
  std::memcpy(header.data(), bitmap.get(), sizeof header);
  EXPECT_THAT(header,
              testing::ElementsAre(40, 45, 30, 24 << 16 | 1, 0, 136 * 30, 2953, 2953, 0, 0));
  EXPECT_EQ(test::ReadBitmap(bitmap.get()).pixels, test::DecodeJPEG(jpeg).pixels);
}

TEST(JPEG, GreyDecodesAsColourAndCMYKNotAtAll) {
  const KRN_DIB grey = KRN_JPEGToDIB(test::MakePlainJPEG(1, 100));
  ASSERT_TRUE(grey);
  EXPECT_THAT(test::ReadBitmap(grey.get()).pixels, testing::Each(RGB{100, 100, 100}));
  EXPECT_FALSE(KRN_JPEGToDIB(test::MakePlainJPEG(4, 100)));
}

TEST(JPEG, DamagedDataIsRefusedQuietly) {
  std::vector<uint8_t> jpeg = Encode(test::MakeBitmap(test::MakeSquares(32, 32, 5))).value();
  const auto find = [&](std::array<uint8_t, 2> marker) -> size_t {
    return std::search(jpeg.begin(), jpeg.end(), marker.begin(), marker.end()) - jpeg.begin();
  };

  testing::internal::CaptureStderr();
  const size_t scan = find({0xFF, 0xDA});
  for (size_t size = 0; size < jpeg.size(); ++size) {
    const KRN_DIB bitmap = KRN_JPEGToDIB(std::vector(jpeg.data(), jpeg.data() + size));
    EXPECT_TRUE(size > scan || !bitmap) << size;
  }
  KRN_Store<uint32_t>(&jpeg[find({0xFF, 0xC0}) + 5], 30000 << 16 | 30000, kBigEndian);
  EXPECT_FALSE(KRN_JPEGToDIB(jpeg)) << "a header that claims 900 million pixels";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace korrindel
