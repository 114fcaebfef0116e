// A Picture field is a BLOB field whose data starts with a header:
//
//    0  u32 picture type; 20 is JPEG                    in the volume's byte order
//    4  u32 the length of frame and picture data        in the volume's byte order
//    8  the frame: u16 data length (its low bits), top, left, bottom, right; always little-endian
//   18  the picture data
//
// A value whose length word does not fit it counts as no picture.

#pragma once

#include <cstdint>
#include <vector>

#include "fields/blob/blob_field.h"
#include "fields/picture/bitmap.h"

namespace korrindel {

inline constexpr uint16_t kJPEGPictureType = 20;

struct KRN_PictureData {
  uint16_t type = 0;
  std::vector<uint8_t> bytes;
};

class BF_Picture final : public BF_BLOB {
 public:
  static constexpr uint16_t kDefaultQuality = 50;

  explicit BF_Picture(std::string_view name, KRN_FieldFlags flags = KRN_FieldFlags::None)
      : BF_BLOB(name, KRN_FieldType::Picture, flags) {}
  BF_Picture(KRN_MirrorTag tag, BF_Picture& source) : BF_BLOB(tag, source) {}

  // Stores the bitmap as a JPEG. A quality above 100 means the default. False, with the value
  // unchanged, when there is no bitmap or it cannot be encoded or stored. A locked field raises.
  bool SetPicture(const uint8_t* bitmap, uint16_t quality = kDefaultQuality);
  // Null unless the value is a JPEG picture that can be decoded. Raises NotEnoughRAM for one that
  // would take more than kPictureMemory to decode.
  KRN_DIB GetPicture();

  // Stores the bytes as they are, behind a header with an empty frame.
  void WritePictureData(uint16_t type, ByteSpan data);
  // A JPEG comes back from its start marker on. Any other type comes with its frame in front.
  KRN_PictureData ReadPictureData();

 private:
  void WritePicture(uint16_t type, ByteSpan data, uint32_t width, uint32_t height);
};

}  // namespace korrindel
