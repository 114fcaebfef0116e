// A bit-set file keeps one bit per record, low bit first, behind a header that belongs to its user:
//
//   record n  ->  byte (n - 1) / 8, bit (n - 1) % 8
//
// Records beyond the end of the file read as clear.

#pragma once

#include <cstdint>
#include <memory>

#include "kernel/base/types.h"
#include "kernel/volume/embeded_file.h"

namespace korrindel {

class KRN_BitSet;

class KRN_BitSetFile : public KRN_EmbededFile {
 public:
  KRN_BitSetFile(KRN_DataFile& volume, KRN_FileID id, uint16_t headerSize = 0)
      : KRN_EmbededFile(volume, id), mHeaderSize(headerSize) {}

  // The length of the bitmap in bytes.
  uint32_t GetByteCount() const {
    const uint64_t length = GetLength();
    return length > mHeaderSize ? static_cast<uint32_t>(length - mHeaderSize) : 0;
  }

  // False for record 0.
  bool TestBit(RecID record) {
    return record != kNoRecord && ByteOf(record) < GetByteCount() &&
           (ReadNumber<uint8_t>(mHeaderSize + ByteOf(record)) & MaskOf(record)) != 0;
  }

  // First grows the bitmap to record / 8 + 1 bytes, and leaves the cursor on the record. Does
  // nothing for record 0.
  void SetBit(RecID record, bool on);

  // The nearest record above, or below, any number whose bit is set; 0 when there is none.
  RecID FindNext(RecID record);
  RecID FindPrev(RecID record);

  // The same searches with a cursor, which moves to the record found.
  void SeekBit(RecID record) { mCursor = record; }
  RecID FirstSet() { return MoveCursor(FindNext(kNoRecord)); }
  RecID LastSet() { return MoveCursor(FindPrev(UINT32_MAX)); }
  RecID NextSet() { return MoveCursor(FindNext(mCursor)); }
  RecID PrevSet() { return MoveCursor(FindPrev(mCursor)); }

  // The number of records from 1 to `last` whose bits are set.
  uint32_t CountSet(RecID last);

  // The first record within the bitmap whose bit is clear; 0 when there is none. It goes on from
  // where it stopped the last time, so bits must be cleared through SetBit or Resize.
  RecID FirstClear();

  // Makes the bitmap just long enough for so many records. The file must be open.
  void Resize(uint32_t recordCount);
  // The same for a bitmap that is longer, whose stored bytes are cut off with KRN_File::CutLater.
  void CutAfter(uint32_t recordCount);

  // The whole bitmap, as a set that covers eight records for each of its bytes.
  std::unique_ptr<KRN_BitSet> ReadBitSet();

 protected:
  void ResetState() override;

 private:
  static uint32_t ByteOf(RecID record) { return (record - 1) / 8; }
  static uint8_t MaskOf(RecID record) { return static_cast<uint8_t>(1 << (record - 1) % 8); }

  uint64_t ReadWord(uint32_t index);
  RecID ScanForward(RecID after, bool wanted);
  RecID MoveCursor(RecID found);

  const uint16_t mHeaderSize;
  RecID mCursor = 1;
  RecID mAllSetUpTo = kNoRecord;
};

}  // namespace korrindel
