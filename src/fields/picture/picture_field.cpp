#include "fields/picture/picture_field.h"

#include <algorithm>
#include <array>

#include "fields/blob/blob_file.h"
#include "fields/picture/jpeg.h"

namespace korrindel {
namespace {

constexpr size_t kTypeAt = 0;
constexpr size_t kLengthAt = 4;
constexpr size_t kFrameAt = 8;
constexpr size_t kFrameBottomAt = 14;
constexpr size_t kFrameRightAt = 16;
constexpr size_t kDataAt = 18;
constexpr size_t kFrameSize = kDataAt - kFrameAt;

constexpr uint16_t kBestQuality = 100;
constexpr std::array<uint8_t, 2> kStartOfJPEG = {0xFF, 0xD8};

}  // namespace

bool BF_Picture::SetPicture(const uint8_t* bitmap, uint16_t quality) {
  RequireKey();
  if (!bitmap || !GetStore()) return false;
  const std::optional<KRN_DIBGeometry> geometry = KRN_ReadDIBGeometry(bitmap);
  if (!geometry) return false;
  try {
    const auto jpeg =
        KRN_DIBToJPEG(bitmap, *geometry, quality > kBestQuality ? kDefaultQuality : quality);
    if (jpeg) WritePicture(kJPEGPictureType, *jpeg, geometry->width, geometry->height);
    return jpeg.has_value();
  } catch (const std::exception&) {
    return false;
  }
}

KRN_DIB BF_Picture::GetPicture() {
  const KRN_PictureData picture = ReadPictureData();
  return picture.type == kJPEGPictureType ? KRN_JPEGToDIB(picture.bytes) : nullptr;
}

void BF_Picture::WritePictureData(uint16_t type, ByteSpan data) {
  if (GetStore()) WritePicture(type, data, 0, 0);
}

void BF_Picture::WritePicture(uint16_t type, ByteSpan data, uint32_t width, uint32_t height) {
  const KRN_ByteOrder order = GetStore()->GetByteOrder();
  std::vector<uint8_t> value(kDataAt + data.size());
  KRN_Store<uint32_t>(&value[kTypeAt], type, order);
  KRN_Store<uint32_t>(&value[kLengthAt], static_cast<uint32_t>(kFrameSize + data.size()), order);
  KRN_Store<uint16_t>(&value[kFrameAt], static_cast<uint16_t>(data.size()));
  KRN_Store<uint16_t>(&value[kFrameBottomAt], static_cast<uint16_t>(height));
  KRN_Store<uint16_t>(&value[kFrameRightAt], static_cast<uint16_t>(width));
  std::copy(data.begin(), data.end(), value.begin() + kDataAt);
  WriteData(value);
}

KRN_PictureData BF_Picture::ReadPictureData() {
  const std::string data = ReadAllData();
  const ByteSpan value = AsBytes(data);
  if (value.size() < kDataAt) return {};

  const KRN_ByteOrder order = GetStore()->GetByteOrder();
  const auto type = static_cast<uint16_t>(KRN_Load<uint32_t>(&value[kTypeAt], order));
  const auto length = KRN_Load<uint32_t>(&value[kLengthAt], order);
  if (length < kFrameSize || length > value.size() - kFrameAt) return {type, {}};

  const ByteSpan framed = value.subspan(kFrameAt, length);
  auto start = framed.begin();
  if (type == kJPEGPictureType) {
    start = std::search(start + kFrameSize, framed.end(), kStartOfJPEG.begin(), kStartOfJPEG.end());
  }
  return {type, {start, framed.end()}};
}

}  // namespace korrindel
