/*
 * Makes pictures of coloured squares, lays them out as bitmaps of a given depth, and uses libjpeg
 * directly to write and read JPEGs. An Image is the common form: MakeBitmap packs one, ReadBitmap
 * and DecodeJPEG produce one, and ExpectSameSquares compares two. The palette and the square size
 * are shared, so that the packing can find a colour's index and the comparison knows where a
 * square's centre lies.
 */
#include "tests/fields/picture/test_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// After <cstdio>, which it needs and does not include.
#include <jpeglib.h>

#include "kernel/base/byte_order.h"

namespace korrindel::test {
namespace {

constexpr uint32_t kSquare = 16;
// The low three bits of the channels are ones, so 5 bits per channel lose nothing when a reader
// fills up with ones: 127 >> 3 is 15, and 15 << 3 | 7 is 127 again.
constexpr std::array<RGB, 5> kPalette = {
    {{255, 7, 7}, {7, 255, 7}, {7, 7, 255}, {255, 255, 255}, {127, 63, 7}}};

// Rows are padded to 4 bytes: 45 pixels of 24 bits are 1080 bits, 34 words, 136 bytes.
size_t Stride(uint32_t width, uint16_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

// The row has to start out as zeros, because the shallow depths only add bits to it. Up to 8 bits,
// the colour must be in the part of the palette that the depth can index.
void PutPixel(uint8_t* row, uint32_t x, uint16_t bitCount, const RGB& color) {
  const auto [red, green, blue] = color;
  if (bitCount > 16) {
    std::copy(color.rbegin(), color.rend(), row + x * bitCount / 8);
  } else if (bitCount == 16) {
    KRN_Store<uint16_t>(row + x * 2, red >> 3 << 10 | green >> 3 << 5 | blue >> 3);
  } else {
    const auto index = std::find(kPalette.begin(), kPalette.end(), color) - kPalette.begin();
    const uint32_t perByte = 8 / bitCount;
    // The first pixel goes into the highest bits: with 4 bits, pixel 0 is shifted by 4 and pixel 1
    // by 0.
    row[x / perByte] |= index << (perByte - 1 - x % perByte) * bitCount;
  }
}

}  // namespace

Image MakeSquares(uint32_t width, uint32_t height, uint32_t colors) {
  Image image{width, height, {}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // A step down counts as three steps right, so with 5 colours the rows of squares begin 0 1 2
      // 3 and 3 4 0 1. The number of colours has to be 1 to 5.
      image.pixels.push_back(kPalette[(x / kSquare + y / kSquare * 3) % colors]);
    }
  }
  return image;
}

std::vector<uint8_t> MakeBitmap(const Image& image, const BitmapLayout& layout) {
  const size_t colors = layout.bitCount > 8 ? 0 : 1U << layout.bitCount;
  const size_t pixels = layout.headerSize + colors * 4;
  const size_t stride = Stride(image.width, layout.bitCount);
  // Header fields that are not set below stay zero, which means no compression and a colour table
  // of full length.
  std::vector<uint8_t> bitmap(pixels + stride * image.height);

  KRN_Store<uint32_t>(bitmap.data(), layout.headerSize);
  KRN_Store<uint32_t>(&bitmap[4], image.width);
  // The unsigned negation wraps to the bit pattern of the negative height that marks a top-down
  // bitmap.
  KRN_Store<uint32_t>(&bitmap[8], layout.topDown ? -image.height : image.height);
  KRN_Store<uint16_t>(&bitmap[12], 1);
  KRN_Store<uint16_t>(&bitmap[14], layout.bitCount);
  for (size_t i = 0; i < std::min(colors, kPalette.size()); ++i) {
    PutPixel(&bitmap[layout.headerSize], i, 32, kPalette[i]);
  }
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* row = &bitmap[pixels + stride * (layout.topDown ? y : image.height - 1 - y)];
    for (uint32_t x = 0; x < image.width; ++x) PutPixel(row, x, layout.bitCount, image.At(x, y));
  }
  return bitmap;
}

Image ReadBitmap(const uint8_t* bitmap) {
  Image image{KRN_Load<uint32_t>(bitmap + 4), KRN_Load<uint32_t>(bitmap + 8), {}};
  for (uint32_t y = image.height; y-- > 0;) {
    // Takes a 40-byte header without a colour table for granted. The last row in memory is the top
    // one, so the walk goes backwards.
    const uint8_t* at = bitmap + 40 + Stride(image.width, 24) * y;
    for (uint32_t x = 0; x < image.width; ++x, at += 3) {
      image.pixels.push_back({at[2], at[1], at[0]});
    }
  }
  return image;
}

