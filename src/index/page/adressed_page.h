// The page of a Byte field's index. It stores no keys, since the directory has a run for every
// value. The records ascend through the run:
//
//   u32 count | u32 run counter | u32 record | u32 record | ...
//
// The run counter is the number of records of the whole run on its first page, and 0 on the others.

#pragma once

#include <cstdint>

#include "index/page/array_page.h"

namespace korrindel {

class KRN_AdressedPage final : public KRN_ArrayPage {
 public:
  explicit KRN_AdressedPage(KRN_SecondaryIndex& index);

  uint32_t CountKey(KRN_Key key) override;

 private:
  void RemovePage() override;

  void ListKeys(std::span<const RecID> records, std::vector<KRN_KeyRecords>& keys) override;
  // Pages are compared only with targets of their own run.
  Pair GetLowestPair() override { return {mTarget.key, GetRecord(View(), 0)}; }
  uint64_t GetDigest(Pair pair) const override { return uint64_t{pair.record} << 1; }
  Slots LocateInPage() override { return {0, GetRecordCount()}; }
  bool IsTargetPastPage() override { return LocateRecord().first == GetRecordCount(); }
  bool InsertAtPosition() override;
  void InsertFirst() override;
  bool DeleteAtPosition() override;

  Slots LocateRecord();
  void AdjustRunCounter(int32_t change);
};

}  // namespace korrindel
