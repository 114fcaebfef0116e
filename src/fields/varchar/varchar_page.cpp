#include "fields/varchar/varchar_page.h"

#include <algorithm>
#include <vector>

#include "fields/varchar/varchar_file.h"

namespace korrindel {
namespace {

// An appended item needs its offset, and leaves room for one more.
constexpr uint32_t kAppendOverhead = 2 * sizeof(uint16_t);

}  // namespace

KRN_VarCharPage::KRN_VarCharPage(KRN_VarCharFile& file) : KRN_PhysicalPage(file), mOwner(file) {}

// ---- Finding pages.

bool KRN_VarCharPage::LoadPage(uint32_t logical) {
  if (logical == mLogicalPage && logical != 0) return false;
  const uint32_t physical = mOwner.GetInventory().GetPhysicalPage(logical);
  mFirstRecord = mOwner.ReadPageFirstRecord(physical);
  mLogicalPage = logical;
  KRN_PhysicalPage::LoadPage(physical);
  return true;
}

void KRN_VarCharPage::Unload() {
  KRN_PhysicalPage::Unload();
  mLogicalPage = 0;
  mFirstRecord = kNoRecord;
}

void KRN_VarCharPage::GoToRecord(RecID record) { GoToPage(FindPage(record)); }

// The last page whose first record is at most `record`; page 1 when there is none.
uint32_t KRN_VarCharPage::FindPage(RecID record) {
  uint32_t low = 1;
  uint32_t high = mOwner.GetLogicalPageCount();
  const auto narrowAt = [&](uint32_t page) {
    if (mOwner.ReadPageFirstRecord(mOwner.GetInventory().GetPhysicalPage(page)) <= record) {
      low = page;
    } else {
      high = page - 1;
    }
  };

  // An append stays on the current page, and a scan goes on to the next one.
  if (mLogicalPage != 0 && mFirstRecord <= record) {
    low = mLogicalPage;
    if (low + 2 <= high) narrowAt(low + 2);
  }
  while (low < high) narrowAt(high - (high - low) / 2);
  return low;
}

// Goes to the last page, if there is one, and returns the number of items in the file.
RecID KRN_VarCharPage::GoToLastRecord() {
  if (mOwner.GetLogicalPageCount() == 0) return kNoRecord;
  GoToPage(mOwner.GetLogicalPageCount());
  return mFirstRecord + GetItems().GetItemCount() - 1;
}

// ---- Changing items.

MutableByteSpan KRN_VarCharPage::WriteItem(RecID record, uint32_t length) {
  if (length > KRN_ItemPage::GetMaxItemLength(mOwner.GetPageSize())) KRN_ItemPage::ThrowCorrupted();
  if (mOwner.GetLogicalPageCount() == 0) {
    InsertPage(1, 1);
    return EditItems().AppendItem(length);
  }
  if (!Holds(record)) {
    GoToRecord(record);
    if (!Holds(record)) return AppendItem(record, length);
  }

  const auto oldLength = static_cast<uint32_t>(LocateItem(record).size());
  while (length > oldLength + GetItems().GetFreeSpace()) {
    Split();
    GoToRecord(record);
  }
  const MutableByteSpan item = EditItems().ResizeItem(record - mFirstRecord, length);
  if (length >= oldLength || mLogicalPage == 1 || !IsNearlyEmpty()) return item;

  MergeWithPrevious();
  GoToRecord(record);
  return EditItems().GetItem(record - mFirstRecord);
}

MutableByteSpan KRN_VarCharPage::AppendItem(RecID record, uint32_t length) {
  const KRN_ItemPage items = GetItems();
  if (record - mFirstRecord != items.GetItemCount()) KRN_ItemPage::ThrowCorrupted();
  if (items.GetItemCount() != 0 && length + kAppendOverhead > items.GetFreeSpace()) {
    InsertPage(mLogicalPage + 1, record);
  }
  return EditItems().AppendItem(length);
}

void KRN_VarCharPage::SetRecordCount(uint32_t count) {
  const RecID last = GoToLastRecord();
  if (count > last) AppendItems(last + 1, count - last);
  if (count < last) RemoveTrailingItems(last - count);
}

// The last page, if there is one, is current.
void KRN_VarCharPage::AppendItems(RecID firstRecord, uint32_t count) {
  uint32_t added = mLogicalPage != 0 ? EditItems().AppendEmptyItems(count) : 0;
  while (added < count) {
    InsertPage(mLogicalPage + 1, firstRecord + added);
    added += EditItems().AppendEmptyItems(count - added);
  }
}

void KRN_VarCharPage::RemoveTrailingItems(uint32_t count) {
  while (count > 0) {
    if (mOwner.GetLogicalPageCount() == 0) KRN_ItemPage::ThrowCorrupted();
    GoToPage(mOwner.GetLogicalPageCount());
    const uint32_t held = GetItems().GetItemCount();
    if (count < held) return EditItems().SetItemCount(held - count);
    count -= held;
    mOwner.DeletePage(mLogicalPage);
  }
}

// ---- Changing pages. Items reach their new place before they leave the old one, so that a failure
// of the disk in between loses none.

void KRN_VarCharPage::InsertPage(uint32_t logical, RecID firstRecord) {
  Unload();
  mOwner.LinkPage(logical, firstRecord, [this] { return AppendPage(); });
  GoToPage(logical);
}

// Moves the second half of the items to a new page after the current one.
void KRN_VarCharPage::Split() {
  const uint32_t logical = mLogicalPage;
  const uint32_t point = GetItems().FindSplitPoint();
  const RecID firstMoved = mFirstRecord + point;
  std::vector<uint8_t> moved(mOwner.GetPageSize());
  ViewOf(moved.data()).AppendItemsOf(GetItems(), point);

  Unload();
  mOwner.LinkPage(logical + 1, firstMoved, [&] {
    const uint32_t physical = AppendPage();
    std::copy(moved.begin(), moved.end(), Edit());
    GoToPage(logical);
    EditItems().EraseItemsFrom(point);
    return physical;
  });
}

// Moves all items to the previous page, when that is nearly empty too.
void KRN_VarCharPage::MergeWithPrevious() {
  const uint32_t logical = mLogicalPage;
  GoToPage(logical - 1);
  if (!IsNearlyEmpty()) return;

  GoToPage(logical);
  const uint8_t* data = GetData();
  std::vector<uint8_t> moved(data, data + mOwner.GetPageSize());
  GoToPage(logical - 1);
  EditItems().AppendItemsOf(ViewOf(moved.data()), 0);
  mOwner.DeletePage(logical);
}

// At least four fifths of the page are free.
bool KRN_VarCharPage::IsNearlyEmpty() {
  return 5 * GetItems().GetFreeSpace() >= 4 * mOwner.GetPageSize();
}

}  // namespace korrindel