Image DecodeJPEG(ByteSpan jpeg) {
  jpeg_error_mgr errors{};
  jpeg_decompress_struct codec{};
  // The standard handler ends the process on a fatal error, so a broken JPEG stops the whole test
  // program here.
  codec.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&codec);
  jpeg_mem_src(&codec, jpeg.data(), jpeg.size());
  jpeg_read_header(&codec, TRUE);
  jpeg_start_decompress(&codec);

  Image image{codec.output_width, codec.output_height, {}};
  image.pixels.resize(size_t{image.width} * image.height);
  for (size_t y = 0; y < image.height; ++y) {
    JSAMPROW row = image.pixels[y * image.width].data();
    jpeg_read_scanlines(&codec, &row, 1);
  }
  jpeg_finish_decompress(&codec);
  // libjpeg only counts a warning when it meets corrupt data it can work around, so the count has
  // to be checked.
  EXPECT_EQ(errors.num_warnings, 0);
  jpeg_destroy_decompress(&codec);
  return image;
}

std::vector<uint8_t> MakePlainJPEG(int components, uint8_t sample, const JPEGCoding& coding) {
  constexpr std::array<J_COLOR_SPACE, 5> kSpaces = {JCS_UNKNOWN, JCS_GRAYSCALE, JCS_UNKNOWN,
                                                    JCS_RGB, JCS_CMYK};
  jpeg_error_mgr errors{};
  jpeg_compress_struct codec{};
  codec.err = jpeg_std_error(&errors);
  jpeg_create_compress(&codec);
  uint8_t* output = nullptr;
  size_t size = 0;
  // With a null buffer, libjpeg allocates and enlarges the output itself. Pointer and size are
  // final after jpeg_finish_compress, and the buffer is then the caller's to free.
  jpeg_mem_dest(&codec, &output, &size);
  codec.image_width = coding.width;
  codec.image_height = coding.height;
  codec.input_components = components;
  codec.in_color_space = kSpaces.at(components);
  // Needs the input colour space, and resets the coding parameters, so the choices of coding have
  // to follow it.
  jpeg_set_defaults(&codec);
  codec.arith_code = coding.arithmetic ? TRUE : FALSE;
  codec.restart_in_rows = static_cast<int>(coding.restartInterval);
  if (coding.progressive) jpeg_simple_progression(&codec);
  jpeg_start_compress(&codec, TRUE);

  std::vector<uint8_t> samples(size_t{coding.width} * components, sample);
  JSAMPROW row = samples.data();
  for (uint32_t y = 0; y < coding.height; ++y) jpeg_write_scanlines(&codec, &row, 1);
  jpeg_finish_compress(&codec);
  jpeg_destroy_compress(&codec);
  std::vector<uint8_t> jpeg(output, output + size);
  std::free(output);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
  return jpeg;
}

std::vector<uint8_t> ClaimSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  // Looks for the frame header of the four codings that MakePlainJPEG can produce. Marker, length
  // and precision take 5 bytes, then come height and width, so 9 bytes must be left. The scan data
  // stays as it was.
  for (size_t at = 2; at + 9 <= jpeg.size(); ++at) {
    const uint8_t code = jpeg[at + 1];
    if (jpeg[at] == 0xFF && (code == 0xC0 || code == 0xC2 || code == 0xC9 || code == 0xCA)) {
      KRN_Store<uint16_t>(&jpeg[at + 5], height, kBigEndian);
      KRN_Store<uint16_t>(&jpeg[at + 7], width, kBigEndian);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

void ExpectSameSquares(const Image& actual, const Image& expected) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  for (uint32_t top = 0; top < expected.height; top += kSquare) {
    for (uint32_t left = 0; left < expected.width; left += kSquare) {
      // Compares one pixel near the middle, away from the edges that JPEG blurs. A square cut
      // short by the border gives its last pixel instead: in a 1 x 1 image, x is min(8, 0) = 0.
      const uint32_t x = std::min(left + kSquare / 2, expected.width - 1);
      const uint32_t y = std::min(top + kSquare / 2, expected.height - 1);
      for (size_t channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(actual.At(x, y)[channel], expected.At(x, y)[channel], 8) << x << ", " << y;
      }
    }
  }
}

}  // namespace korrindel::test
