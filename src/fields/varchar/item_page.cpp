/*
 * Packs items into a page from the front, while a table of words grows down from its end: the item
 * count, then the start of each item, then the end of the last. An item's length is the difference
 * of two neighbouring offsets, so appending, resizing and erasing must keep these from falling.
 * The current table has 16-bit words; ConvertOldLayout rewrites one of 32-bit words. A damaged
 * table or an item without room raises xKRN_CorruptedVarChar.
 */
#include "fields/varchar/item_page.h"

#include <algorithm>
#include <cstring>

#include "kernel/base/error.h"

namespace korrindel {

template <class Word>
uint32_t KRN_ItemPage::GetTableWord(uint32_t index) const {
  // In a page of 1000 bytes, 16-bit word 0 lies at 998 and word 1 at 996.
  return KRN_Load<Word>(mBytes + mSize - (index + 1) * sizeof(Word), mOrder);
}

// The table fits the page, and the offsets start at 0, never fall and stay clear of the table.
template <class Word>
bool KRN_ItemPage::IsSoundAs() const {
  const uint32_t count = GetTableWord<Word>(0);
  // The two extra words are the count and the final end offset. The sum is in 64 bits because a
  // damaged count could overflow 32, and it is tested before the loop, which would otherwise read
  // outside the page.
  const uint64_t tableSize = (uint64_t{count} + 2) * sizeof(Word);
  if (tableSize > mSize || GetTableWord<Word>(1) != 0) return false;
  for (uint32_t i = 1; i <= count; ++i) {
    if (GetTableWord<Word>(i + 1) < GetTableWord<Word>(i)) return false;
  }
  return GetTableWord<Word>(count + 1) <= mSize - tableSize;
}

bool KRN_ItemPage::IsSound() const { return IsSoundAs<uint16_t>(); }

MutableByteSpan KRN_ItemPage::AppendItem(uint32_t length) {
  const uint32_t count = GetItemCount();
  if (count == 0) SetOffset(0, 0);
  // An item costs its own bytes and one more table word.
  if (length + kWord > GetFreeSpace()) ThrowCorrupted();

  const uint32_t start = GetOffset(count);
  SetOffset(count + 1, start + length);
  SetItemCount(count + 1);
  return {mBytes + start, length};
}

MutableByteSpan KRN_ItemPage::ResizeItem(uint32_t index, uint32_t length) {
  const MutableByteSpan item = GetItem(index);
  if (length == item.size()) return item;

  const uint32_t count = GetItemCount();
  const uint32_t used = GetOffset(count);
  const uint32_t oldEnd = GetOffset(index + 1);
  const uint32_t newEnd = GetOffset(index) + length;
  // An end beyond the used bytes would make the unsigned length of the move below wrap around.
  if (length > item.size() + GetFreeSpace() || oldEnd > used) ThrowCorrupted();

  // With 100 bytes used, shrinking an item at 20 to 50 down to 10 bytes moves 50 to 100 down to
  // 30, then zeroes 80 to 100. When an item grows, the caller must fill the added bytes, which
  // still hold old data.
  std::memmove(mBytes + newEnd, mBytes + oldEnd, used - oldEnd);
  if (newEnd < oldEnd) std::memset(mBytes + used - (oldEnd - newEnd), 0, oldEnd - newEnd);
  for (uint32_t i = index + 1; i <= count; ++i) SetOffset(i, GetOffset(i) - oldEnd + newEnd);
  return {item.data(), length};
}

void KRN_ItemPage::AppendItemsOf(const KRN_ItemPage& other, uint32_t first) {
  if (!other.IsSoundAs<uint16_t>()) ThrowCorrupted();
  for (uint32_t i = first; i < other.GetItemCount(); ++i) {
    const ByteSpan item = other.GetItem(i);
    std::copy(item.begin(), item.end(), AppendItem(static_cast<uint32_t>(item.size())).begin());
  }
}

uint32_t KRN_ItemPage::AppendEmptyItems(uint32_t count) {
  // An empty item takes just a table word, so this many fit without AppendItem raising.
  count = std::min(count, GetFreeSpace() / kWord);
  for (uint32_t i = 0; i < count; ++i) AppendItem(0);
  return count;
}

void KRN_ItemPage::EraseItemsFrom(uint32_t count) {
  if (count >= GetItemCount()) return;
  // Clears the erased items, the free space and the offsets beyond `count`. Offset `count` itself
  // stays, as the end of the last item kept.
  std::fill(GetItem(count).data(), mBytes + PlaceOfOffset(count), 0);
  SetItemCount(count);
}

void KRN_ItemPage::FindInItems(
    uint32_t length, const std::function<size_t(ByteSpan bytes, size_t from)>& find,
    const std::function<void(uint32_t index, ByteSpan item, size_t place)>& found) const {
  const uint32_t count = GetItemCount();
  if (count == 0 || length == 0) return;
  // Searches the items as one run of bytes, so a hit may straddle two of them. `find` must return
  // the size or more when nothing is left.
  const ByteSpan bytes(mBytes, GetOffset(count));
  uint32_t index = 0;  // no hit lies in an item below it
  for (size_t hit = find(bytes, 0); hit < bytes.size();) {
    // The item that the hit starts in: the first from `index` on that ends beyond it.
    uint32_t low = index;
    uint32_t high = count - 1;
    while (low < high) {
      const uint32_t middle = low + (high - low) / 2;
      // An empty item ends where it starts and is passed over: with offsets 0, 4, 4, 9, a hit at 4
      // belongs to item 2.
      if (GetOffset(middle + 1) > hit) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    index = low;
    const uint32_t start = GetOffset(index);
    const uint32_t end = GetOffset(index + 1);
    // Goes on one byte later, not at the item's end, since the next hit may overlap this one.
    if (hit + length > end) {
      hit = find(bytes, hit + 1);
      continue;
    }
    found(index, bytes.subspan(start, end - start), hit - start);
    // An item is reported once, for its first hit.
    if (++index == count) return;
    hit = find(bytes, end);
  }
}

uint32_t KRN_ItemPage::FindSplitPoint() const {
  const uint32_t count = GetItemCount();
  if (count < 2 || !IsSoundAs<uint16_t>()) ThrowCorrupted();

  const uint32_t half = (mSize - 4 * kWord) / 2;
  const auto fitsHalf = [&](uint32_t items) { return items * kWord + GetOffset(items) <= half; };
  // Starts from the middle by count and moves to the last split whose first part fits half. With a
  // half of 496, items of 300, 300, 100 and 100 bytes split after the first. The result stays
  // between 1 and count - 1, so neither part is empty.
  uint32_t point = count / 2;
  while (point + 1 < count && fitsHalf(point + 1)) ++point;
  while (point > 1 && !fitsHalf(point)) --point;
  return point;
}

bool KRN_ItemPage::ConvertOldLayout() {
  if (!IsSoundAs<uint32_t>()) {
    if (!IsSoundAs<uint16_t>()) ThrowCorrupted();
    return false;
  }
  // In this order, no old word is overwritten before it is read.
  const uint32_t count = GetTableWord<uint32_t>(0);
  SetItemCount(count);
  // Offset 1, for instance, is read 12 bytes before the page's end and written 6 bytes before it.
  for (uint32_t i = 0; i <= count; ++i) SetOffset(i, GetTableWord<uint32_t>(i + 1));
  // Three items had a table of 20 bytes and now need 10; the lower 10 become free space and are
  // zeroed.
  std::fill(mBytes + mSize - (count + 2) * sizeof(uint32_t), mBytes + PlaceOfOffset(count), 0);
  return true;
}

bool KRN_ItemPage::CheckPage(std::string& report, RecID firstRecord,
                             const RecordTest& recordExists) const {
  using std::to_string;
  // A count that is too large ends the check, as its offsets would lie outside the page.
  const uint32_t count = GetStoredCount();
  if (count > GetMaxItemCount()) {
    report += "(!) ItemCount =" + to_string(count) +
              " is bigger of max possible value =" + to_string(GetMaxItemCount()) + "\n";
    return false;
  }

  // The report may already hold other text, so a page is sound if it adds nothing to this length.
  const size_t cleanLength = report.size();
  const uint32_t maxOffset = PlaceOfOffset(count);
  const auto checkOffset = [&](uint32_t index, RecID record) {
    if (GetOffset(index) <= maxOffset) return;
    report += "(!) Offset of record " + to_string(record) +
              " is wrong. It is = " + to_string(GetOffset(index)) +
              " but can be maximum = " + to_string(maxOffset) + "\n";
  };
  for (uint32_t i = 0; i < count; ++i) {
    const RecID record = firstRecord + i;
    checkOffset(i, record);
    if (GetOffset(i + 1) < GetOffset(i)) {
      report += "Next offset must be >=, but it is less. For RecID = " + to_string(record) + "\n";
    } else if (GetOffset(i + 1) != GetOffset(i) && !recordExists(record)) {
      report += "(!) Length of deleted " + to_string(record) + " record is NOT zero\n";
    }
  }
  // The end of the last item starts no item, but a wrong one makes that record unreadable.
  if (count != 0 && report.size() == cleanLength) checkOffset(count, firstRecord + count - 1);
  return report.size() == cleanLength;
}

void KRN_ItemPage::ThrowCorrupted() { throw xKRN_CorruptedVarChar(); }

}  // namespace korrindel
