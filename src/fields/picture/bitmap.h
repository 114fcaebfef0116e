// Packed device-independent bitmaps (DIBs), the form in which hosts exchange pictures with us.
//
//   header        40 bytes or more, little-endian; its first word is its size
//   colour table  4 bytes an entry: blue, green, red, unused
//   rows          bottom row first (top row first when the height is negative),
//                 each padded to a multiple of 4 bytes
//
// A bitmap travels as a bare address, so only its header says how long it is.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace korrindel {

struct KRN_DIBDeleter {
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): a host frees it
  void operator()(uint8_t* bitmap) const noexcept { std::free(bitmap); }
};

// A bitmap from malloc, as a host expects one that it takes over.
using KRN_DIB = std::unique_ptr<uint8_t[], KRN_DIBDeleter>;

// Where the parts of a bitmap lie, as offsets from its first byte.
struct KRN_DIBGeometry {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitCount = 0;
  bool topDown = false;
  uint32_t colorCount = 0;
  size_t colorTable = 0;
  size_t pixels = 0;
  size_t stride = 0;

  // The offset of row y, counted from the top.
  size_t RowOffset(uint32_t y) const { return pixels + stride * (topDown ? y : height - 1 - y); }
};

// Nothing unless the bitmap is uncompressed, has pixels, and has 1, 4, 8, 16, 24 or 32 bits for
// each.
std::optional<KRN_DIBGeometry> KRN_ReadDIBGeometry(const uint8_t* bitmap);

// Writes red, green and blue for each pixel of row y, counted from the top. A palette index beyond
// the colour table is black.
void KRN_DIBRowToRGB(const uint8_t* bitmap, const KRN_DIBGeometry& geometry, uint32_t y,
                     uint8_t* rgb);

// The bytes of the bitmap that KRN_NewDIB makes.
uint64_t KRN_DIBSize(uint32_t width, uint32_t height);

// A black, bottom-up bitmap of 24 bits a pixel; null when it would be too large.
KRN_DIB KRN_NewDIB(uint32_t width, uint32_t height);

}  // namespace korrindel
