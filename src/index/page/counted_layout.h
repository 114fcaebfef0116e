// The layout that counted and string pages share. Each key is stored once, with the number of its
// records on this page. The record numbers grow from the end of the page towards the keys:
//
//   header | key 0, u32 counter | key 1, u32 counter | ... free ... | record 2 | record 1 | record
//   0
//
// The keys ascend. The first `counter` records belong to key 0, the next to key 1 and so on, and
// those of one key ascend with their index. The header is
//
//   u16 keys, u16 records                                          for keys of a fixed size
//   u16 keys, u16 records, u16 last entry's offset, u16 keys' size  for texts
//
// A key entry is named by its offset from the first one.

#pragma once

#include <cstdint>
#include <span>

#include "index/secondary/key_format.h"
#include "kernel/base/byte_order.h"
#include "kernel/base/types.h"

namespace korrindel {

// Reads such a page, which is in native order except where that is said.
class KRN_CountedView {
 public:
  static constexpr uint32_t kFixedHeaderSize = 4;
  static constexpr uint32_t kTextHeaderSize = 8;
  static constexpr uint32_t kCounterSize = 4;

  KRN_CountedView(ByteSpan page, const KRN_KeyFormat& format)
      : mPage(page),
        mFormat(format),
        mHeaderSize(format.IsText() ? kTextHeaderSize : kFixedHeaderSize) {}

  uint32_t GetKeyCount() const { return KRN_Load<uint16_t>(&mPage[kKeyCountAt]); }
  uint32_t GetRecordCount() const { return KRN_Load<uint16_t>(&mPage[kRecordCountAt]); }
  uint32_t GetKeysAreaSize() const {
    return mFormat.IsText() ? KRN_Load<uint16_t>(&mPage[kKeysSizeAt])
                            : GetKeyCount() * GetFixedEntrySize();
  }
  // Requires a key.
  uint32_t GetLastKeyEntry() const {
    return mFormat.IsText() ? KRN_Load<uint16_t>(&mPage[kLastEntryAt])
                            : (GetKeyCount() - 1) * GetFixedEntrySize();
  }
  uint32_t GetFreeSpace() const { return mPage.size() - GetUsedSpace(); }

  uint32_t GetFixedEntrySize() const { return mFormat.GetSize() + kCounterSize; }
  KRN_Key GetKey(uint32_t entry) const { return mPage.data() + mHeaderSize + entry; }
  uint32_t NextKeyEntry(uint32_t entry) const {
    return entry + mFormat.GetLength(GetKey(entry)) + kCounterSize;
  }
  uint32_t GetCounter(uint32_t entry) const { return KRN_Load<uint32_t>(&mPage[CounterAt(entry)]); }

  RecID GetRecord(uint32_t index) const { return KRN_Load<RecID>(&mPage[RecordAt(index)]); }
  // The index of the first record of `entry`, which may also be the end of the keys area.
  uint32_t GetRecordsBefore(uint32_t entry) const;

  // Whether every number of a page agrees with the others. The header is in native order and the
  // counters are in `order`.
  bool IsSound(KRN_ByteOrder order) const;

 protected:
  static constexpr size_t kKeyCountAt = 0;
  static constexpr size_t kRecordCountAt = 2;
  static constexpr size_t kLastEntryAt = 4;
  static constexpr size_t kKeysSizeAt = 6;

  uint32_t GetUsedSpace() const {
    return mHeaderSize + GetKeysAreaSize() + GetRecordCount() * sizeof(RecID);
  }
  size_t CounterAt(uint32_t entry) const {
    return mHeaderSize + NextKeyEntry(entry) - kCounterSize;
  }
  size_t RecordAt(uint32_t index) const { return mPage.size() - (index + 1) * sizeof(RecID); }

  ByteSpan mPage;
  const KRN_KeyFormat& mFormat;
  uint32_t mHeaderSize;

  friend class KRN_CountedEditor;
};

// Changes such a page. The caller sees to it that what is added fits.
class KRN_CountedEditor : public KRN_CountedView {
 public:
  KRN_CountedEditor(MutableByteSpan page, const KRN_KeyFormat& format)
      : KRN_CountedView(page, format), mBytes(page.data()) {}

  // Opens an entry without records at `entry`.
  void InsertKeyEntry(uint32_t entry, KRN_Key key);
  // Gives the key at `entry` a record, at that index among all the page's.
  void InsertRecord(uint32_t entry, uint32_t index, RecID record);
  // The reverse of both: the entry goes with its last record.
  void RemoveRecord(uint32_t entry, uint32_t index);

  // Appends the keys of another page from `entry` on, with their records.
  void AppendKeys(const KRN_CountedView& other, uint32_t entry);
  // Drops the keys from `entry` on, which is not the first, with their records.
  void TruncateKeys(uint32_t entry);
  // Moves the `count` highest records of this page's only key to an empty page.
  void MoveRecordsTo(KRN_CountedEditor& empty, uint32_t count);

  // False, with the page as it was, when it is not sound.
  bool SwapAfterRead();
  void SwapBeforeWrite();

 private:
  void SetKeys(uint32_t count, uint32_t lastEntry, uint32_t size);
  void SetRecordCount(uint32_t count) { KRN_Store<uint16_t>(mBytes + kRecordCountAt, count); }
  void SetCounter(uint32_t entry, uint32_t count) {
    KRN_Store<uint32_t>(mBytes + CounterAt(entry), count);
  }
  uint8_t* EditKey(uint32_t entry) { return mBytes + mHeaderSize + entry; }
  void RemoveKeyEntry(uint32_t entry);
  // Appends the records of another page from `first` on, leaving the counters alone.
  void AppendRecords(const KRN_CountedView& other, uint32_t first);
  void SwapHeader() { KRN_SwapInPlace<uint16_t>(mBytes, mHeaderSize / sizeof(uint16_t)); }
  void SwapEntries(void (KRN_KeyFormat::*swapKey)(uint8_t*) const);

  uint8_t* mBytes;
};

}  // namespace korrindel
