#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kernel/base/types.h"
#include "kernel/sets/set.h"

namespace korrindel {

class KRN_BitSet;

// Record numbers in the order in which they were added, repeats included. The set remembers that it
// was sorted until more are added.
class KRN_ArraySet final : public KRN_Set {
 public:
  // An empty set with room for `capacity` entries.
  explicit KRN_ArraySet(uint32_t capacity = 0) : mRoom(capacity) {}
  // Takes the entries over, in their order.
  explicit KRN_ArraySet(std::vector<RecID> entries);
  // The members of a bit set; sorted.
  explicit KRN_ArraySet(const KRN_BitSet& members);

  // Empties the set and gives it room for `capacity` entries.
  void Init(uint32_t capacity) { *this = KRN_ArraySet(capacity); }

  std::span<const RecID> GetEntries() const { return {mRoom.data(), mCount}; }
  const RecID* begin() const { return mRoom.data(); }
  const RecID* end() const { return mRoom.data() + mCount; }
  // The entry at `index`, counted from 1; 0 when there is none.
  RecID GetItem(uint32_t index) const { return index - 1 < mCount ? mRoom[index - 1] : kNoRecord; }

  // The records must not lie in this set. AppendReversed adds the last of them first.
  void Append(RecID record) { *Extend(1) = record; }
  void Append(std::span<const RecID> records);
  void AppendReversed(std::span<const RecID> records);

  // Removes up to `count` entries, starting with the one at `index`, counted from 1.
  void RemoveAt(uint32_t index, uint32_t count = 1);

  // Hands the entries over, in their order, and leaves the set empty.
  std::vector<RecID> TakeEntries();

  uint32_t GetCapacity() const { return static_cast<uint32_t>(mRoom.size()); }
  // Changes the capacity; entries beyond it are lost.
  void Resize(uint32_t capacity);

  // The whole room, entries first, for filling or reordering in place. The set then counts as
  // unsorted. SetCount, which is clipped to the capacity, says how much of the room is in use.
  std::span<RecID> GetRoom();
  void SetCount(uint32_t count);

  bool IsSorted() const { return mSorted; }
  void Sort();

  // A new, sorted set; null for a null operand. Both operands are sorted on the way, except that an
  // intersection with an empty set leaves them alone.
  std::unique_ptr<KRN_ArraySet> Intersection(KRN_ArraySet* other);
  std::unique_ptr<KRN_ArraySet> Union(KRN_ArraySet* other);

  uint32_t GetCount() const override { return mCount; }
  // A binary search when the set is sorted, else a scan.
  bool Contains(RecID record) const override;
  std::unique_ptr<KRN_SetIterator> MakeIterator() const override;
  std::span<const RecID> ReadBatch(uint32_t& position, std::span<RecID> buffer) const override;

 private:
  // Adds `count` entries and returns the first, for the caller to write them.
  RecID* Extend(size_t count) {
    if (count > mRoom.size() - mCount) Grow(mCount + count);
    RecID* added = mRoom.data() + mCount;
    mCount += static_cast<uint32_t>(count);
    mSorted = false;
    return added;
  }
  void Grow(size_t needed);
  // Declares that the room holds ascending entries up to `last`, exclusive.
  void SetSortedEnd(const RecID* last);

  std::vector<RecID> mRoom;
  uint32_t mCount = 0;
  bool mSorted = false;
};

// The members of any set in ascending order, each once.
std::vector<RecID> KRN_ListAscending(const KRN_Set& set);

// A new iterator stands on the first entry. Without a current entry (in an empty set, or after a
// failed MoveToNth) GetCurrent gives 0, and Next and Prev fail.
class KRN_ArraySetIterator final : public KRN_SetIterator {
 public:
  explicit KRN_ArraySetIterator(const KRN_ArraySet& set) : mSet(set) {}

  RecID GetCurrent() const override { return mSet.GetItem(mIndex); }
  bool First() override { return MoveTo(1); }
  bool Last() override { return MoveTo(mSet.GetCount()); }
  bool Next() override { return mIndex != 0 && MoveTo(mIndex + 1); }
  bool Prev() override { return mIndex != 0 && MoveTo(mIndex - 1); }
  bool MoveToNth(uint32_t n) override {
    mIndex = 0;
    return MoveTo(n);
  }

 private:
  bool MoveTo(uint32_t index) {
    if (index == 0 || index > mSet.GetCount()) return false;
    mIndex = index;
    return true;
  }

  const KRN_ArraySet& mSet;
  uint32_t mIndex = 1;
};

}  // namespace korrindel
