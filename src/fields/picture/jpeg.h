// Conversion between bitmaps and JPEG, by libjpeg.

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fields/picture/bitmap.h"
#include "kernel/base/types.h"

namespace korrindel {

// A baseline JPEG of the given quality (0 to 100); nothing when the bitmap cannot be encoded.
std::optional<std::vector<uint8_t>> KRN_DIBToJPEG(const uint8_t* bitmap,
                                                  const KRN_DIBGeometry& geometry, int quality);

// What decoding a picture may take: its bitmap, and the buffers of the whole picture that libjpeg
// needs for a progressive or multi-scan JPEG. A baseline picture of 89 million pixels fits.
inline constexpr uint64_t kPictureMemory = uint64_t{256} << 20;

// A bitmap as KRN_NewDIB makes it; null unless the data is a colour or grey JPEG. Raises
// NotEnoughRAM for a picture that does not fit into kPictureMemory.
KRN_DIB KRN_JPEGToDIB(ByteSpan jpeg);

}  // namespace korrindel
