#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace korrindel {

// A list of pointers, KRN_Array<T*>, indexed from 1; the index 0 means "none". An owning array
// deletes the elements that leave it. An element is always taken out before it is deleted, so its
// destructor may look for it in the array.
template <class Pointer>
class KRN_Array {
 public:
  static_assert(std::is_pointer_v<Pointer>);
  using Owned = std::unique_ptr<std::remove_pointer_t<Pointer>>;

  KRN_Array() = default;
  KRN_Array(uint32_t capacity, bool owns) : mOwns(owns) { mItems.reserve(capacity); }
  // A copy never owns.
  KRN_Array(const KRN_Array& other) : mItems(other.mItems) {}
  KRN_Array(KRN_Array&& other) noexcept : mItems(std::move(other.mItems)), mOwns(other.mOwns) {}
  KRN_Array& operator=(const KRN_Array&) = delete;
  KRN_Array& operator=(KRN_Array&&) = delete;
  ~KRN_Array() { Resize(0); }

  uint32_t GetCount() const { return static_cast<uint32_t>(mItems.size()); }
  bool IsEmpty() const { return mItems.empty(); }
  auto begin() const { return mItems.begin(); }
  auto end() const { return mItems.end(); }

  // Null when there is no such index.
  Pointer GetItem(uint32_t index) const { return HasIndex(index) ? mItems[index - 1] : nullptr; }

  // The first index that holds this very pointer, or 0.
  uint32_t FindIndex(const std::remove_pointer_t<Pointer>* item) const {
    const auto found = std::find(begin(), end(), item);
    return found == end() ? 0 : static_cast<uint32_t>(found - begin()) + 1;
  }

  // These return the element. `position` counts from 0 and is clipped to the count. The forms that
  // take a std::unique_ptr are for owning arrays.
  Pointer Append(Pointer item) { return InsertAt(item, GetCount()); }
  Pointer Append(Owned item) { return InsertAt(std::move(item), GetCount()); }
  Pointer InsertAt(Pointer item, uint32_t position) {
    return *mItems.insert(begin() + std::min(position, GetCount()), item);
  }
  Pointer InsertAt(Owned item, uint32_t position) {
    InsertAt(item.get(), position);
    return item.release();
  }

  // With `keep`, even an owning array leaves the element alive. Ignores an index it does not have.
  void RemoveAt(uint32_t index, bool keep = false) {
    if (!HasIndex(index)) return;
    const Owned doomed(mOwns && !keep ? mItems[index - 1] : nullptr);
    mItems.erase(begin() + (index - 1));
  }

  // Makes room for `capacity` elements, removing those beyond it.
  void Resize(uint32_t capacity) {
    if (capacity == 0 && mOwns) DeleteAll();
    while (GetCount() > capacity) RemoveAt(GetCount());
    mItems.reserve(capacity);
  }

  // Deletes every element, first to last, whether or not the array owns them.
  void DeleteAll() {
    for (size_t i = 0; i < mItems.size(); ++i) {
      const Owned doomed(std::exchange(mItems[i], nullptr));
    }
    mItems.clear();
  }

 private:
  bool HasIndex(uint32_t index) const { return index >= 1 && index <= mItems.size(); }

  std::vector<Pointer> mItems;
  bool mOwns = false;
};

}  // namespace korrindel
