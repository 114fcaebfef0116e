// A list of a query's parts. A query has few of each, so the first few are kept in the list itself
// and cost no allocation; a longer list moves them all to the heap. Either way the items are
// contiguous, and the list reads like a vector. A slot in the list is constructed only when an item
// goes there, so an empty list costs as little as an empty vector.

#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace korrindel {

template <class T, size_t N>
class SQL_SmallList {
 public:
  using value_type = T;

  // Not defaulted, so that a list made as a value is not cleared byte by byte first.
  SQL_SmallList() {}  // NOLINT(modernize-use-equals-default)
  ~SQL_SmallList() { Clear(); }
  SQL_SmallList(const SQL_SmallList&) = delete;
  SQL_SmallList& operator=(const SQL_SmallList&) = delete;
  SQL_SmallList(SQL_SmallList&& other) noexcept { TakeFrom(other); }
  SQL_SmallList& operator=(SQL_SmallList&& other) noexcept {
    if (this != &other) {
      Clear();
      TakeFrom(other);
    }
    return *this;
  }

  T* begin() { return mData; }
  const T* begin() const { return mData; }
  T* end() { return mData + mSize; }
  const T* end() const { return mData + mSize; }
  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  T& operator[](size_t i) { return mData[i]; }
  const T& operator[](size_t i) const { return mData[i]; }

  // Room for this many items in all, on the heap when they are more than N.
  void reserve(size_t count) {
    if (IsOnHeap()) {
      mHeap.reserve(count);
      mData = mHeap.data();
    } else if (count > N) {
      MoveToHeap(count);
    }
  }
  void push_back(T item) {
    if (!IsOnHeap()) {
      if (mSize < N) {
        std::construct_at(mData + mSize++, std::move(item));
        return;
      }
      MoveToHeap(2 * N);
    }
    mHeap.push_back(std::move(item));
    mData = mHeap.data();
    ++mSize;
  }

 private:
  bool IsOnHeap() const { return mData != mSlots.items; }

  void MoveToHeap(size_t capacity) {
    mHeap.reserve(capacity);
    for (T& item : std::span(mSlots.items, mSize)) mHeap.push_back(std::move(item));
    std::destroy_n(mSlots.items, mSize);
    mData = mHeap.data();
  }

  void Clear() {
    if (!IsOnHeap()) std::destroy_n(mSlots.items, mSize);
    mHeap = std::vector<T>();
    mData = mSlots.items;
    mSize = 0;
  }

  // Into an empty list.
  void TakeFrom(SQL_SmallList& other) {
    if (other.IsOnHeap()) {
      mHeap = std::move(other.mHeap);
      mData = mHeap.data();
    } else {
      std::uninitialized_move_n(other.mSlots.items, other.mSize, mSlots.items);
      std::destroy_n(other.mSlots.items, other.mSize);
    }
    other.mData = other.mSlots.items;
    mSize = std::exchange(other.mSize, 0);
  }

  // The first N items while they are no more, constructed and destroyed by the list one by one.
  // NOLINTBEGIN(modernize-use-equals-default): a union of items with a constructor needs these
  union Slots {
    Slots() {}
    ~Slots() {}
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    T items[N];
  } mSlots;
  // NOLINTEND(modernize-use-equals-default)
  T* mData = mSlots.items;  // the slots or the heap
  std::vector<T> mHeap;
  size_t mSize = 0;
};

}  // namespace korrindel
