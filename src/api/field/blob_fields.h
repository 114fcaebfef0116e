// The typed fields whose values have any length, and are read and written in pieces. The contracts
// are those of BF_BLOB, BF_TEXT and BF_Picture.

#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "api/field/collated_field.h"
#include "api/field/field.h"
#include "fields/picture/picture_field.h"
#include "fields/text/text_field.h"

namespace korrindel {

class APX_BLOB : public APX_Field {
 public:
  using Kernel = BF_BLOB;
  static constexpr KRN_FieldType kType = KRN_FieldType::BLOB;
  static constexpr uint32_t kDefaultSegmentSize = 10240;
  static constexpr bool Covers(KRN_FieldType type) { return KRN_IsBlobKind(type); }

  explicit APX_BLOB(std::string_view name, uint32_t segmentSize = kDefaultSegmentSize)
      : APX_BLOB(name, kType, segmentSize, KRN_FieldFlags::None) {}

  uint32_t GetDataSize();
  // Returns the number of bytes placed. No terminator follows them.
  uint32_t ReadRawData(MutableByteSpan buffer, uint32_t offset = 0);
  // At offset 0 the data replaces the value.
  void WriteRawData(ByteSpan data, uint32_t offset = 0);
  void ResizeData(uint32_t length);
  void DeleteData();
  void ReadFromFile(std::string_view path);
  void WriteToFile(std::string_view path);

  // A bound field raises a size below its minimum to that.
  uint32_t GetSegmentSize() const;
  void SetSegmentSize(uint32_t size, bool store = true);

 protected:
  APX_BLOB(std::string_view name, KRN_FieldType type, uint32_t segmentSize, KRN_FieldFlags flags)
      : APX_Field(name, type, flags), mSegmentSize(segmentSize) {}

  void ApplySettings(KRN_BaseField& field) const override;
  void CopySettings(const KRN_BaseField& field) override;

 private:
  uint32_t mSegmentSize;
};

class APX_Text final : public APX_CollatedField<APX_Text, APX_BLOB> {
 public:
  using Kernel = BF_TEXT;
  static constexpr KRN_FieldType kType = KRN_FieldType::Text;
  static constexpr bool Covers(KRN_FieldType type) { return type == kType; }

  // Keeps only IndexByWords of the flags.
  explicit APX_Text(std::string_view name, uint32_t segmentSize = kDefaultSegmentSize,
                    KRN_FieldFlags flags = KRN_FieldFlags::None)
      : APX_CollatedField(name, kType, segmentSize, flags & KRN_FieldFlags::IndexByWords) {}

  // Both take a regular expression.
  std::unique_ptr<KRN_BitSet> FindLike(std::string_view pattern, bool caseSensitive);
  std::unique_ptr<KRN_BitSet> FindRegEx(std::string_view pattern, bool caseSensitive);
};

class APX_Picture final : public APX_BLOB {
 public:
  using Kernel = BF_Picture;
  static constexpr KRN_FieldType kType = KRN_FieldType::Picture;
  static constexpr bool Covers(KRN_FieldType type) { return type == kType; }

  explicit APX_Picture(std::string_view name, uint32_t segmentSize = kDefaultSegmentSize,
                       KRN_FieldFlags flags = KRN_FieldFlags::None)
      : APX_BLOB(name, kType, segmentSize, flags) {}

  // As a bitmap, which is stored as a JPEG.
  KRN_DIB GetPicture();
  bool SetPicture(const uint8_t* bitmap, uint16_t quality = BF_Picture::kDefaultQuality);

  // In a format of the caller's. The bytes are empty when the value is no picture.
  KRN_PictureData GetFormatedPict();
  void PutFormatedPict(uint16_t type, ByteSpan data);
};

}  // namespace korrindel
