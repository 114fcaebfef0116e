#include "fields/varchar/varchar_page.h"

#include <algorithm>
#include <vector>

#include "fields/varchar/varchar_file.h"
#include "kernel/base/scope_exit.h"
#include "kernel/base/search.h"

namespace korrindel {
namespace {

// An appended item needs its offset, and leaves room for one more.
constexpr uint32_t kAppendOverhead = 2 * sizeof(uint16_t);

// How far ahead of its search a scan of all pages has the processor fetch the next one.
constexpr uint32_t kPagesFetchedAhead = 2;

}  // namespace

KRN_VarCharPage::KRN_VarCharPage(KRN_VarCharFile& file) : KRN_PhysicalPage(file), mOwner(file) {}

// ---- Finding pages.

bool KRN_VarCharPage::LoadPage(uint32_t logical) {
  if (logical == mLogicalPage && logical != 0) return false;
  const uint32_t physical = mOwner.GetInventory().GetPhysicalPage(logical);
  const RecID first = mOwner.ReadPageFirstRecord(physical);
  if (logical == 1 ? first != 1 : !FollowsPage(logical - 1, first)) {
    KRN_ItemPage::ThrowCorrupted();
  }
  mFirstRecord = first;
  mLogicalPage = logical;
  KRN_PhysicalPage::LoadPage(physical);
  return true;
}

// Whether `first` can start the page after `logical`: the records of one page follow those of the
// page before it, which holds no more than a page can.
bool KRN_VarCharPage::FollowsPage(uint32_t logical, RecID first) {
  // A scan comes from that page.
  const RecID previous = logical == mLogicalPage ? mFirstRecord : ReadFirstRecord(logical);
  return KRN_ItemPage::CanFollow(previous, first, mOwner.GetPageSize());
}

RecID KRN_VarCharPage::ReadFirstRecord(uint32_t logical) {
  return mOwner.ReadPageFirstRecord(mOwner.GetInventory().GetPhysicalPage(logical));
}

void KRN_VarCharPage::Unload() {
  KRN_PhysicalPage::Unload();
  mLogicalPage = 0;
  mFirstRecord = kNoRecord;
}

void KRN_VarCharPage::GoToRecord(RecID record) { GoToPage(FindPage(record)); }

// The last page whose first record is at most `record`; page 1 when there is none. Pages hold
// about as many items each.
uint32_t KRN_VarCharPage::FindPage(RecID record) {
  // An append stays on the current page, and a scan goes on to the next one.
  const uint32_t low = mLogicalPage != 0 && mFirstRecord <= record ? mLogicalPage : 1;
  // The search reads the first records of about six pages, so it fetches their table once.
  const KRN_InventoryPage& inventory = mOwner.GetInventory();
  const std::span<const RecID> firsts = mOwner.GetPageFirstRecords();
  const auto firstOf = [&](uint32_t page) {
    return KRN_VarCharFile::PageFirstRecordIn(firsts, inventory.GetPhysicalPage(page));
  };
  return KRN_FindLastNotAfter(
      low, mOwner.GetLogicalPageCount(), record,
      [&](uint32_t page) { return firstOf(page) > record; },
      [&](uint32_t page) { return std::optional<uint64_t>(firstOf(page)); });
}

void KRN_VarCharPage::FindInItems(
    uint32_t length, const std::function<size_t(ByteSpan bytes, size_t from)>& find,
    const std::function<void(RecID record, ByteSpan item, size_t place)>& found) {
  const uint32_t pageCount = mOwner.GetLogicalPageCount();
  for (uint32_t logical = 1; logical <= pageCount; ++logical) {
    GoToPage(logical);
    const RecID first = mFirstRecord;
    // A search reads every page, and each is checked once while it stays in the cache as it is.
    if (!IsKnownSound()) {
      if (!GetItems().IsSound()) KRN_ItemPage::ThrowCorrupted();
      NoteSound();
    }
    // Memory is slower than the search: a page that is asked for only when the search comes to it
    // keeps the search waiting.
    if (logical + kPagesFetchedAhead <= pageCount) {
      Prefetch(mOwner.GetInventory().GetPhysicalPage(logical + kPagesFetchedAhead));
    }
    GetItems().FindInItems(length, find, [&](uint32_t index, ByteSpan item, size_t place) {
      found(first + index, item, place);
    });
  }
}

// Goes to the last page, if there is one, and returns the number of items in the file.
// A count is changed from there, so no record may be missing between the last page and the one
// before it.
RecID KRN_VarCharPage::GoToLastRecord() {
  const uint32_t last = mOwner.GetLogicalPageCount();
  if (last == 0) return kNoRecord;
  if (last > 1) {
    GoToPage(last - 1);
    if (ReadFirstRecord(last) > mFirstRecord + GetItems().GetItemCount()) {
      KRN_ItemPage::ThrowCorrupted();
    }
  }
  GoToPage(last);
  return mFirstRecord + GetItems().GetItemCount() - 1;
}

// ---- Changing items.

void KRN_VarCharPage::WriteItem(RecID record, ByteSpan value) {
  if (value.size() > KRN_ItemPage::GetMaxItemLength(mOwner.GetPageSize())) {
    KRN_ItemPage::ThrowCorrupted();
  }
  const auto length = static_cast<uint32_t>(value.size());
  if (mOwner.GetLogicalPageCount() == 0) {
    record = 1;
    InsertPage(1, record);
  }
  if (!Holds(record)) GoToRecord(record);

  if (!Holds(record)) {
    std::copy(value.begin(), value.end(), AppendItem(record, length).begin());
    return;
  }
  const bool shrinks = length < LocateItem(record).size();
  std::copy(value.begin(), value.end(), ResizeItem(record, length).begin());
  if (shrinks) MergeWithPrevious();
}

MutableByteSpan KRN_VarCharPage::ResizeItem(RecID record, uint32_t length) {
  const size_t oldLength = LocateItem(record).size();
  while (length > oldLength + GetItems().GetFreeSpace()) {
    Split();
    GoToRecord(record);
  }
  return EditItems().ResizeItem(record - mFirstRecord, length);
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
  if (count > last) {
    AppendItems(last + 1, count - last);
  } else {
    RemoveTrailingItems(last - count);
  }
}

// The last page, if there is one, is current.
void KRN_VarCharPage::AppendItems(RecID firstRecord, uint32_t count) {
  uint32_t added = mLogicalPage != 0 ? EditItems().AppendEmptyItems(count) : 0;
  while (added < count) {
    InsertPage(mLogicalPage + 1, firstRecord + added);
    added += EditItems().AppendEmptyItems(count - added);
  }
}

// Also removes a last page without items, which a failed append may have left.
void KRN_VarCharPage::RemoveTrailingItems(uint32_t count) {
  while (mOwner.GetLogicalPageCount() != 0) {
    GoToPage(mOwner.GetLogicalPageCount());
    const uint32_t held = GetItems().GetItemCount();
    if (count < held) {
      if (count != 0) EditItems().SetItemCount(held - count);
      return;
    }
    count -= held;
    mOwner.DeletePage(mLogicalPage);
  }
}

// ---- Changing pages. Items reach their new place before they leave the old one, so that a failure
// of the disk in between loses none.

void KRN_VarCharPage::InsertPage(uint32_t logical, RecID firstRecord, ByteSpan content) {
  Unload();
  mOwner.WritePageFirstRecord(mOwner.GetPageCount() + 1, firstRecord);
  const uint32_t physical = AppendPage();
  std::copy(content.begin(), content.end(), Edit());
  mOwner.GetInventory().InsertEntry(logical, physical);
  GoToPage(logical);
}

// Moves the second half of the items to a new page after the current one.
void KRN_VarCharPage::Split() {
  const uint32_t logical = mLogicalPage;
  const uint32_t point = GetItems().FindSplitPoint();
  std::vector<uint8_t> moved(mOwner.GetPageSize());
  ViewOf(moved.data()).AppendItemsOf(GetItems(), point);

  KRN_ScopeExit erase([&, pages = mOwner.GetLogicalPageCount()] {
    if (mOwner.GetLogicalPageCount() == pages) return;
    GoToPage(logical);
    EditItems().EraseItemsFrom(point);
  });
  InsertPage(logical + 1, mFirstRecord + point, moved);
  erase.RunNow();
}

// Moves all items to the previous page, when both pages are nearly empty.
void KRN_VarCharPage::MergeWithPrevious() {
  const uint32_t logical = mLogicalPage;
  if (logical == 1 || !IsNearlyEmpty()) return;
  GoToPage(logical - 1);
  const bool hasRoom = IsNearlyEmpty();
  GoToPage(logical);
  if (!hasRoom) return;

  const uint8_t* data = GetData();
  std::vector<uint8_t> moved(data, data + mOwner.GetPageSize());
  GoToPage(logical - 1);
  KRN_ScopeExit undo([&, pages = mOwner.GetLogicalPageCount(), held = GetItems().GetItemCount()] {
    if (mOwner.GetLogicalPageCount() != pages) return;
    GoToPage(logical - 1);
    EditItems().EraseItemsFrom(held);
  });
  EditItems().AppendItemsOf(ViewOf(moved.data()), 0);
  mOwner.DeletePage(logical);
  undo.Disarm();
}

// At least four fifths of the page are free.
bool KRN_VarCharPage::IsNearlyEmpty() {
  return 5 * GetItems().GetFreeSpace() >= 4 * mOwner.GetPageSize();
}

}  // namespace korrindel
