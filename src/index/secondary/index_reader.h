// The records of a whole index in key order, read as far as they are asked for, so that a reader
// that wants the first few costs a page and not the index:
//
//   KRN_IndexReader reader(index);
//   reader.ReadUpTo(1);                      // the first record
//   std::span<const RecID> records = reader.GetRecords();
//
// Each reading takes at least as many records as there are already, so that asking for one more at
// a time opens the index once for each doubling of the count, and not once for each record.
//
// A reader stands for the index as it was when the reader was made. The index tells its readers
// before it changes, and they read the rest then; so what a reader gives is always what the index
// held at the start, however late it is asked for.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "kernel/base/types.h"
#include "kernel/page/logical_page.h"

namespace korrindel {

class KRN_SecondaryIndex;

class KRN_IndexReader {
 public:
  // Builds the index where it is missing or stale, and reads nothing yet.
  explicit KRN_IndexReader(KRN_SecondaryIndex& index);
  KRN_IndexReader(const KRN_IndexReader&) = delete;
  KRN_IndexReader& operator=(const KRN_IndexReader&) = delete;
  ~KRN_IndexReader();

  // The records read so far.
  std::span<const RecID> GetRecords() const { return mRecords; }
  bool IsComplete() const { return mComplete; }

  // Reads on until there are at least `count` records, or all there are. Raises what the reading
  // of a page raises, and the reader can try again; where the rest could not be read before the
  // index changed, it raises that failure again.
  void ReadUpTo(size_t count);
  // Reads the rest, and gives all records.
  std::vector<RecID> TakeAll();

 private:
  friend class KRN_SecondaryIndex;

  // The index is about to change, or to go: reads the rest, unless it goes, and lets go of it.
  void LetGo(bool readRest) noexcept;
  void ReadOn(size_t count);
  // An index of all records names each of them once, and only records that exist: raises
  // IndexCorrupted, and notes the damage, for one of the records from `from` on that does not.
  void RequireEachOnce(size_t from);

  KRN_SecondaryIndex* mIndex;
  // What is left to read, in key order; one stretch, or two where the keys wrap around.
  std::array<KRN_PageStretch, 2> mStretches{};
  std::vector<RecID> mRecords;
  static constexpr size_t kSpareRecords = 1024;  // the most room that the index keeps for the next
  // The records read so far, sorted, while they are few (none while there is one); then a bit for
  // each record number.
  static constexpr size_t kSortedRecordBits = 64;
  std::vector<RecID> mSorted;
  std::vector<bool> mSeen;
  bool mComplete = false;
  std::exception_ptr mFailure;  // of the last reading, when the index has changed since
};

}  // namespace korrindel
