/*
 * Checks the conversions between packed bitmaps and JPEG, with good, damaged and forged input.
 * Bitmaps from MakeBitmap go through KRN_ReadDIBGeometry and KRN_DIBToJPEG, and KRN_JPEGToDIB
 * leads back. The cases tell three outcomes apart: a result, a refusal as an empty optional or
 * null bitmap, and an error for pictures that need too much memory. Where a refusal has to be
 * quiet, stderr is captured, because libjpeg's standard handler prints there.
 */
#include "fields/picture/jpeg.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <random>

#include "kernel/base/byte_order.h"
#include "tests/fields/picture/test_bitmap.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using test::RGB;

std::vector<RGB> TopRow(const std::vector<uint8_t>& bitmap) {
  const KRN_DIBGeometry geometry = KRN_ReadDIBGeometry(bitmap.data()).value();
  std::vector<RGB> row(geometry.width);
  KRN_DIBRowToRGB(bitmap.data(), geometry, 0, row[0].data());
  return row;
}

// Zeros after the JPEG, up to the size; without its end marker when `end` is false.
std::vector<uint8_t> Pad(std::vector<uint8_t> jpeg, size_t size, bool end = true) {
  // The end marker is the last two bytes, FF D9. The size has to exceed what is left, or resize
  // would cut the JPEG.
  if (!end) jpeg.resize(jpeg.size() - 2);
  jpeg.resize(size);
  return jpeg;
}

std::optional<std::vector<uint8_t>> Encode(const std::vector<uint8_t>& bitmap, int quality = 90) {
  const auto geometry = KRN_ReadDIBGeometry(bitmap.data());
  return geometry ? KRN_DIBToJPEG(bitmap.data(), *geometry, quality) : std::nullopt;
}

TEST(Bitmap, EveryDepthGivesExactPixels) {
  for (const uint16_t bitCount : {1, 4, 8, 16, 24, 32}) {
    // 77 pixels make four full squares and one of 13, so that five colours appear and a 1-bit row
    // ends inside a byte.
    const test::Image image = test::MakeSquares(77, 1, bitCount == 1 ? 2 : 5);
    EXPECT_EQ(TopRow(test::MakeBitmap(image, {.bitCount = bitCount})), image.pixels) << bitCount;
  }
}

TEST(Bitmap, LeftmostPixelIsInTheHighestBit) {
  std::vector<uint8_t> bitmap = test::MakeBitmap(test::MakeSquares(4, 1, 1), {.bitCount = 1});
  // The pixels start at 48, behind 40 bytes of header and two colours of 4 bytes. 0xA0 begins with
  // the bits 1010: colours 1, 0, 1, 0.
  bitmap[48] = 0xA0;
  const RGB zero = {255, 7, 7};
  const RGB one = {7, 255, 7};
  EXPECT_THAT(TopRow(bitmap), testing::ElementsAre(one, zero, one, zero));
}

TEST(Bitmap, IndexBeyondAShortColourTableIsBlack) {
  std::vector<uint8_t> bitmap = test::MakeBitmap(test::MakeSquares(2, 1, 1), {.bitCount = 8});
  // Cuts the table from 256 colours to one, so that the row starts at 44. The colour count at 32
  // has to say so, or the row would be sought behind a full table.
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
    // The word at 14 covers the bit count and the low half of the compression, which stays zero. A
    // negative height alone means a top-down bitmap; INT32_MIN has no positive counterpart.
    KRN_Store<int32_t>(&bitmap[offset], word);
    EXPECT_FALSE(Encode(bitmap)) << what;
  }
}

