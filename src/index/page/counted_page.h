// The page of an index whose keys may repeat; counted_layout.h has its bytes.
//
// A key lies either on one ordinary page, or on a group: consecutive pages, marked in the
// inventory, that hold nothing else and through which its records ascend. A group begins when a
// key outgrows a page that it has to itself. Its pages are never merged, but go when they are
// empty.

#pragma once

#include <cstdint>

#include "index/page/counted_layout.h"
#include "index/page/index_page.h"

namespace korrindel {

class KRN_CountedPage : public KRN_IndexPage {
 public:
  explicit KRN_CountedPage(KRN_SecondaryIndex& index);

 protected:
  // The first key entry that is not below the target, or the end of the keys area.
  virtual uint32_t FindKeyEntry(const KRN_CountedView& page);

 private:
  struct KeyPlace {
    uint32_t entry;
    Slots slots;  // none when the key is not on the page
  };

  KRN_CountedView Read() { return {View(), mFormat}; }
  KRN_CountedEditor Write() { return {Change(), mFormat}; }
  bool IsGroupPage() const;
  bool ContinuesGroup() const;
  // Marks the current page, which follows a page of the same key, as part of its group.
  void JoinGroup();

  KeyPlace LocateKey(const KRN_CountedView& page);
  Slots LocateRecord(const KRN_CountedView& page, Slots ofKey) const;

  bool IsSound() final;
  void SwapAfterRead(MutableByteSpan page) final;
  void SwapBeforeWrite(MutableByteSpan page) final;
  uint32_t GetFreeSpace() final { return Read().GetFreeSpace(); }
  bool IsUnderfilled() final;
  void SplitInto(MutableByteSpan full) final;
  void AppendEntriesFrom(ByteSpan other) final { Write().AppendKeys({other, mFormat}, 0); }

  uint32_t GetRecordCount() final { return Read().GetRecordCount(); }
  void CopyRecords(Slots slots, RecID* to) final;
  void ListKeys(std::span<const RecID> records, std::vector<KRN_KeyRecords>& keys) final;
  Pair GetLowestPair() final;
  Slots LocateInPage() final { return LocateKey(Read()).slots; }
  bool FindPageForInsert() final;
  bool InsertAtPosition() final;
  void InsertFirst() final;
  bool StartNextPage() final;
  bool DeleteAtPosition() final;
  bool IgnoresMissingPairs() const final { return true; }
};

}  // namespace korrindel
