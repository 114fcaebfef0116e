#include "kernel/volume/data_file_header.h"

namespace korrindel {
namespace {

constexpr size_t kByteOrderMarkOffset = 1;
constexpr size_t kLayoutMarkOffset = 2;
constexpr size_t kVersionOffset = 4;
constexpr size_t kWordsOffset = 8;

// The 32-bit words that follow the version word.
template <class Header>
auto WordsOf(Header& header) {
  return std::array{
      &header.segmentSize,       &header.tableSegmentCount, &header.recordsInUse,
      &header.filesTableSegment, &header.storageMode,       &header.passwordDigest[0],
      &header.passwordDigest[1], &header.openMark,          &header.structureEncrypted};
}

}  // namespace

KRN_DataFileHeader KRN_DataFileHeader::Decode(const Bytes& bytes) {
  KRN_DataFileHeader header;
  header.byteOrderMark = bytes[kByteOrderMarkOffset];
  const KRN_ByteOrder order = header.GetByteOrder();
  header.layoutMark = KRN_Load<uint16_t>(&bytes[kLayoutMarkOffset], order);
  const auto version = KRN_Load<uint32_t>(&bytes[kVersionOffset], order);
  header.formatVersion = static_cast<uint16_t>(version);
  header.schemaVersion = static_cast<uint16_t>(version >> 16);
  size_t offset = kWordsOffset;
  for (uint32_t* word : WordsOf(header)) {
    *word = KRN_Load<uint32_t>(&bytes[offset], order);
    offset += sizeof(uint32_t);
  }
  return header;
}

KRN_DataFileHeader::Bytes KRN_DataFileHeader::Encode() const {
  const KRN_ByteOrder order = GetByteOrder();
  Bytes bytes{};
  bytes[kByteOrderMarkOffset] = byteOrderMark;
  KRN_Store<uint16_t>(&bytes[kLayoutMarkOffset], layoutMark, order);
  KRN_Store<uint32_t>(&bytes[kVersionOffset], formatVersion | uint32_t{schemaVersion} << 16, order);
  size_t offset = kWordsOffset;
  for (const uint32_t* word : WordsOf(*this)) {
    KRN_Store<uint32_t>(&bytes[offset], *word, order);
    offset += sizeof(uint32_t);
  }
  return bytes;
}

}  // namespace korrindel
