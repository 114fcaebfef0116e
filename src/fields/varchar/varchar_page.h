#pragma once

#include <cstdint>
#include <functional>

#include "fields/varchar/item_page.h"
#include "kernel/base/types.h"
#include "kernel/page/page_file.h"
#include "kernel/page/physical_page.h"

namespace korrindel {

class KRN_VarCharFile;

// The page object of a VarChar file. It numbers pages logically, finds the page of a record, and
// adds, splits, merges and removes pages as items change.
class KRN_VarCharPage final : public KRN_PhysicalPage {
 public:
  explicit KRN_VarCharPage(KRN_VarCharFile& file);

  bool LoadPage(uint32_t logical) override;
  bool IsCurrentPage(uint32_t logical) const override { return logical == mLogicalPage; }
  void Unload() override;

  // The record's item, valid until the next use of the cache.
  ByteSpan LocateItem(RecID record) {
    if (!Holds(record)) GoToRecord(record);
    return GetItems().GetItem(record - mFirstRecord);
  }

  // Calls found(record, item, place) as KRN_ItemPage::FindInItems does, page by page in record
  // order. `found` must not use the cache.
  void FindInItems(uint32_t length, const std::function<size_t(ByteSpan bytes, size_t from)>& find,
                   const std::function<void(RecID record, ByteSpan item, size_t place)>& found);

  // Replaces the record's item, or appends that of the record after the last.
  void WriteItem(RecID record, ByteSpan value);

  // Appends empty items, or removes items from the end.
  void SetRecordCount(uint32_t count);
  RecID GetLastRecord() { return GoToLastRecord(); }

 private:
  KRN_ItemPage ViewOf(uint8_t* data) const {
    return {{data, GetPageFile().GetPageSize()}, GetPageFile().GetByteOrder()};
  }
  KRN_ItemPage GetItems() { return ViewOf(GetData()); }
  KRN_ItemPage EditItems() { return ViewOf(Edit()); }

  bool Holds(RecID record) {
    return mLogicalPage != 0 && record - mFirstRecord < GetItems().GetItemCount();
  }
  bool FollowsPage(uint32_t logical, RecID first);
  RecID ReadFirstRecord(uint32_t logical);
  void GoToRecord(RecID record);
  uint32_t FindPage(RecID record);
  RecID GoToLastRecord();

  MutableByteSpan AppendItem(RecID record, uint32_t length);
  MutableByteSpan ResizeItem(RecID record, uint32_t length);
  void AppendItems(RecID firstRecord, uint32_t count);
  void RemoveTrailingItems(uint32_t count);

  void InsertPage(uint32_t logical, RecID firstRecord, ByteSpan content = {});
  void Split();
  void MergeWithPrevious();
  bool IsNearlyEmpty();

  KRN_VarCharFile& mOwner;
  uint32_t mLogicalPage = 0;
  RecID mFirstRecord = kNoRecord;
};

}  // namespace korrindel
