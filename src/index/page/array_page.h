// The layout that unique and addressed pages share: a header that starts with the u32 count of
// entries, and then the entries, which are of one size and end with a u32 record number.

#pragma once

#include <cstdint>

#include "index/page/index_page.h"
#include "kernel/base/byte_order.h"

namespace korrindel {

class KRN_ArrayPage : public KRN_IndexPage {
 protected:
  // An entry holds `keySize` bytes of key, which may be none.
  KRN_ArrayPage(KRN_SecondaryIndex& index, uint16_t headerSize, uint32_t keySize)
      : KRN_IndexPage(index, headerSize), mKeySize(keySize) {}

  static uint32_t GetCount(ByteSpan page) { return KRN_Load<uint32_t>(page.data()); }
  KRN_Key GetKey(ByteSpan page, uint32_t entry) const { return page.data() + EntryAt(entry); }
  RecID GetRecord(ByteSpan page, uint32_t entry) const {
    return KRN_Load<RecID>(GetKey(page, entry) + mKeySize);
  }

  // Makes the target that entry. False when the page is full.
  bool InsertEntry(uint32_t entry);
  void RemoveEntry(uint32_t entry);

  uint32_t GetRecordCount() final { return GetCount(View()); }

 private:
  static void SetCount(MutableByteSpan page, uint32_t count) {
    KRN_Store<uint32_t>(page.data(), count);
  }
  uint32_t GetEntrySize() const { return mKeySize + sizeof(RecID); }
  size_t EntryAt(uint32_t entry) const { return GetHeaderSize() + entry * GetEntrySize(); }
  uint32_t GetCapacity(ByteSpan page) const {
    return (page.size() - GetHeaderSize()) / GetEntrySize();
  }
  void AppendEntries(ByteSpan from, uint32_t first);
  void SwapPage(MutableByteSpan page, uint32_t count) const;

  bool IsSound() final;
  void SwapAfterRead(MutableByteSpan page) final;
  void SwapBeforeWrite(MutableByteSpan page) final { SwapPage(page, GetCount(page)); }
  uint32_t GetFreeSpace() final;
  void SplitInto(MutableByteSpan full) final;
  void AppendEntriesFrom(ByteSpan other) final { AppendEntries(other, 0); }
  void CopyRecords(Slots slots, RecID* to) final;
  bool StartNextPage() final;

  // Whether the target sorts behind every entry of the page.
  virtual bool IsTargetPastPage() = 0;

  const uint32_t mKeySize;
};

}  // namespace korrindel
