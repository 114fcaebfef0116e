// The page of a unique index. Its entries ascend by key:
//
//   u32 count | key, u32 record | key, u32 record | ...

#pragma once

#include <cstdint>

#include "index/page/array_page.h"

namespace korrindel {

class KRN_UniquePage final : public KRN_ArrayPage {
 public:
  explicit KRN_UniquePage(KRN_SecondaryIndex& index);

  uint32_t CountKey(KRN_Key key) override { return FindKey(key) ? 1 : 0; }

 private:
  void ListKeys(std::span<const RecID> records, std::vector<KRN_KeyRecords>& keys) override;
  Pair GetLowestPair() override { return {GetKey(View(), 0), kNoRecord}; }
  Slots LocateInPage() override;
  bool IsTargetPastPage() override { return LocateInPage().first == GetRecordCount(); }
  bool InsertAtPosition() override;
  void InsertFirst() override { InsertEntry(0); }
  bool DeleteAtPosition() override;
};

}  // namespace korrindel
