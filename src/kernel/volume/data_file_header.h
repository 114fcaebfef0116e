#pragma once

#include <array>
#include <cstdint>

#include "kernel/base/byte_order.h"

namespace korrindel {

inline constexpr uint16_t kCurrentFormatVersion = 400;
// The older versions that a database converts when it is opened.
inline constexpr uint16_t kConvertedFormatVersions[] = {1, 18, 289, 292, 384, 390, 393};

// The first 44 bytes of a volume; the members are in stored order, after one zero byte.
struct KRN_DataFileHeader {
  static constexpr uint32_t kSize = 44;
  using Bytes = std::array<uint8_t, kSize>;

  static constexpr uint8_t kNativeMark = 2;
  static constexpr uint16_t kCreatedLayout = 32;
  static constexpr uint16_t kConvertedLayout = 64;  // an old files table has been widened

  uint8_t byteOrderMark = 0;
  uint16_t layoutMark = 0;
  uint16_t formatVersion = 0;  // stored as the low half of one word,
  uint16_t schemaVersion = 0;  // and this as its high half
  uint32_t segmentSize = 0;
  uint32_t tableSegmentCount = 0;  // of the allocation table
  uint32_t recordsInUse = 0;       // of the files table
  uint32_t filesTableSegment = 0;
  uint32_t storageMode = 0;
  std::array<uint32_t, 2> passwordDigest{};
  uint32_t openMark = 0;
  uint32_t structureEncrypted = 0;

  KRN_ByteOrder GetByteOrder() const {
    return byteOrderMark == kNativeMark ? KRN_ByteOrder::Native : KRN_ByteOrder::Foreign;
  }

  static KRN_DataFileHeader Decode(const Bytes& bytes);
  Bytes Encode() const;
};

}  // namespace korrindel
