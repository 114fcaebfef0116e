// The layout of a VarChar page of P bytes, which holds the items of n consecutive records:
//
//   0            the items' bytes, one after the other
//   ...          a gap
//   P - 4 - 2n   u16 offsets n down to 0: item i lies in [offset i, offset i + 1); offset 0 is 0
//   P - 2        u16 n
//
// The numbers stay in the volume's byte order, and are converted one by one as they are used.

#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kernel/base/byte_order.h"
#include "kernel/base/types.h"

namespace korrindel {

// A view of one such page. It trusts no stored number, and refuses one that does not fit the page
// with CorruptedVarChar before it changes anything.
class KRN_ItemPage {
 public:
  static constexpr uint32_t kMaxSize = 65536;

  using RecordTest = std::function<bool(RecID)>;

  KRN_ItemPage(MutableByteSpan bytes, KRN_ByteOrder order)
      : mBytes(bytes.data()), mSize(static_cast<uint32_t>(bytes.size())), mOrder(order) {}

  // The length of the longest item that a page of that size can hold.
  static constexpr uint32_t GetMaxItemLength(uint32_t size) { return size - 3 * kWord; }

  // The most items that a page of that size can hold.
  static constexpr uint32_t GetMaxItemCount(uint32_t size) { return (size - 2 * kWord) / kWord; }

  // Whether a page of that size whose first record is `first` can follow one whose first record
  // is `previous`: it starts after it, by no more than that page can hold.
  static constexpr bool CanFollow(RecID previous, RecID first, uint32_t size) {
    return first > previous && first - previous <= GetMaxItemCount(size);
  }

  uint32_t GetMaxItemCount() const { return GetMaxItemCount(mSize); }
  uint32_t GetItemCount() const {
    const uint32_t count = GetStoredCount();
    if (count > GetMaxItemCount()) ThrowCorrupted();
    return count;
  }
  // The count as it stands, unchecked.
  uint32_t GetStoredCount() const { return KRN_Load<uint16_t>(mBytes + mSize - kWord, mOrder); }

  // The size of the gap.
  uint32_t GetFreeSpace() const {
    const uint32_t count = GetItemCount();
    if (GetOffset(count) > PlaceOfOffset(count)) ThrowCorrupted();
    return PlaceOfOffset(count) - GetOffset(count);
  }

  MutableByteSpan GetItem(uint32_t index) const {
    const uint32_t count = GetItemCount();
    if (index >= count) ThrowCorrupted();
    const uint32_t start = GetOffset(index);
    const uint32_t end = GetOffset(index + 1);
    if (start > end || end > PlaceOfOffset(count)) ThrowCorrupted();
    return {mBytes + start, end - start};
  }

  // Each of these three requires room in the gap. The first two return the item, for the caller to
  // fill.
  MutableByteSpan AppendItem(uint32_t length);
  MutableByteSpan ResizeItem(uint32_t index, uint32_t length);
  // Appends the items of another page, from index `first` on.
  void AppendItemsOf(const KRN_ItemPage& other, uint32_t first);

  // Appends as many of `count` empty items as fit, and returns that number.
  uint32_t AppendEmptyItems(uint32_t count);

  // Both keep the first `count` items. The first leaves the bytes of the others in the gap.
  void SetItemCount(uint32_t count) {
    KRN_Store<uint16_t>(mBytes + mSize - kWord, static_cast<uint16_t>(count), mOrder);
  }
  void EraseItemsFrom(uint32_t count);

  // Whether the offsets fit the page: they start at 0, never fall and stay clear of their table.
  bool IsSound() const;

  // Calls found(index, item, place) for each item of a sound page that holds a hit of `length`
  // bytes, at the first such hit, in order. `find(bytes, from)` searches the bytes of all items at
  // once, and returns the first place from `from` on where a hit starts, or SIZE_MAX; a hit that
  // runs on into the next item counts for neither.
  void FindInItems(
      uint32_t length, const std::function<size_t(ByteSpan bytes, size_t from)>& find,
      const std::function<void(uint32_t index, ByteSpan item, size_t place)>& found) const;

  // The index at which to cut a page of two or more items into halves; neither is empty.
  uint32_t FindSplitPoint() const;

  // Converts a page of format 393, whose count and offsets are 32 bits wide. Returns false for a
  // page that has the current layout already.
  bool ConvertOldLayout();

  // Appends a line for each fault to `report`, and returns whether there was none. Never fails.
  bool CheckPage(std::string& report, RecID firstRecord, const RecordTest& recordExists) const;

  [[noreturn]] static void ThrowCorrupted();

 private:
  static constexpr uint32_t kWord = sizeof(uint16_t);

  uint32_t PlaceOfOffset(uint32_t index) const { return mSize - (index + 2) * kWord; }
  uint32_t GetOffset(uint32_t index) const {
    return KRN_Load<uint16_t>(mBytes + PlaceOfOffset(index), mOrder);
  }
  void SetOffset(uint32_t index, uint32_t offset) {
    KRN_Store<uint16_t>(mBytes + PlaceOfOffset(index), static_cast<uint16_t>(offset), mOrder);
  }

  // The table as either layout has it: word 0 is the count, word i + 1 is offset i.
  template <class Word>
  uint32_t GetTableWord(uint32_t index) const;
  template <class Word>
  bool IsSoundAs() const;

  uint8_t* mBytes;
  uint32_t mSize;
  KRN_ByteOrder mOrder;
};

}  // namespace korrindel
