/*
 * Searches, fills, splits and empties pages on which each key is stored once with a count of its
 * records. LocateKey and LocateRecord turn the target pair into slots of the page's record list,
 * and inserting and deleting both start from these. A key too large for one page continues on
 * pages that the inventory marks as a group, and their first records tell them apart. An insert or
 * a delete at slot 0 refreshes the fence, since it may have changed the page's lowest pair.
 */
#include "index/page/counted_page.h"

#include "index/secondary/secondary_index.h"
#include "kernel/base/error.h"
#include "kernel/base/vector_instructions.h"

namespace korrindel {
namespace {

// The first entry that a split moves: the one behind half the page, but at most the last.
uint32_t FindSplitEntry(const KRN_CountedView& page, size_t pageSize) {
  uint32_t entry = 0;
  size_t records = 0;
  // With several keys the loop takes at least one step and stops at the last key, so both halves
  // get a key and TruncateKeys never receives the first entry. With 8-byte entries, one four-byte
  // record each and a page of 120 bytes, it stops behind five keys, at entry 40, where 40 + 20
  // reaches 60.
  while (entry < page.GetLastKeyEntry() && entry + records * sizeof(RecID) < pageSize / 2) {
    records += page.GetCounter(entry);
    entry = page.NextKeyEntry(entry);
  }
  return entry;
}

}  // namespace

KRN_CountedPage::KRN_CountedPage(KRN_SecondaryIndex& index)
    : KRN_IndexPage(index, index.GetKeyFormat().IsText() ? KRN_CountedView::kTextHeaderSize
                                                         : KRN_CountedView::kFixedHeaderSize) {}

bool KRN_CountedPage::IsGroupPage() const {
  return mIndex.GetInventory().IsGroupMember(GetLogicalPage());
}

bool KRN_CountedPage::ContinuesGroup() const {
  return IsGroupPage() && !mIndex.GetInventory().IsGroupStart(GetLogicalPage());
}

void KRN_CountedPage::JoinGroup() {
  KRN_InventoryPage& inventory = mIndex.GetInventory();
  const uint32_t page = GetLogicalPage();
  // The page before becomes a start only if it is no member yet, so a group that grows keeps its
  // first page.
  if (!inventory.IsGroupMember(page - 1)) inventory.MarkGroupStart(page - 1);
  inventory.MarkGroupMember(page);
}

// ---- Searching

uint32_t KRN_CountedPage::FindKeyEntry(const KRN_CountedView& page) {
  const uint32_t size = page.GetFixedEntrySize();
  const uint64_t target = mFormat.GetOrdinal(mTarget.key);
  // Multiplying an index by the entry size works for keys of a fixed size only. When all keys are
  // below the target, the product is the end of the keys area.
  return size * LowerBound(0, page.GetKeyCount(), [&](uint32_t i) {
           return mFormat.GetOrdinal(page.GetKey(i * size)) < target;
         });
}

KRN_CountedPage::KeyPlace KRN_CountedPage::LocateKey(const KRN_CountedView& page) {
  const uint32_t entry = FindKeyEntry(page);
  const bool found = entry < page.GetKeysAreaSize() && CompareTargetWith(page.GetKey(entry)) == 0;
  const uint32_t first = page.GetRecordsBefore(entry);
  // With counters 2 and 3, the second key gets slots 2 to 5. A missing key that sorts between the
  // two gets the empty range 2 to 2, which is where its first record will go.
  return {entry, {first, found ? first + page.GetCounter(entry) : first}};
}

KRN_IndexPage::Slots KRN_CountedPage::LocateRecord(const KRN_CountedView& page, Slots ofKey) const {
  return LocateTargetRecord(ofKey, [&](uint32_t index) { return page.GetRecord(index); });
}

KRN_IndexPage::Pair KRN_CountedPage::GetLowestPair() {
  const bool continued = ContinuesGroup();
  const KRN_CountedView page = Read();
  // Pages of one group share their key, so the later ones need their first record to be told
  // apart. A page on which the key begins uses kNoRecord instead, so that a record lower than
  // those present still belongs there.
  return {page.GetKey(0), continued ? page.GetRecord(0) : kNoRecord};
}

// The records lie from the page's end backwards, so those of a run of slots are the words below
// the first one's end in reverse order: four at a time they are one load, one shuffle and one
// store.
void KRN_CountedPage::CopyRecords(Slots slots, RecID* to) {
  const ByteSpan page = View();
  const uint8_t* const top = page.data() + page.size() - size_t{slots.first} * sizeof(RecID);
  const size_t count = slots.GetCount();
  size_t done = 0;
#if KRN_MAY_HAVE_AVX2 && defined(__SSE2__)
  // For six slots this runs once, and the loop below copies the other two. The bound keeps the
  // 16-byte load from reaching past the last slot asked for.
  for (; done + 4 <= count; done += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top) - (done / 4 + 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), _mm_shuffle_epi32(four, 0x1B));
  }
#endif
  for (; done < count; ++done) to[done] = KRN_Load<RecID>(top - (done + 1) * sizeof(RecID));
}

void KRN_CountedPage::ListKeys(std::span<const RecID> records, std::vector<KRN_KeyRecords>& keys) {
  const bool continued = ContinuesGroup();
  const KRN_CountedView page = Read();
  // The walk ends when the given records are used up, so the counters must add up to their number.
  for (uint32_t entry = 0; !records.empty(); entry = page.NextKeyEntry(entry)) {
    const uint32_t count = page.GetCounter(entry);
    // The load stays within the page even for a key shorter than a RecID, because a four-byte
    // counter follows it.
    keys.push_back({KRN_Load<RecID>(page.GetKey(entry)), continued, records.first(count)});
    records = records.subspan(count);
  }
}

