// The bulk loader of an index build. It collects (key, record) pairs and enters them into the index
// in order, so that each goes to the end of the last page and pages fill up completely. When its
// memory runs out it does so with what it has; later runs are inserted among the earlier ones.
//
// The keys stay where they were put. What is sorted, by radix, is a list of their prefixes (see
// key_format.h); keys are compared only where those tie.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "index/secondary/key_format.h"
#include "kernel/base/task.h"
#include "kernel/base/types.h"

namespace korrindel {

class KRN_SecondaryIndex;

// For keys of a fixed size.
class KRN_FieldSorter {
 public:
  // The index must be open by the time of the first flush. `recordCount` scales the progress,
  // which counts for half of the task's.
  KRN_FieldSorter(KRN_SecondaryIndex& index, uint32_t recordCount, KRN_Task& task);
  virtual ~KRN_FieldSorter() = default;

  // The bytes that a sorter made from now on may use; by default three quarters of the machine's.
  static void SetMemoryBudget(std::optional<uint32_t> bytes);

  // Copies the key. Flushes when the budget is used up.
  void Add(KRN_Key key, RecID record);
  // Sorts and inserts what was collected, for as long as the task is running.
  void Flush();

 protected:
  struct Entry {
    uint64_t prefix;
    RecID record;
    uint32_t keyOffset;
  };

  KRN_Key GetKey(const Entry& entry) const { return mKeys.data() + entry.keyOffset; }
  bool Precedes(const Entry& a, const Entry& b) const;

  // Sorts by key and record. The keys agree in their first `depth` prefixes, and the entries hold
  // the next one.
  void Sort(std::span<Entry> entries, uint32_t depth);

  // Gives entries whose first `depth` prefixes are equal their next; false when they have none.
  virtual bool LoadNextPrefixes(std::span<Entry> entries, uint32_t depth) const;

  const KRN_KeyFormat mFormat;

 private:
  KRN_SecondaryIndex& mIndex;
  KRN_Task& mTask;
  KRN_ProgressMeter mProgress;
  const uint64_t mBudget;
  std::vector<uint8_t> mKeys;
  std::vector<Entry> mEntries;
  std::vector<Entry> mScratch;  // the other half of a radix pass
};

// For texts. Where many start alike, it goes on by radix, eight bytes at a time.
class KRN_FieldSorterStr final : public KRN_FieldSorter {
 public:
  using KRN_FieldSorter::KRN_FieldSorter;

 private:
  bool LoadNextPrefixes(std::span<Entry> entries, uint32_t depth) const override;
};

}  // namespace korrindel
