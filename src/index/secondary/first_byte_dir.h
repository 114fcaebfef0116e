// The keys of an index are grouped by their first byte, which the field type defines. The keys of
// one byte fill a run of consecutive logical pages, and the runs follow each other in the order of
// the bytes. The directory, at offset 1024 of the file, has a u32 for each byte:
//
//   entry b = the first page of b's run, or 0 when no key starts with b
//
// A type has 256 entries, one (Float and Double) or none. With none, the whole index is one run.

#pragma once

#include <array>
#include <cstdint>

#include "kernel/page/page_file.h"

namespace korrindel {

// The pages to which one operation on a key is confined.
struct KRN_IndexKeyRange {
  // Without pages, `firstPage` is where the run belongs.
  bool IsEmpty() const { return lastPage < firstPage; }

  uint8_t firstByte = 0;
  uint32_t firstPage = 1;
  uint32_t lastPage = 0;
};

class KRN_IndexFirstByteDir {
 public:
  KRN_IndexFirstByteDir(KRN_PageFile& file, uint16_t count) : mFile(file), mCount(count) {}

  // Throws IndexCorrupted unless the entries divide the file's pages among the bytes.
  void Load();

  KRN_IndexKeyRange GetKeyRange(uint8_t byte) const {
    const uint32_t pageCount = mFile.GetLogicalPageCount();
    if (mCount == 0) return {byte, 1, pageCount};
    const uint32_t end = mNextRun[byte] != 0 ? mNextRun[byte] : pageCount + 1;
    return {byte, mEntries[byte] != 0 ? mEntries[byte] : end, end - 1};
  }
  bool IsFirstPageOfByte(uint32_t page) const;

  // Records that a page entered (`up`) or left the run of `byte`, and saves the change. `page` is
  // its logical number, or 0 when it was all that was left of the run.
  void SetEntry(uint8_t byte, uint32_t page, bool up);

 private:
  static constexpr uint32_t kOffset = 1024;
  static constexpr uint32_t kMaxCount = 256;

  // Writes the entries from that of `byte` on.
  void Save(uint8_t byte);
  void LinkRuns();

  KRN_PageFile& mFile;
  const uint16_t mCount;
  std::array<uint32_t, kMaxCount> mEntries{};
  std::array<uint32_t, kMaxCount> mNextRun{};  // the first later entry that is not 0, or 0
};

}  // namespace korrindel
