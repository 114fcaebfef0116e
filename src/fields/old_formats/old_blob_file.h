// The BLOB store of formats 1 and 18 keeps values in records of R bytes:
//
//   0                   u32 R, zeros
//   1024 + (n - 1) x R  record n
//
// A value is named by its first record, which holds the u32 length, a u32 count c, the u32 numbers
// of c continuation records, and then the first piece of the data. A continuation record holds
// nothing but data. The numbers are native, even in a foreign volume.

#pragma once

#include <cstdint>

#include "kernel/base/types.h"
#include "kernel/volume/embeded_file.h"

namespace korrindel {

// Reading requires the file to be open. A record beyond the file gives EndOfFile, and numbers that
// cannot be true FieldError.
class KRN_oldBLOBFile final : public KRN_EmbededFile {
 public:
  // `recordSize` is that of a new file.
  KRN_oldBLOBFile(KRN_DataFile& volume, KRN_FileID id, uint32_t recordSize)
      : KRN_EmbededFile(volume, id), mNewFileRecordSize(recordSize) {
    SetWriteOrder(KRN_WriteOrder::Stores);
  }

  // Makes a closed store without records. Nothing happens when it exists.
  void Create() override;
  // A header that makes no sense leaves the file closed.
  void Open() override;

  bool IsEmpty() const { return GetLength() == kFirstRecordOffset; }

  // Never more than the length of the file, so it is safe to allocate.
  uint32_t GetValueLength(uint32_t firstRecord) { return ReadHead(firstRecord).length; }
  // Reads as much of the value as the buffer holds.
  void ReadValue(uint32_t firstRecord, MutableByteSpan buffer);

 private:
  static constexpr uint32_t kFirstRecordOffset = 1024;

  // What a first record says about its value.
  struct Head {
    uint32_t length;
    uint64_t listOffset;  // of the continuation numbers
    uint64_t dataOffset;  // of the first piece, and so of the end of that list
    uint64_t firstPieceSize;
  };

  Head ReadHead(uint32_t firstRecord);
  uint32_t ReadWord(uint64_t position);
  uint64_t OffsetOf(uint32_t record) const {
    return kFirstRecordOffset + uint64_t{record - 1} * mRecordSize;
  }

  const uint32_t mNewFileRecordSize;
  uint32_t mRecordSize = 0;
};

}  // namespace korrindel
