// The files table is a volume's directory, and itself an embedded file. It is an array of records:
//
//   0  u32  first segment     8  u64  length     20  i16  kind
//   4  u32  segment count    16  u32  number     22  u16  ordinal
//
// Record 0 describes the table itself, and a record without an identifier is free. Up to format 393
// the length has 32 bits, and a record 20 bytes.

#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "kernel/volume/embeded_file.h"

namespace korrindel {

struct KRN_FilesTableRecord {
  static constexpr uint32_t kSize = 24;
  static constexpr uint32_t kOldSize = 20;

  uint32_t firstSegment = 0;
  uint32_t segmentCount = 0;
  uint64_t length = 0;
  KRN_FileID id;

  bool IsFree() const { return id == KRN_FileID(); }

  // The size of `bytes` tells the two layouts apart.
  static KRN_FilesTableRecord Decode(ByteSpan bytes, KRN_ByteOrder order);
  void Encode(std::span<uint8_t, kSize> bytes, KRN_ByteOrder order) const;

  friend bool operator==(const KRN_FilesTableRecord&, const KRN_FilesTableRecord&) = default;
};

// The records live in memory; Flush stores those that changed. The volume sees to it that the
// table's chain has room for all of them, so storing a record never allocates a segment.
class KRN_FilesTableEmb final : public KRN_EmbededFile {
 public:
  static constexpr uint32_t kOwnIndex = 0;

  KRN_FilesTableEmb(KRN_DataFile& volume, const std::vector<KRN_FilesTableRecord>& records);
  // Stores nothing.
  ~KRN_FilesTableEmb() override { DiscardCachedBlocks(); }
  KRN_FilesTableEmb(const KRN_FilesTableEmb&) = delete;
  KRN_FilesTableEmb& operator=(const KRN_FilesTableEmb&) = delete;

  // Free records count too.
  uint32_t GetRecordCount() const { return static_cast<uint32_t>(mRecords.size()); }
  uint32_t GetRecordsInUse() const { return GetRecordCount() - mFreeRecords.size(); }

  const KRN_FilesTableRecord& ReadRecord(uint32_t index) const { return mRecords[index]; }
  // The index of the file's record; kOwnIndex when there is none.
  uint32_t FindRecord(KRN_FileID id) const;
  // The lowest free record, which may be the one after the last.
  uint32_t FindFreeRecord() const;

  // Replaces a record, or appends one.
  void WriteRecord(uint32_t index, const KRN_FilesTableRecord& record);
  // The last record goes altogether; any other is cleared.
  void RemoveRecord(uint32_t index);
  // Makes the next Flush store every record.
  void MarkAllChanged();

  void Flush() override;

 private:
  uint64_t GetStoredLength() const override;
  size_t ReadStored(uint64_t position, MutableByteSpan buffer) override;
  void WriteStored(uint64_t position, ByteSpan bytes) override;
  void CheckStorage() const override {}

  std::vector<KRN_FilesTableRecord> mRecords;
  std::unordered_map<uint64_t, uint32_t> mIndexByID;
  std::set<uint32_t> mFreeRecords;
  std::set<uint32_t> mChangedRecords;
};

}  // namespace korrindel
