// Bitmaps to feed to the engine, and libjpeg as the judge of what it made of them.

#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kernel/base/types.h"

namespace korrindel::test {

using RGB = std::array<uint8_t, 3>;

// Pixels row by row from the top.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<RGB> pixels;

  const RGB& At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

// Squares of 16 x 16 pixels, large enough to keep their colours through JPEG's subsampling. With
// at least 3 colours, no mirror image or rotation of it looks the same.
Image MakeSquares(uint32_t width, uint32_t height, uint32_t colors);

struct BitmapLayout {
  uint16_t bitCount = 24;
  bool topDown = false;
  uint32_t headerSize = 40;
};

// A packed bitmap, exactly as long as it has to be.
std::vector<uint8_t> MakeBitmap(const Image& image, const BitmapLayout& layout = {});

// The pixels of a bottom-up, 24-bit bitmap.
Image ReadBitmap(const uint8_t* bitmap);

Image DecodeJPEG(ByteSpan jpeg);

struct JPEGCoding {
  uint32_t width = 16;
  uint32_t height = 16;
  bool arithmetic = false;
  bool progressive = false;
  unsigned restartInterval = 0;  // in rows of blocks
};

// A JPEG whose samples are all `sample`: grey with 1 component, colour with 3, CMYK with 4.
std::vector<uint8_t> MakePlainJPEG(int components, uint8_t sample, const JPEGCoding& coding = {});

// The JPEG with the size in its frame header changed to the given one.
std::vector<uint8_t> ClaimSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height);

// Expects the same size, and nearly the same colour inside each square of MakeSquares.
void ExpectSameSquares(const Image& actual, const Image& expected);

}  // namespace korrindel::test
