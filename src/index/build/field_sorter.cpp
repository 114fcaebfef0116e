/*
 * Sorts index keys in memory and feeds them to the index in order. Add copies a key's bytes into
 * one buffer and notes its prefix, record and offset in an entry; Flush sorts the entries, inserts
 * them, and empties both lists for the next run. The two belong together, because an entry's
 * offset means nothing without the buffer it was made for. Sort orders by prefix first and settles
 * ties with further prefixes or with whole comparisons.
 */
#include "index/build/field_sorter.h"

#include <algorithm>

#include "index/secondary/secondary_index.h"
#include "kernel/base/radix_sort.h"
#include "kernel/base/reserve.h"
#include "platform/system.h"

namespace korrindel {
namespace {

// Sorted entries point all over the key buffer: their keys are fetched this far ahead.
constexpr size_t kPrefetchDistance = 8;

// Room that is never filled is never touched either, so this guess may be generous.
constexpr size_t kUsualTextKeyLength = 32;

std::optional<uint32_t> gMemoryBudget;

uint64_t GetMemoryBudget() {
  // A budget of 0 counts as set, and makes Add flush after each key.
  return gMemoryBudget ? *gMemoryBudget : uint64_t{platform::GetPhysicalMemorySize()} * 3 / 4;
}

}  // namespace

KRN_FieldSorter::KRN_FieldSorter(KRN_SecondaryIndex& index, uint32_t recordCount, KRN_Task& task)
    : mFormat(index.GetKeyFormat()),
      mIndex(index),
      mTask(task),
      mProgress(task, recordCount, /*passes=*/2),
      mBudget(GetMemoryBudget()) {
  const size_t keyLength = mFormat.IsText() ? kUsualTextKeyLength : mFormat.GetSize();
  // Entries count twice, because a radix pass needs a second list of the same size. A text is
  // reckoned at 32 + 2 * 16 = 64 bytes, so a budget of 64,000,000 reserves for at most 1,000,000
  // records.
  const size_t count = std::min<uint64_t>(recordCount, mBudget / (keyLength + 2 * sizeof(Entry)));
  KRN_Reserve(mEntries, count);
  KRN_Reserve(mKeys, count * keyLength);
}

void KRN_FieldSorter::SetMemoryBudget(std::optional<uint32_t> bytes) { gMemoryBudget = bytes; }

void KRN_FieldSorter::Add(KRN_Key key, RecID record) {
  const uint32_t length = mFormat.GetLength(key);
  KRN_Reserve(mEntries, mEntries.size() + 1);
  KRN_Reserve(mKeys, mKeys.size() + length);
  // The offset is taken before the key is appended, so it marks the key's first byte. Unlike a
  // pointer, it stays right when the buffer moves as it grows.
  mEntries.push_back({mFormat.GetPrefix(key), record, static_cast<uint32_t>(mKeys.size())});
  mKeys.insert(mKeys.end(), key, key + length);
  if (mKeys.size() + 2 * sizeof(Entry) * mEntries.size() >= mBudget) Flush();
}

void KRN_FieldSorter::Flush() {
  // A stopped task skips both the sorting and the insertion, and what was collected is dropped
  // below.
  if (mTask.IsRunning()) Sort(mEntries, 0);
  // Assigning a new vector gives the memory back before the insertion starts; clear() would keep
  // it.
  mScratch = std::vector<Entry>();
  for (size_t i = 0; i < mEntries.size() && mTask.IsRunning(); ++i) {
    if (i + kPrefetchDistance < mEntries.size()) {
      __builtin_prefetch(GetKey(mEntries[i + kPrefetchDistance]));
    }
    mIndex.DoInsertKey(GetKey(mEntries[i]), mEntries[i].record);
    mProgress.Step();
  }
  mEntries.clear();
  mKeys.clear();
}

bool KRN_FieldSorter::Precedes(const Entry& a, const Entry& b) const {
  // Prefixes may come from deeper in the key, so this holds only among entries that agree in what
  // lies before. Fixed-size keys with equal prefixes count as equal, and the record decides.
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  const int order = mFormat.IsText() ? mFormat.Compare(GetKey(a), GetKey(b)) : 0;
  return order != 0 ? order < 0 : a.record < b.record;
}

void KRN_FieldSorter::Sort(std::span<Entry> entries, uint32_t depth) {
  const auto precedes = [this](const Entry& a, const Entry& b) { return Precedes(a, b); };
  if (entries.size() < kMinRadixCount) return std::sort(entries.begin(), entries.end(), precedes);

  KRN_RadixSort(entries, mScratch, [](const Entry& entry) { return entry.prefix; });
  for (auto first = entries.begin(), last = first; first != entries.end(); first = last) {
    while (last != entries.end() && last->prefix == first->prefix) ++last;
    const std::span<Entry> ties(first, last);
    // Records arrive in order and radix passes are stable, so equal keys are done already.
    if (std::ranges::is_sorted(ties, precedes)) continue;
    // When there is no further prefix the entries are unchanged, and the ties are sorted by
    // comparing whole keys.
    if (LoadNextPrefixes(ties, depth + 1)) {
      Sort(ties, depth + 1);
    } else {
      std::ranges::sort(ties, precedes);
    }
  }
}

bool KRN_FieldSorter::LoadNextPrefixes(std::span<Entry>, uint32_t) const { return false; }

bool KRN_FieldSorterStr::LoadNextPrefixes(std::span<Entry> entries, uint32_t depth) const {
  // Depth 1 reads from byte 8, depth 2 from byte 16. The test comes before the loop, so a false
  // result leaves the prefixes intact.
  const uint32_t offset = depth * sizeof(Entry::prefix);
  if (!mFormat.IsBytewiseText() || offset >= kMaxKeyTextLength) return false;
  for (Entry& entry : entries) entry.prefix = KRN_KeyFormat::GetTextPrefix(GetKey(entry), offset);
  return true;
}

}  // namespace korrindel
