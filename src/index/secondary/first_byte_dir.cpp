/*
 * Keeps the table of first pages alike in memory and in the file: loading checks it, a page that
 * enters or leaves a run shifts the later entries, and both rebuild the links that tell where a
 * run ends.
 */
#include "index/secondary/first_byte_dir.h"

#include <algorithm>

#include "kernel/base/byte_order.h"
#include "kernel/base/error.h"

namespace korrindel {

void KRN_IndexFirstByteDir::Load() {
  const uint32_t pageCount = mFile.GetLogicalPageCount();
  uint32_t previous = 0;
  for (uint32_t byte = 0; byte < mCount; ++byte) {
    const auto page = mFile.ReadNumber<uint32_t>(kOffset + byte * sizeof(uint32_t));
    mEntries[byte] = page;
    if (page == 0) continue;
    // The first entry in use must be 1 and later ones must rise: 1, 0, 3 passes in a file of three
    // pages, 2, 0, 3 does not.
    const bool follows = previous == 0 ? page == 1 : page > previous;
    if (!follows || page > pageCount) throw xKRN_SXCorrupted();
    previous = page;
  }
  if (mCount != 0 && pageCount != 0 && previous == 0) throw xKRN_SXCorrupted();
  LinkRuns();
}

void KRN_IndexFirstByteDir::Save(uint8_t byte) {
  std::array<uint8_t, sizeof mEntries> stored{};
  size_t size = 0;
  for (uint32_t i = byte; i < mCount; ++i, size += sizeof(uint32_t)) {
    KRN_Store<uint32_t>(&stored[size], mEntries[i], mFile.GetByteOrder());
  }
  if (size != 0) mFile.WriteTo(kOffset + byte * sizeof(uint32_t), {stored.data(), size});
}

bool KRN_IndexFirstByteDir::IsFirstPageOfByte(uint32_t page) const {
  return page == 1 || std::ranges::find(mEntries, page) != mEntries.end();
}

void KRN_IndexFirstByteDir::SetEntry(uint8_t byte, uint32_t page, bool up) {
  if (mCount == 0) return;
  // A run that keeps pages keeps its first page. From 1, 0, 3, page 3 entering for byte 1 gives 1,
  // 3, 4.
  if (mEntries[byte] == 0 || page == 0) mEntries[byte] = page;
  for (uint32_t later = byte + 1; later < mCount; ++later) {
    if (mEntries[later] != 0) mEntries[later] += up ? 1 : -1;
  }
  LinkRuns();
  Save(byte);
}

void KRN_IndexFirstByteDir::LinkRuns() {
  uint32_t next = 0;
  // Going backwards, entries 1, 0, 3 give the links 3, 3, 0.
  for (uint32_t byte = mCount; byte-- > 0;) {
    mNextRun[byte] = next;
    if (mEntries[byte] != 0) next = mEntries[byte];
  }
}

}  // namespace korrindel
