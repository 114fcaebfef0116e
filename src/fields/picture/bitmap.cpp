#include "fields/picture/bitmap.h"

#include <algorithm>
#include <array>
#include <limits>

#include "kernel/base/byte_order.h"

namespace korrindel {
namespace {

// The header.
constexpr size_t kSizeAt = 0;
constexpr size_t kWidthAt = 4;
constexpr size_t kHeightAt = 8;
constexpr size_t kPlanesAt = 12;
constexpr size_t kBitCountAt = 14;
constexpr size_t kCompressionAt = 16;
constexpr size_t kImageSizeAt = 20;
constexpr size_t kResolutionXAt = 24;
constexpr size_t kResolutionYAt = 28;
constexpr size_t kColorsUsedAt = 32;
constexpr uint32_t kHeaderSize = 40;

constexpr size_t kColorSize = 4;
constexpr uint16_t kNewBitCount = 24;
constexpr int32_t kPixelsPerMetre = 2953;  // 75 per inch
constexpr std::array<uint16_t, 6> kBitCounts = {1, 4, 8, 16, 24, 32};

using RGB = std::array<uint8_t, 3>;

size_t RowStride(uint16_t bitCount, uint32_t width) {
  return (size_t{bitCount} * width + 31) / 32 * 4;
}

uint32_t KRN_DIBColorCount(const uint8_t* bitmap, uint16_t bitCount) {
  const auto used = KRN_Load<uint32_t>(bitmap + kColorsUsedAt);
  return used != 0 || bitCount > 8 ? used : 1U << bitCount;
}

RGB FromBGR(const uint8_t* color) { return {color[2], color[1], color[0]}; }

// Five bits each of red, green and blue, from the top.
RGB FromWord(uint16_t word) {
  const auto channel = [word](int shift) { return static_cast<uint8_t>(word >> shift << 3 | 7); };
  return {channel(10), channel(5), channel(0)};
}

// The leftmost pixel of a byte is in its highest bits.
uint32_t PaletteIndex(const uint8_t* row, size_t x, uint16_t bitCount) {
  const size_t bit = x * bitCount;
  return row[bit / 8] >> (8 - bitCount - bit % 8) & ((1U << bitCount) - 1);
}

RGB PixelAt(const uint8_t* bitmap, const KRN_DIBGeometry& geometry, const uint8_t* row, size_t x) {
  if (geometry.bitCount > 16) return FromBGR(row + x * (geometry.bitCount / 8));
  if (geometry.bitCount == 16) return FromWord(KRN_Load<uint16_t>(row + x * 2));
  const uint32_t index = PaletteIndex(row, x, geometry.bitCount);
  if (index >= geometry.colorCount) return {};
  return FromBGR(bitmap + geometry.colorTable + index * kColorSize);
}

}  // namespace

std::optional<KRN_DIBGeometry> KRN_ReadDIBGeometry(const uint8_t* bitmap) {
  const auto headerSize = KRN_Load<uint32_t>(bitmap + kSizeAt);
  if (headerSize < kHeaderSize) return std::nullopt;

  const auto width = KRN_Load<int32_t>(bitmap + kWidthAt);
  const int64_t height = KRN_Load<int32_t>(bitmap + kHeightAt);
  const auto bitCount = KRN_Load<uint16_t>(bitmap + kBitCountAt);
  const bool compressed = KRN_Load<uint32_t>(bitmap + kCompressionAt) != 0;
  const bool knownDepth = std::count(kBitCounts.begin(), kBitCounts.end(), bitCount) != 0;
  if (width <= 0 || height == 0 || compressed || !knownDepth) return std::nullopt;

  const uint32_t colorCount = KRN_DIBColorCount(bitmap, bitCount);
  return KRN_DIBGeometry{.width = static_cast<uint32_t>(width),
                         .height = static_cast<uint32_t>(std::abs(height)),
                         .bitCount = bitCount,
                         .topDown = height < 0,
                         .colorCount = colorCount,
                         .colorTable = headerSize,
                         .pixels = headerSize + colorCount * kColorSize,
                         .stride = RowStride(bitCount, width)};
}

void KRN_DIBRowToRGB(const uint8_t* bitmap, const KRN_DIBGeometry& geometry, uint32_t y,
                     uint8_t* rgb) {
  const uint8_t* row = bitmap + geometry.RowOffset(y);
  for (size_t x = 0; x < geometry.width; ++x) {
    const RGB pixel = PixelAt(bitmap, geometry, row, x);
    rgb = std::copy(pixel.begin(), pixel.end(), rgb);
  }
}

uint64_t KRN_DIBSize(uint32_t width, uint32_t height) {
  return kHeaderSize + uint64_t{RowStride(kNewBitCount, width)} * height;
}

KRN_DIB KRN_NewDIB(uint32_t width, uint32_t height) {
  const uint64_t imageSize = KRN_DIBSize(width, height) - kHeaderSize;
  if (imageSize > std::numeric_limits<uint32_t>::max()) return nullptr;

  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): a host frees a bitmap with free
  KRN_DIB bitmap(static_cast<uint8_t*>(std::calloc(kHeaderSize + imageSize, 1)));
  if (!bitmap) return nullptr;
  KRN_Store<uint32_t>(&bitmap[kSizeAt], kHeaderSize);
  KRN_Store<uint32_t>(&bitmap[kWidthAt], width);
  KRN_Store<uint32_t>(&bitmap[kHeightAt], height);
  KRN_Store<uint16_t>(&bitmap[kPlanesAt], 1);
  KRN_Store<uint16_t>(&bitmap[kBitCountAt], kNewBitCount);
  KRN_Store<uint32_t>(&bitmap[kImageSizeAt], static_cast<uint32_t>(imageSize));
  KRN_Store<int32_t>(&bitmap[kResolutionXAt], kPixelsPerMetre);
  KRN_Store<int32_t>(&bitmap[kResolutionYAt], kPixelsPerMetre);
  return bitmap;
}

}  // namespace korrindel
