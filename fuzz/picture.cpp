// Picture data. The first byte chooses what the rest is:
//
//   0  a bitmap given to the field; the target lays it out as long as its header says
//   1  the bytes of a picture of some type, which the second byte gives; 0 stands for JPEG
//   2  the stored value itself, header and all
//
// The field then gives its value back as a bitmap and as bytes, and a query copies it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/base_object.h"
#include "api/cursor.h"
#include "api/field/blob_fields.h"
#include "fields/picture/bitmap.h"
#include "fuzz/support.h"

namespace korrindel::fuzz {
namespace {

// The largest bitmap that the target lays out.
constexpr size_t kLargestBitmap = size_t{1} << 22;
constexpr size_t kHeaderSize = 40;

struct Fixture : SampleFixture {
  APX_BaseObject& pets = *db->FindBaseObject("pets");
  APX_Picture& photo = *pets.FindField("photo")->As<APX_Picture>();
};

// The bytes, followed by zeros up to the end that the header gives. Empty when that is too far.
std::vector<uint8_t> LayOut(ByteSpan bytes) {
  std::vector<uint8_t> bitmap(bytes.begin(), bytes.end());
  bitmap.resize(std::max(bitmap.size(), kHeaderSize));
  const std::optional<KRN_DIBGeometry> geometry = KRN_ReadDIBGeometry(bitmap.data());
  if (!geometry) return bitmap;
  if (geometry->pixels > kLargestBitmap || geometry->stride > kLargestBitmap ||
      geometry->height > (kLargestBitmap - geometry->pixels) / geometry->stride) {
    return {};
  }
  bitmap.resize(std::max(bitmap.size(), geometry->pixels + geometry->stride * geometry->height));
  return bitmap;
}

void ReadBack(Fixture& fixture) {
  const KRN_DIB bitmap = fixture.photo.GetPicture();
  if (bitmap && !KRN_ReadDIBGeometry(bitmap.get())) __builtin_trap();
  static_cast<void>(fixture.photo.GetFormatedPict());
  APX_Handle<APX_Cursor> cursor = fixture.db->SqlSelect("SELECT name, photo FROM pets");
  ReadAll(*cursor);
}

}  // namespace
}  // namespace korrindel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korrindel;
  using namespace korrindel::fuzz;
  static Fixture fixture;
  if (size < 2) return 0;
  const ByteSpan rest(data + 2, size - 2);
  if (!fixture.pets.GoToRecID(1)) __builtin_trap();
  Answers([&] {
    switch (data[0] % 3) {
      case 0: {
        const std::vector<uint8_t> bitmap = LayOut(rest);
        if (bitmap.empty()) return;
        fixture.photo.SetPicture(bitmap.data(), data[1]);
        break;
      }
      case 1:
        fixture.photo.PutFormatedPict(data[1] == 0 ? kJPEGPictureType : data[1], rest);
        break;
      default:
        fixture.photo.WriteRawData(rest);
    }
    fixture.pets.UpdateRecord();
    ReadBack(fixture);
  });
  return 0;
}