// ---- Inserting

// A group takes no other key. That goes to the ordinary page behind it, or else to a new one.
bool KRN_CountedPage::FindPageForInsert() {
  FindPage();
  if (!IsGroupPage()) return true;
  const int order = CompareTargetWith(Read().GetKey(0));
  if (order == 0) return true;

  // A lower key gets the group's own page number, and as that page is a member, a new page starts
  // in front of it. A higher key tries the page behind, which must lie in the same run and outside
  // a group. After StartPage the target is already entered, hence false.
  const uint32_t page = GetLogicalPage() + (order > 0);
  if (page > GetLastPageOfRun() || mIndex.GetInventory().IsGroupMember(page)) {
    StartPage(page);
    return false;
  }
  GoToPage(page);
  return true;
}

bool KRN_CountedPage::InsertAtPosition() {
  const KRN_CountedView page = Read();
  const KeyPlace key = LocateKey(page);
  const bool isNewKey = key.slots.GetCount() == 0;
  if (!isNewKey && mIndex.IsUnique()) throw xKRN_FieldIsUnique();
  const Slots record = LocateRecord(page, key.slots);
  // The pair is already there, so the insert counts as done and nothing is written.
  if (record.GetCount() != 0) return true;

  const uint32_t entrySize = mFormat.GetLength(mTarget.key) + KRN_CountedView::kCounterSize;
  // A key that is present needs room for a record only, while a new key of 4 bytes needs 4 + 4 + 4
  // = 12.
  if (page.GetFreeSpace() < sizeof(RecID) + (isNewKey ? entrySize : 0)) return false;

  KRN_CountedEditor editor = Write();
  // The entry comes first, with a counter of 0 that InsertRecord then raises.
  if (isNewKey) editor.InsertKeyEntry(key.entry, mTarget.key);
  editor.InsertRecord(key.entry, record.first, mTarget.record);
  if (record.first == 0) UpdateFence();
  return true;
}

void KRN_CountedPage::InsertFirst() {
  KRN_CountedEditor editor = Write();
  editor.InsertKeyEntry(0, mTarget.key);
  editor.InsertRecord(0, 0, mTarget.record);
}

bool KRN_CountedPage::StartNextPage() {
  const uint32_t current = GetLogicalPage();
  const KRN_CountedView page = Read();
  const int order = CompareTargetWith(page.GetKey(page.GetLastKeyEntry()));
  if (page.GetKeyCount() > 1) {
    // Only a key behind all others of the run gets a fresh page, which leaves the full one packed.
    // Elsewhere false makes Insert split the page.
    if (order <= 0 || current != GetLastPageOfRun()) return false;
    StartPage(current + 1);
  } else if (order != 0) {
    // A key that fills a page is never split for the sake of another.
    StartPage(order < 0 ? current : current + 1);
  } else {
    // The record belongs among those of this page, so room has to come from a split.
    if (mTarget.record < page.GetRecord(page.GetRecordCount() - 1)) return false;
    StartPage(current + 1);
    JoinGroup();
    // StartPage set the fence before the page was a member. Now that it continues a group, its
    // lowest pair includes its first record.
    UpdateFence();
  }
  return true;
}

void KRN_CountedPage::SplitInto(MutableByteSpan full) {
  KRN_CountedEditor lower(full, mFormat);
  KRN_CountedEditor upper = Write();
  if (lower.GetKeyCount() == 1) {
    // Five records are divided into three that stay and two that move.
    lower.MoveRecordsTo(upper, lower.GetRecordCount() / 2);
    JoinGroup();
  } else {
    const uint32_t entry = FindSplitEntry(lower, full.size());
    // AppendKeys has to run first, as it reads the entries that TruncateKeys clears.
    upper.AppendKeys(lower, entry);
    lower.TruncateKeys(entry);
  }
}

// ---- Removing

bool KRN_CountedPage::DeleteAtPosition() {
  const KRN_CountedView page = Read();
  const KeyPlace key = LocateKey(page);
  const Slots record = LocateRecord(page, key.slots);
  if (record.GetCount() == 0) {
    if (IsGroupPage()) throw xKRN_SXCorrupted();
    return false;
  }
  KRN_CountedEditor editor = Write();
  editor.RemoveRecord(key.entry, record.first);
  // A page that has lost its last record has no lowest pair from which to compute a fence.
  if (record.first == 0 && editor.GetRecordCount() > 0) UpdateFence();
  return true;
}

// A group page in front also rules out a merge, because this page's keys would be appended to a
// page reserved for one key.
bool KRN_CountedPage::IsUnderfilled() {
  return KRN_LogicalPage::IsUnderfilled() && !IsGroupPage() &&
         !mIndex.GetInventory().IsGroupMember(GetLogicalPage() - 1);
}

// ---- Loading

bool KRN_CountedPage::IsSound() {
  const uint32_t mostKeys = IsGroupPage() ? 1 : UINT32_MAX;
  const KRN_CountedView page = Read();
  // A page without keys is refused too, since GetLastKeyEntry and GetLowestPair need one.
  return page.GetKeyCount() != 0 && page.GetKeyCount() <= mostKeys &&
         page.IsSound(KRN_ByteOrder::Native);
}

void KRN_CountedPage::SwapAfterRead(MutableByteSpan page) {
  if (!KRN_CountedEditor(page, mFormat).SwapAfterRead()) throw xKRN_SXCorrupted();
}

void KRN_CountedPage::SwapBeforeWrite(MutableByteSpan page) {
  KRN_CountedEditor(page, mFormat).SwapBeforeWrite();
}

}  // namespace korrindel
