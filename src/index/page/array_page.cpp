/*
 * Keeps entries of one size packed behind the page header, without gaps, and the count in step
 * with them. Insertion and removal shift the entries behind the place in question, and splitting
 * moves the upper half to another page. A change of the first entry also renews the page's fence.
 * Pages in the other byte order are converted whole, header and entries, after reading and before
 * writing.
 */
#include "index/page/array_page.h"

#include <cstring>

#include "kernel/base/error.h"

namespace korrindel {

bool KRN_ArrayPage::InsertEntry(uint32_t entry) {
  // Tested before Change, so that a full page is left untouched.
  if (GetFreeSpace() < GetEntrySize()) return false;
  const MutableByteSpan page = Change();
  const uint32_t count = GetCount(page);
  uint8_t* place = page.data() + EntryAt(entry);
  // With 5 entries and a new one at 2, the three entries 2 to 4 move up by one. At 5 nothing
  // moves, and the entry is appended. The areas overlap, hence memmove.
  std::memmove(place + GetEntrySize(), place, size_t{count - entry} * GetEntrySize());
  std::memcpy(place, mTarget.key, mKeySize);
  KRN_Store<RecID>(place + mKeySize, mTarget.record);
  SetCount(page, count + 1);
  if (entry == 0) UpdateFence();
  return true;
}

void KRN_ArrayPage::RemoveEntry(uint32_t entry) {
  const MutableByteSpan page = Change();
  const uint32_t count = GetCount(page) - 1;
  uint8_t* place = page.data() + EntryAt(entry);
  std::memmove(place, place + GetEntrySize(), size_t{count - entry} * GetEntrySize());
  SetCount(page, count);
  // An emptied page has no first entry to take a fence from.
  if (entry == 0 && count > 0) UpdateFence();
}

bool KRN_ArrayPage::StartNextPage() {
  // A target behind the whole run gets a fresh page instead of a split, so keys that arrive in
  // ascending order leave full pages behind.
  if (GetLogicalPage() != GetLastPageOfRun() || !IsTargetPastPage()) return false;
  StartPage(GetLogicalPage() + 1);
  return true;
}

void KRN_ArrayPage::SplitInto(MutableByteSpan full) {
  // Of 7 entries `full` keeps 3, and the other 4 go to this page. The count of `full` is lowered
  // last, because AppendEntries reckons from it how many to copy.
  const uint32_t kept = GetCount(full) / 2;
  AppendEntries(full, kept);
  SetCount(full, kept);
}

// Adds the entries of `from` from number `first` on. This page must have room for them, and must
// be a different one, as memcpy allows no overlap.
void KRN_ArrayPage::AppendEntries(ByteSpan from, uint32_t first) {
  const MutableByteSpan page = Change();
  const uint32_t added = GetCount(from) - first;
  std::memcpy(page.data() + EntryAt(GetCount(page)), GetKey(from, first),
              size_t{added} * GetEntrySize());
  SetCount(page, GetCount(page) + added);
}

// The members are read once: `to` could alias them, so the loop would otherwise reload them.
void KRN_ArrayPage::CopyRecords(Slots slots, RecID* to) {
  const size_t entrySize = GetEntrySize();
  const uint8_t* from = View().data() + EntryAt(slots.first) + mKeySize;
  for (uint32_t count = slots.GetCount(); count > 0; --count, from += entrySize) {
    *to++ = KRN_Load<RecID>(from);
  }
}

uint32_t KRN_ArrayPage::GetFreeSpace() {
  const ByteSpan page = View();
  return page.size() - EntryAt(GetCount(page));
}

// An empty page fails too, as pages in use have at least one entry.
bool KRN_ArrayPage::IsSound() {
  const ByteSpan page = View();
  return GetCount(page) != 0 && GetCount(page) <= GetCapacity(page);
}

void KRN_ArrayPage::SwapAfterRead(MutableByteSpan page) {
  // The count is still in the foreign order and has to be converted by itself first. The check
  // keeps the loop in SwapPage from running past the page.
  const uint32_t count = KRN_SwapBytes(GetCount(page));
  if (count > GetCapacity(page)) throw xKRN_SXCorrupted();
  SwapPage(page, count);
}

// Keys of a fixed size convert alike in both directions.
void KRN_ArrayPage::SwapPage(MutableByteSpan page, uint32_t count) const {
  // The header is swapped as u32 words, two of them for a header of 8 bytes. This turns the count
  // as well, which is why it comes in as a parameter in native order.
  KRN_SwapInPlace<uint32_t>(page.data(), GetHeaderSize() / sizeof(uint32_t));
  for (uint32_t entry = 0; entry < count; ++entry) {
    uint8_t* place = page.data() + EntryAt(entry);
    if (mKeySize != 0) mFormat.SwapAfterRead(place);
    KRN_SwapInPlace<RecID>(place + mKeySize);
  }
}

}  // namespace korrindel