TEST(JPEG, OutputGrowsWithANoisyPicture) {
  std::vector<uint8_t> bitmap = test::MakeBitmap(test::MakeSquares(200, 200, 2), {.bitCount = 1});
  // Noise fills 200 rows of 28 bytes: 5648 bytes of bitmap must give more than 22592 of JPEG. The
  // fixed seed keeps the picture the same.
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
  // 45 pixels take 135 bytes, padded to 136 per row. The positive height marks the bottom-up
  // order, and 24 << 16 | 1 is the bit count above the plane count.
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
    // Up to the start of the scan there is no picture data, so the bitmap must be null. Beyond it
    // either outcome will do, as long as nothing is printed.
    EXPECT_TRUE(size > scan || !bitmap) << size;
  }
  // Height and width are adjacent 16-bit numbers, 5 bytes from the start of the marker, so one
  // big-endian store sets both.
  KRN_Store<uint32_t>(&jpeg[find({0xFF, 0xC0}) + 5], 30000 << 16 | 30000, kBigEndian);
  EXPECT_FALSE(KRN_JPEGToDIB(jpeg)) << "a header that claims 900 million pixels";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(JPEG, EveryCodingDecodes) {
  // Arithmetic coding can spend less than a bit on a block, so a flat picture of this size must
  // not be refused for its few bytes.
  constexpr uint32_t kSide = 4000;
  const struct {
    const char* what = nullptr;
    int components = 0;
    test::JPEGCoding coding;
  } cases[] = {
      {"arithmetic", 3, {.width = kSide, .height = kSide, .arithmetic = true}},
      {"progressive", 1, {.width = kSide, .height = kSide, .progressive = true}},
      {"arithmetic, progressive",
       1,
       {.width = kSide, .height = kSide, .arithmetic = true, .progressive = true}},
  };
  for (const auto& [what, components, coding] : cases) {
    const std::vector<uint8_t> jpeg = test::MakePlainJPEG(components, 100, coding);
    const KRN_DIB bitmap = KRN_JPEGToDIB(jpeg);
    ASSERT_TRUE(bitmap) << what << ", " << jpeg.size() << " bytes";
    const KRN_DIBGeometry geometry = KRN_ReadDIBGeometry(bitmap.get()).value();
    EXPECT_EQ(geometry.width, kSide) << what;
    EXPECT_EQ(geometry.height, kSide) << what;
    const uint8_t* last = &bitmap[geometry.RowOffset(kSide - 1) + (kSide - 1) * 3];
    EXPECT_THAT(std::vector(last, last + 3), testing::Each(100)) << what;
  }
}

// A JPEG of 16 x 16 pixels that claims 4096 x 4096, 512 x 512 blocks, which Huffman coding cannot
// put into fewer than 32 KiB. What stands behind its end does not count.
TEST(JPEG, PaddingDoesNotVouchForAForgedSize) {
  constexpr size_t kEnough = 40 << 10;
  const std::vector<uint8_t> forged = test::ClaimSize(test::MakePlainJPEG(1, 100), 4096, 4096);
  std::vector<uint8_t> commented = forged;
  const std::array<uint8_t, 6> comment = {0xFF, 0xFE, kEnough >> 8, kEnough & 0xFF, 0xFF, 0xD9};
  commented.insert(commented.begin() + 2, comment.begin(), comment.end());
  // The comment's length, 0xA000 or 40960, counts its own 2 bytes, FF D9 and 40956 zeros. Only
  // stepping over the segment by that length finds the real end marker.
  commented.insert(commented.begin() + 8, kEnough - 4, 0);
  const struct {
    const char* what;
    std::vector<uint8_t> jpeg;
    bool decodes;
  } cases[] = {
      {"zeros", Pad(forged, kEnough), false},
      {"restart markers, zeros",
       Pad(test::ClaimSize(test::MakePlainJPEG(1, 100, {.restartInterval = 1}), 4096, 4096),
           kEnough),
       false},
      {"an end marker in a long comment", commented, true},
      {"zeros and no end marker", Pad(forged, kEnough, false), true},
  };
  testing::internal::CaptureStderr();
  for (const auto& [what, jpeg, decodes] : cases) {
    EXPECT_EQ(KRN_JPEGToDIB(jpeg) != nullptr, decodes) << what;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(JPEG, PicturesBeyondTheBudgetGiveNotEnoughRAM) {
  const std::vector<uint8_t> arithmetic = test::MakePlainJPEG(1, 100, {.arithmetic = true});
  const std::vector<uint8_t> progressive = test::MakePlainJPEG(1, 100, {.progressive = true});
  const struct {
    const char* what;
    std::vector<uint8_t> jpeg;
  } cases[] = {
      {"805 MB of bitmap", test::ClaimSize(arithmetic, 16384, 16384)},
      {"805 MB of bitmap, 512 KiB of zeros",
       Pad(test::ClaimSize(test::MakePlainJPEG(1, 100), 16384, 16384), 512 << 10, false)},
      {"240 MB of bitmap, 160 MB of coefficients", test::ClaimSize(progressive, 10000, 8000)},
  };
  // 512 KiB is one bit for each of 2048 x 2048 blocks, so the padded picture does not fail for
  // want of data. Progressive decoding holds 2-byte coefficients beside the bitmap, 400 MB
  // together.
  for (const auto& forged : cases) {
    EXPECT_ERROR(KRN_Error::NotEnoughRAM, KRN_JPEGToDIB(forged.jpeg)) << forged.what;
  }
}

}  // namespace
}  // namespace korrindel
