/*
 * Turns operations on keys into steps on pages, and leaves what happens inside a page to the
 * virtual methods of a layout. Aim comes first: it stores the target pair and its run of pages,
 * and FindPage then goes to the page where the pair belongs. Searches yield a position, which is a
 * page and a slot, and two positions bound the stretch that the reading methods copy from.
 */
#include "index/page/index_page.h"

#include <algorithm>

#include "index/secondary/secondary_index.h"
#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {
namespace {

// As the target's record it sorts behind the key's other records, so the search ends on the last
// page that can hold the key.
constexpr RecID kLastRecord = UINT32_MAX;

}  // namespace

KRN_IndexPage::KRN_IndexPage(KRN_SecondaryIndex& index, uint16_t headerSize)
    : KRN_LogicalPage(index, headerSize), mIndex(index), mFormat(index.GetKeyFormat()) {}

void KRN_IndexPage::Insert(KRN_Key key, RecID record) {
  const KRN_ScopeExit changed([this] { NoteChange(); });
  // Aim stores the target even when the run is empty, so StartPage can enter it.
  if (!Aim(key, record)) return StartPage(GetFirstPageOfRun());
  // False means that StartPage has already entered the target. Otherwise the loop ends when the
  // target is on this page or on a new one, and each round that achieves neither splits the page
  // and tries again.
  if (!FindPageForInsert()) return;
  while (!InsertAtPosition() && !StartNextPage()) Split();
}

void KRN_IndexPage::Remove(KRN_Key key, RecID record) {
  const KRN_ScopeExit changed([this] { NoteChange(); });
  if (!Aim(key, record)) {
    if (IgnoresMissingPairs()) return;
    throw xKRN_SXCorrupted();
  }
  FindPage();
  if (DeleteAtPosition()) MergeWithPrevious();
}

bool KRN_IndexPage::FindKey(KRN_Key key) {
  if (!Aim(key, kNoRecord)) return false;
  FindPage();
  const Slots slots = LocateInPage();
  if (slots.GetCount() != 0) return true;
  OnKeyMissing(slots);
  return false;
}

uint32_t KRN_IndexPage::CountKey(KRN_Key key) {
  uint32_t count = 0;
  Walk({PositionFrom(key, true), PositionTo(key, true)},
       [&](Slots slots) { count += slots.GetCount(); });
  return count;
}

KRN_PagePosition KRN_IndexPage::Position(KRN_Key key, bool behindKey) {
  // In an empty run both ends of a key get this same position, so the stretch between them is
  // empty.
  if (!Aim(key, behindKey ? kLastRecord : kNoRecord)) return {GetFirstPageOfRun(), 0};
  FindPage();
  const Slots slots = LocateInPage();
  return {GetLogicalPage(), behindKey ? slots.end : slots.first};
}

KRN_PageStretch KRN_IndexPage::StretchOf(KRN_Key key) {
  if (!Aim(key, kNoRecord)) return {{GetFirstPageOfRun(), 0}, {GetFirstPageOfRun(), 0}};
  FindPage();
  const Slots slots = LocateInPage();
  // This is kept before PositionTo can make another page current. With 10 records on the page, a
  // key at slots 3 to 7 needs one descent, while one at slots 7 to 10 may continue on the next
  // page and needs a second.
  const KRN_PagePosition from{GetLogicalPage(), slots.first};
  // Then the page holds a greater key, and no later page holds this one.
  if (slots.end < GetRecordCount()) return {from, {GetLogicalPage(), slots.end}};
  return {from, PositionTo(key, true)};
}

bool KRN_IndexPage::FindPageForInsert() {
  FindPage();
  return true;
}

bool KRN_IndexPage::Aim(KRN_Key key, RecID record) {
  const KRN_IndexKeyRange range = mIndex.GetKeyRange(key);
  mTarget = {key, record};
  mFirstByte = range.firstByte;
  SetTarget(range.firstPage, range.lastPage, GetDigest(mTarget));
  return !range.IsEmpty();
}

void KRN_IndexPage::StartPage(uint32_t page) {
  InsertPage(page);
  // UpdateFence derives the fence from the lowest pair, so the page needs its first entry before
  // that.
  InsertFirst();
  UpdateFence();
}

bool KRN_IndexPage::StartsAfterTarget() {
  const Pair lowest = GetLowestPair();
  const int order = CompareTargetWith(lowest.key);
  // An equal pair gives false, so a page that begins with the target itself still counts as its
  // place.
  return order != 0 ? order < 0 : mTarget.record < lowest.record;
}

void KRN_IndexPage::OnPageInserted(uint32_t page) {
  mIndex.GetDirectory().SetEntry(mFirstByte, page, /*up=*/true);
}

void KRN_IndexPage::OnPageRemoved(uint32_t page) {
  // When the run's only page is removed, its last page number falls below its first.
  const bool runIsGone = GetLastPageOfRun() < GetFirstPageOfRun();
  mIndex.GetDirectory().SetEntry(mFirstByte, runIsGone ? 0 : page, /*up=*/false);
}

void KRN_IndexPage::AppendRecords(KRN_PageStretch& stretch, size_t count,
                                  std::vector<RecID>& records) {
  while (stretch.from < stretch.to && count > 0) {
    const KRN_PagePosition from = stretch.from;
    GoToPage(from.page);
    const uint32_t end = from.page == stretch.to.page ? stretch.to.entry : GetRecordCount();
    // The clamp keeps GetCount from wrapping when the start lies behind the last slot to read.
    const Slots slots{std::min(from.entry, end), end};
    const auto taken = static_cast<uint32_t>(std::min<size_t>(slots.GetCount(), count));
    const size_t size = records.size();
    records.resize(size + taken);
    CopyRecords({slots.first, slots.first + taken}, records.data() + size);
    count -= taken;
    // A finished page leads to slot 0 of the next, but not past the stretch: if that ends at {5,
    // 10}, the step from page 5 to {6, 0} is cut back to {5, 10} and the loop stops.
    stretch.from =
        std::min(taken < slots.GetCount() ? KRN_PagePosition{from.page, slots.first + taken}
                                          : KRN_PagePosition{from.page + 1, 0},
                 stretch.to);
  }
}

std::span<const RecID> KRN_IndexPage::ReadRecords(Slots slots) {
  // The buffer only grows and is shared, so the returned span holds until the next call.
  if (mRecords.size() < slots.GetCount()) mRecords.resize(slots.GetCount());
  CopyRecords(slots, mRecords.data());
  return {mRecords.data(), slots.GetCount()};
}

std::span<const KRN_KeyRecords> KRN_IndexPage::ReadKeys(Slots slots) {
  const std::span<const RecID> records = ReadRecords({0, GetRecordCount()});
  mKeys.clear();
  ListKeys(records, mKeys);
  const auto keyAt = [&](uint32_t slot) {
    // The keys' spans start at ascending addresses in one buffer, so a slot's address finds its
    // key. For keys with 2, 3 and 1 records, slots 2 to 5 yield the second key alone.
    return std::ranges::lower_bound(mKeys, records.data() + slot, {},
                                    [](const KRN_KeyRecords& key) { return key.records.data(); });
  };
  return {keyAt(slots.first), keyAt(slots.end)};
}

}  // namespace korrindel
