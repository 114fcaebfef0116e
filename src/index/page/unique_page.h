// The page of a unique index. Its entries ascend by key:
//
//   u32 count | key, u32 record | key, u32 record | ...
//
// A record is added after a check that its key is not there yet, which has just searched for the
// same place. So FindKey remembers where a missing key would go, and the insert of that key which
// follows goes straight there, unless anything has changed the index or forgotten its pages in
// between, a change that failed included: the remembered place holds only while the page object's
// change count is what it was.

#pragma once

#include <cstdint>
#include <optional>

#include "index/page/array_page.h"

namespace korrindel {

class KRN_UniquePage final : public KRN_ArrayPage {
 public:
  explicit KRN_UniquePage(KRN_SecondaryIndex& index);

  uint32_t CountKey(KRN_Key key) override { return FindKey(key) ? 1 : 0; }

 private:
  // Where a key that FindKey did not find would be entered.
  struct Vacancy {
    uint64_t changeCount;
    uint64_t ordinal;
    uint32_t page;
    uint32_t entry;
  };

  void ListKeys(std::span<const RecID> records, std::vector<KRN_KeyRecords>& keys) override;
  Pair GetLowestPair() override { return {GetKey(View(), 0), kNoRecord}; }
  Slots LocateInPage() override;
  bool IsTargetPastPage() override { return LocateInPage().first == GetRecordCount(); }
  void OnKeyMissing(Slots slots) override;
  bool FindPageForInsert() override;
  bool InsertAtPosition() override;
  void InsertFirst() override { InsertEntry(0); }
  bool DeleteAtPosition() override;

  std::optional<Vacancy> mVacancy;
  // The place of the target on the current page, where the vacancy told it.
  std::optional<uint32_t> mKnownEntry;
};

}  // namespace korrindel
