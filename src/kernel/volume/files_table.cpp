/*
 * Keeps a volume's directory in memory and stores only what changed. WriteRecord is where a
 * record's contents change, and it keeps the identifier index, the free set and the changed set in
 * step; RemoveRecord and the constructor go through it. Flush then encodes the changed records
 * into the file's cached blocks, which reach the volume through WriteStored under record 0.
 */
#include "kernel/volume/files_table.h"

#include "kernel/cache/cache.h"
#include "kernel/volume/data_file.h"

namespace korrindel {

KRN_FilesTableRecord KRN_FilesTableRecord::Decode(ByteSpan bytes, KRN_ByteOrder order) {
  // The identifier is the last 8 bytes in both layouts: from byte 12 of 20, or from byte 16 of 24.
  const ByteSpan id = bytes.last(8);
  return {.firstSegment = KRN_Load<uint32_t>(bytes.data(), order),
          .segmentCount = KRN_Load<uint32_t>(&bytes[4], order),
          .length = bytes.size() == kOldSize ? KRN_Load<uint32_t>(&bytes[8], order)
                                             : KRN_Load<uint64_t>(&bytes[8], order),
          .id = {KRN_Load<uint32_t>(id.data(), order), KRN_Load<KRN_FileKind>(&id[4], order),
                 KRN_Load<uint16_t>(&id[6], order)}};
}

void KRN_FilesTableRecord::Encode(std::span<uint8_t, kSize> bytes, KRN_ByteOrder order) const {
  KRN_Store<uint32_t>(bytes.data(), firstSegment, order);
  KRN_Store<uint32_t>(&bytes[4], segmentCount, order);
  KRN_Store<uint64_t>(&bytes[8], length, order);
  KRN_Store<uint32_t>(&bytes[16], id.number, order);
  KRN_Store<KRN_FileKind>(&bytes[20], id.kind, order);
  KRN_Store<uint16_t>(&bytes[22], id.ordinal, order);
}

KRN_FilesTableEmb::KRN_FilesTableEmb(KRN_DataFile& volume,
                                     const std::vector<KRN_FilesTableRecord>& records)
    : KRN_EmbededFile(volume, kFilesTableID, &volume.GetCache()) {
  for (const KRN_FilesTableRecord& record : records) WriteRecord(GetRecordCount(), record);
  // Loading through WriteRecord marks records as changed; without this the first Flush would store
  // all of them.
  mChangedRecords.clear();
  SetBlockLengthLimit(kChunkSize);
  BeginUse();
}

uint32_t KRN_FilesTableEmb::FindRecord(KRN_FileID id) const {
  const auto found = mIndexByID.find(id.GetKey());
  return found == mIndexByID.end() ? kOwnIndex : found->second;
}

uint32_t KRN_FilesTableEmb::FindFreeRecord() const {
  return mFreeRecords.empty() ? GetRecordCount() : *mFreeRecords.begin();
}

void KRN_FilesTableEmb::WriteRecord(uint32_t index, const KRN_FilesTableRecord& record) {
  if (index == GetRecordCount()) {
    // A new record starts out free, so the code below takes it out of the free set like a reused
    // one.
    mRecords.emplace_back();
    mFreeRecords.insert(index);
    mLength = GetStoredLength();
  }
  KRN_FilesTableRecord& current = mRecords[index];
  if (record == current) return;

  if (record.id != current.id) {
    // When two records carry one identifier, the index keeps the first, as emplace does not
    // replace; clearing the second must not remove that entry.
    if (FindRecord(current.id) == index) mIndexByID.erase(current.id.GetKey());
    if (record.IsFree()) {
      mFreeRecords.insert(index);
    } else {
      mFreeRecords.erase(index);
      mIndexByID.emplace(record.id.GetKey(), index);
    }
  }
  current = record;
  mChangedRecords.insert(index);
}

void KRN_FilesTableEmb::RemoveRecord(uint32_t index) {
  // Clearing first drops the identifier from the index. At most one record is cut off: free
  // records before it stay in the table.
  WriteRecord(index, {});
  if (index + 1 < GetRecordCount()) return;
  mRecords.pop_back();
  mFreeRecords.erase(index);
  mChangedRecords.erase(index);
  SetCachedLength(GetStoredLength());
}

void KRN_FilesTableEmb::MarkAllChanged() {
  for (uint32_t index = 0; index < GetRecordCount(); ++index) mChangedRecords.insert(index);
}

void KRN_FilesTableEmb::Flush() {
  // An index leaves the set only after its record was written, so a failing WriteTo keeps it for
  // the next Flush.
  for (auto index = mChangedRecords.begin(); index != mChangedRecords.end();
       index = mChangedRecords.erase(index)) {
    uint8_t bytes[KRN_FilesTableRecord::kSize];
    mRecords[*index].Encode(bytes, GetByteOrder());
    WriteTo(uint64_t{*index} * sizeof bytes, bytes);
  }
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): the parent's calls StoreTables, which calls this
  KRN_File::Flush();
}

uint64_t KRN_FilesTableEmb::GetStoredLength() const {
  return uint64_t{GetRecordCount()} * KRN_FilesTableRecord::kSize;
}

size_t KRN_FilesTableEmb::ReadStored(uint64_t position, MutableByteSpan buffer) {
  GetVolume().ReadFromFile(kOwnIndex, position, buffer);
  return buffer.size();
}

void KRN_FilesTableEmb::WriteStored(uint64_t position, ByteSpan bytes) {
  GetVolume().WriteSegments(kOwnIndex, position, bytes);
}

}  // namespace korrindel
