// A bit-set file keeps one bit per record, low bit first, behind a header that belongs to its user:
//
//   record n  ->  byte (n - 1) / 8, bit (n - 1) % 8
//
// Records beyond the end of the file read as clear.

#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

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
    // An open file's length is its own, within which the block last used holds the byte.
    const uint64_t position = mHeaderSize + uint64_t{ByteOf(record)};
    if (const uint8_t* byte =
            IsOpen() && record != kNoRecord ? FindInLastHit(position, 1) : nullptr) [[likely]] {
      return (*byte & MaskOf(record)) != 0;
    }
    return TestBitThroughCache(record);
  }

  // First grows the bitmap to record / 8 + 1 bytes, and leaves the cursor on the record. Does
  // nothing for record 0.
  void SetBit(RecID record, bool on);

  // The nearest record above, or below, any number whose bit is set; 0 when there is none. The
  // search above goes no further than `last`.
  RecID FindNext(RecID record, RecID last = UINT32_MAX);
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
  // Every bit from 1 to this is set, as far as the changes made through this object tell; 0 when
  // nothing is known.
  RecID GetAllSetUpTo() const { return mAllSetUpTo; }

  void DiscardCachedBlocks() override;

  // Makes the bitmap just long enough for so many records. The file must be open.
  void Resize(uint32_t recordCount);
  // The same for a bitmap that is longer, whose stored bytes are cut off with KRN_File::CutLater.
  void CutAfter(uint32_t recordCount);

  // The whole bitmap, as a set that covers eight records for each of its bytes.
  std::unique_ptr<KRN_BitSet> ReadBitSet();

  // The bits of the `count` records from `first` on, in words of 64, low bit first: bit i of the
  // whole is that of record first + i. Bits past the count are clear. Requires first >= 1.
  void ReadBits(RecID first, uint32_t count, std::vector<uint64_t>& words);
  // Gives the `count` records from `first` on the bits of the words, in the same order, growing the
  // bitmap as needed; bits past the words count as clear. The bits of other records stay as they
  // are. The bytes are written at once, and left with the cursor on the last record. Requires
  // first >= 1.
  void WriteBits(RecID first, uint32_t count, std::span<const uint64_t> words);

  // Calls mark(size_t i) for each i, in order, whose record's bit is set. Records that lie close
  // together, in any order, are read in one piece: a word read costs far less than a bit tested
  // alone. Requires records >= 1.
  template <class Mark>
  void FindSetBits(std::span<const RecID> records, Mark&& mark);

 protected:
  void ResetState() override;
  // What a count of the bits has shown.
  void NoteAllSetUpTo(RecID record) { mAllSetUpTo = std::max(mAllSetUpTo, record); }

 private:
  // The words that FindSetBits reads rather than test one record alone.
  static constexpr size_t kWordsPerTest = 16;

  static uint32_t ByteOf(RecID record) { return (record - 1) / 8; }
  static uint8_t MaskOf(RecID record) { return static_cast<uint8_t>(1 << (record - 1) % 8); }

  // Bytes of a cached block, from one position of the file to another, that a search has found to
  // hold no set bit, while the block kept the stamp under which they are listed.
  struct ClearBytes {
    uint64_t from = 0;
    uint64_t to = 0;
  };
  // The most stamps that are listed; stamps of blocks that changed or went are never met again,
  // so the list is begun anew when it grows past this.
  static constexpr size_t kMostClearBlocks = 4096;

  // TestBit for a byte that the block last used does not hold.
  bool TestBitThroughCache(RecID record);
  uint64_t ReadWord(uint32_t index);
  // The first record above `after`, up to `last`, whose bit is `wanted`.
  RecID ScanForward(RecID after, bool wanted, RecID last = UINT32_MAX);
  // How many of the words in `bytes`, which Borrow has just lent from `position`, are 0, from the
  // first on: those listed as clear for the block's stamp are passed over unread.
  uint64_t PassClearWords(uint64_t position, ByteSpan bytes);
  RecID MoveCursor(RecID found);

  const uint16_t mHeaderSize;
  RecID mCursor = 1;
  RecID mAllSetUpTo = kNoRecord;
  std::unordered_map<uint64_t, ClearBytes> mClearBlocks;  // by stamp
};

template <class Mark>
void KRN_BitSetFile::FindSetBits(std::span<const RecID> records, Mark&& mark) {
  if (records.empty()) return;
  const auto [low, high] = std::ranges::minmax(records);
  if ((high - low) / 64 > kWordsPerTest * records.size()) {
    for (size_t i = 0; i < records.size(); ++i) {
      if (TestBit(records[i])) mark(i);
    }
    return;
  }
  std::vector<uint64_t> words;
  ReadBits(low, high - low + 1, words);
  for (size_t i = 0; i < records.size(); ++i) {
    const RecID bit = records[i] - low;
    if ((words[bit / 64] >> bit % 64 & 1) != 0) mark(i);
  }
}

}  // namespace korrindel
