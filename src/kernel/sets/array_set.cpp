/*
 * Implements a set as a vector whose first mCount elements are entries and whose rest is spare
 * room. Additions go through Extend, which calls Grow when the room is short and clears mSorted.
 * That flag lets Sort return at once and Contains search by halves, so code that writes into the
 * room must clear it or leave the entries ascending. Intersection and Union sort their operands in
 * place and merge them into a new set.
 */
#include "kernel/sets/array_set.h"

#include <algorithm>
#include <utility>

#include "kernel/base/reserve.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

constexpr size_t kFirstCapacity = 100;

}  // namespace

KRN_ArraySet::KRN_ArraySet(std::vector<RecID> entries)
    : mRoom(std::move(entries)), mCount(GetCapacity()) {}

KRN_ArraySet::KRN_ArraySet(const KRN_BitSet& members)
    : mRoom(members.CountBits()), mCount(GetCapacity()), mSorted(true) {
  // One call is enough, because the room was made exactly as large as the number of members.
  uint32_t position = 0;
  members.ReadBatch(position, mRoom);
}

void KRN_ArraySet::Append(std::span<const RecID> records) {
  std::copy(records.begin(), records.end(), Extend(records.size()));
}

void KRN_ArraySet::AppendReversed(std::span<const RecID> records) {
  std::reverse_copy(records.begin(), records.end(), Extend(records.size()));
}

void KRN_ArraySet::Grow(size_t needed) {
  const size_t capacity = std::max(needed, mRoom.empty() ? kFirstCapacity : 2 * mRoom.size());
  KRN_Reserve(mRoom, capacity);
  mRoom.resize(capacity);
}

void KRN_ArraySet::RemoveAt(uint32_t index, uint32_t count) {
  if (index == 0 || index > mCount || count == 0) return;
  // Clipping keeps the copy inside the entries: with 4 entries, index 2 and count 10, the count
  // becomes 3 and only the first entry stays. The order is kept, so mSorted still holds.
  count = std::min(count, mCount - (index - 1));
  RecID* gap = &mRoom[index - 1];
  std::copy<const RecID*>(gap + count, end(), gap);
  mCount -= count;
}

std::vector<RecID> KRN_ArraySet::TakeEntries() {
  // Spare room must go first, since the caller takes the size of the vector for the number of
  // entries.
  mRoom.resize(mCount);
  std::vector<RecID> entries = std::move(mRoom);
  *this = KRN_ArraySet();
  return entries;
}

void KRN_ArraySet::Resize(uint32_t capacity) {
  mRoom.resize(capacity);
  mRoom.shrink_to_fit();
  mCount = std::min(mCount, capacity);
}

std::span<RecID> KRN_ArraySet::GetRoom() {
  mSorted = false;
  return mRoom;
}

void KRN_ArraySet::SetCount(uint32_t count) {
  // A higher count takes in elements of the room whose order is unknown; a lower one leaves a
  // prefix, which is as sorted as before.
  if (count > mCount) mSorted = false;
  mCount = std::min(count, GetCapacity());
}

void KRN_ArraySet::Sort() {
  if (mSorted || mCount == 0) return;
  // The records of one index key, and those of an import, arrive in order already.
  if (!std::is_sorted(begin(), end())) std::sort(mRoom.begin(), mRoom.begin() + mCount);
  mSorted = true;
}

void KRN_ArraySet::SetSortedEnd(const RecID* last) {
  mCount = static_cast<uint32_t>(last - begin());
  mSorted = true;
}

std::unique_ptr<KRN_ArraySet> KRN_ArraySet::Intersection(KRN_ArraySet* other) {
  if (!other) return nullptr;
  // The smaller count is room enough, as a record repeated in both operands is written as often as
  // in the operand that has it less often.
  auto result = std::make_unique<KRN_ArraySet>(std::min(mCount, other->mCount));
  RecID* out = result->mRoom.data();
  if (!IsEmpty() && !other->IsEmpty()) {
    Sort();
    other->Sort();
    out = std::set_intersection(begin(), end(), other->begin(), other->end(), out);
  }
  result->SetSortedEnd(out);
  return result;
}

std::unique_ptr<KRN_ArraySet> KRN_ArraySet::Union(KRN_ArraySet* other) {
  if (!other) return nullptr;
  Sort();
  other->Sort();
  auto result = std::make_unique<KRN_ArraySet>(mCount + other->mCount);
  result->SetSortedEnd(
      std::set_union(begin(), end(), other->begin(), other->end(), result->mRoom.data()));
  return result;
}

bool KRN_ArraySet::Contains(RecID record) const {
  if (mSorted) return std::binary_search(begin(), end(), record);
  return std::find(begin(), end(), record) != end();
}

std::unique_ptr<KRN_SetIterator> KRN_ArraySet::MakeIterator() const {
  return std::make_unique<KRN_ArraySetIterator>(*this);
}

// The bookmark is the number of entries that have been read.
std::span<const RecID> KRN_ArraySet::ReadBatch(uint32_t& position, std::span<RecID> buffer) const {
  // The batch is a view of the set's own entries; the buffer is not written and only limits the
  // length. A position at or past the end gives an empty batch.
  const auto unread = GetEntries().subspan(std::min(position, mCount));
  const auto batch = unread.first(std::min(unread.size(), buffer.size()));
  position += static_cast<uint32_t>(batch.size());
  return batch;
}

std::vector<RecID> KRN_ListAscending(const KRN_Set& set) {
  std::vector<RecID> records;
  KRN_Reserve(records, set.GetCount());
  set.ForEachBatch([&](std::span<const RecID> batch) {
    records.insert(records.end(), batch.begin(), batch.end());
  });
  // An array set may deliver its entries unsorted and repeated, and std::unique drops only
  // neighbours that are equal, so the order has to come first.
  if (!std::ranges::is_sorted(records)) std::ranges::sort(records);
  records.erase(std::unique(records.begin(), records.end()), records.end());
  return records;
}

}  // namespace korrindel
