/*
 * Handles index pages that hold just ascending record numbers, the key being implied by the run
 * they are in. The first page of a run also carries the number of records in the whole run, so
 * CountKey need not visit the others. Inserting, deleting and removing a page must therefore keep
 * that counter right as well as the page itself. Moving to the first page changes the current one,
 * so AdjustRunCounter goes back afterwards.
 */
#include "index/page/adressed_page.h"

#include "index/secondary/secondary_index.h"
#include "kernel/base/error.h"

namespace korrindel {
namespace {

constexpr uint16_t kHeaderSize = 8;
constexpr size_t kRunCounterAt = 4;

uint32_t GetRunCounter(ByteSpan page) { return KRN_Load<uint32_t>(&page[kRunCounterAt]); }

void SetRunCounter(MutableByteSpan page, uint32_t counter) {
  KRN_Store<uint32_t>(&page[kRunCounterAt], counter);
}

}  // namespace

KRN_AdressedPage::KRN_AdressedPage(KRN_SecondaryIndex& index)
    : KRN_ArrayPage(index, kHeaderSize, /*keySize=*/0) {}

uint32_t KRN_AdressedPage::CountKey(KRN_Key key) {
  if (!Aim(key, kNoRecord)) return 0;
  GoToPage(GetFirstPageOfRun());
  const ByteSpan page = View();
  const uint64_t laterPages = GetLastPageOfRun() - GetFirstPageOfRun();
  const uint32_t counter = GetRunCounter(page);
  // Each later page holds at least one record and at most a page full. With 10 records on the
  // first page and two later pages of 4096 bytes, the counter must lie between 12 and 10 + 2 *
  // 1024 = 2058. The upper limit ignores the header and is slightly generous.
  if (counter < GetCount(page) + laterPages ||
      counter > GetCount(page) + laterPages * (page.size() / sizeof(RecID))) {
    throw xKRN_SXCorrupted();
  }
  return counter;
}

void KRN_AdressedPage::ListKeys(std::span<const RecID> records, std::vector<KRN_KeyRecords>& keys) {
  keys.push_back({kNoRecord, !mIndex.GetDirectory().IsFirstPageOfByte(GetLogicalPage()), records});
}

// When the record is not there the range is empty, and its `first` is the place to insert it.
KRN_IndexPage::Slots KRN_AdressedPage::LocateRecord() {
  const ByteSpan page = View();
  return LocateTargetRecord({0, GetCount(page)}, [&](uint32_t i) { return GetRecord(page, i); });
}

bool KRN_AdressedPage::InsertAtPosition() {
  const Slots slots = LocateRecord();
  // The record is there already, and counting it again would spoil the run counter.
  if (slots.GetCount() != 0) return true;
  // A full page returns before the counter is touched.
  if (!InsertEntry(slots.first)) return false;
  AdjustRunCounter(1);
  return true;
}

void KRN_AdressedPage::InsertFirst() {
  InsertEntry(0);
  AdjustRunCounter(1);
}

bool KRN_AdressedPage::DeleteAtPosition() {
  const Slots slots = LocateRecord();
  if (slots.GetCount() == 0) throw xKRN_SXCorrupted();
  // In this order, because an emptied page cannot be loaded again.
  AdjustRunCounter(-1);
  RemoveEntry(slots.first);
  return true;
}

void KRN_AdressedPage::AdjustRunCounter(int32_t change) {
  const uint32_t current = GetLogicalPage();
  GoToPage(GetFirstPageOfRun());
  const MutableByteSpan page = Change();
  // The sum is unsigned and wraps, so adding -1 to 5 gives 4.
  SetRunCounter(page, GetRunCounter(page) + change);
  GoToPage(current);
}

void KRN_AdressedPage::RemovePage() {
  const uint32_t page = GetLogicalPage();
  // If the first of several pages goes, the next one takes over its number and must take over the
  // counter. In a run of pages 7 to 9, removing 7 makes the former 8 the new 7. The counter is
  // read beforehand, while its page still exists.
  const bool handsCounterOn = page == GetFirstPageOfRun() && page < GetLastPageOfRun();
  const uint32_t counter = GetRunCounter(View());
  KRN_LogicalPage::RemovePage();
  if (!handsCounterOn) return;
  GoToPage(page);
  SetRunCounter(Change(), counter);
}

}  // namespace korrindel
