/*
 * Maps logical page numbers to physical pages, with one 32-bit word for each logical page that
 * also carries the group flags. The words of all inventory pages form one array, in which logical
 * page n is word n - 1. Changes go through Edit, which checks the range and drops the cached
 * degree, and must then be stored. InsertEntry and RemoveEntry expect the file's logical page
 * count to be that after the change.
 */
#include "kernel/page/inventory_page.h"

#include <algorithm>
#include <vector>

#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"
#include "kernel/page/page_file.h"
#include "kernel/page/physical_page.h"

namespace korrindel {

// Replaces the flags along with the page number, whereas SetPhysicalPage keeps the flags.
void KRN_InventoryPage::SetEntry(uint32_t logical, uint32_t entry) {
  Edit(logical, logical).front() = entry;
  Store();
}

std::span<const uint32_t> KRN_InventoryPage::GetEntries() const {
  return mEntries.GetWords().first(std::min(mFile.GetLogicalPageCount(), GetCapacity()));
}

// Returns the number of leading entries if they name exactly the first that many data pages, each
// once, and only zeros follow; otherwise dataPages. With one inventory page and five data pages, 3
// 2 4 0 0 gives 3, but 3 2 6 0 0 gives 5, since page 6 lies beyond the first three.
uint64_t KRN_InventoryPage::CountNamedPages(uint64_t dataPages) const {
  const std::span<const uint32_t> words = mEntries.GetWords();
  const auto firstZero = std::find(words.begin(), words.end(), 0);
  const auto named = static_cast<uint64_t>(firstZero - words.begin());
  if (named >= dataPages ||
      std::any_of(firstZero, words.end(), [](uint32_t entry) { return entry != 0; })) {
    return dataPages;
  }
  const uint32_t firstPage = mFile.GetInventoryPageCount() + 1;
  std::vector<bool> seen(named);
  for (const uint32_t entry : words.first(named)) {
    const uint32_t page = (entry & kPageMask) - firstPage;
    // The subtraction above wraps for an entry below firstPage, hence the first test. The second
    // keeps the index into seen within range.
    if ((entry & kPageMask) < firstPage || page >= named || seen[page]) return dataPages;
    seen[page] = true;
  }
  return named;
}

uint32_t KRN_InventoryPage::GetPhysicalPage(uint32_t logical) const {
  const uint32_t physical = GetEntry(logical) & kPageMask;
  // Data pages follow the inventory pages: with 2 of those and a page count of 10, only 3 to 10
  // are valid.
  if (physical <= mFile.GetInventoryPageCount() || physical > mFile.GetPageCount()) ThrowBadEntry();
  return physical;
}

void KRN_InventoryPage::SetPhysicalPage(uint32_t logical, uint32_t physical) {
  Repoint(logical, physical);
  Store();
}

// Leaves storing to the caller, so that several entries can be changed first.
void KRN_InventoryPage::Repoint(uint32_t logical, uint32_t physical) {
  uint32_t& entry = Edit(logical, logical).front();
  entry = (entry & kGroupFlags) | physical;
}

uint32_t KRN_InventoryPage::FindLogicalPage(uint32_t physical) const {
  // Backwards, because the page asked for is nearly always the file's last, and so a late one.
  const std::span<const uint32_t> entries = GetEntries();
  const auto found = std::find_if(entries.rbegin(), entries.rend(),
                                  [=](uint32_t entry) { return (entry & kPageMask) == physical; });
  // The distance from the front is already the logical number, counted from 1, and 0 when no entry
  // matches.
  return static_cast<uint32_t>(entries.rend() - found);
}

void KRN_InventoryPage::InsertEntry(uint32_t logical, uint32_t entry) {
  const uint32_t last = mFile.GetLogicalPageCount();
  if (last > GetCapacity()) {
    // Should AddPage fail, the guard removes the last page again before the failure goes on.
    KRN_ScopeExit dropPage([this] {
      mFile.GetPage().Unload();
      mFile.RemoveLastPage();
    });
    mFile.AddPage();
    dropPage.Disarm();
    // The array must gain the words of one more page, or Edit would refuse last below.
    mEntries.Edit(GetCapacity(), GetCapacity() + GetEntriesPerPage());
  }
  const std::span<uint32_t> tail = Edit(logical, last);
  // Copying from the back keeps overlapping words intact. Inserting X as page 2 of A B C turns the
  // tail B C 0 into B B C, and then X B C.
  std::copy_backward(tail.begin(), tail.end() - 1, tail.end());
  tail.front() = entry;
  mFile.StorePending();
}

void KRN_InventoryPage::RemoveEntry(uint32_t logical) {
  const uint32_t remaining = mFile.GetLogicalPageCount();
  if (logical > remaining + 1) return;

  // This looks at the neighbours by their old numbers, so it must run before the entries move up.
  LeaveGroup(logical);
  const std::span<uint32_t> tail = Edit(logical, remaining + 1);
  std::copy(tail.begin() + 1, tail.end(), tail.begin());
  // Words past the last page stay zero, which CountNamedPages relies on to find the end.
  tail.back() = 0;
  mFile.StorePending();

  // With 1024 entries per page, the second inventory page goes when 1024 pages remain. The first
  // one stays.
  if (mFile.GetInventoryPageCount() > 1 && remaining <= GetCapacity() - GetEntriesPerPage()) {
    mFile.RemoveLastInventoryPage();
  }
}

// Corrects the flags of the pages that stay. A single page is no group.
void KRN_InventoryPage::LeaveGroup(uint32_t logical) {
  const auto entryOf = [this](uint32_t page) -> uint32_t& { return Edit(page, page).front(); };
  // The start of a group carries kGroupStart as well, so it does not count as a follower of the
  // page before it.
  const auto isFollower = [this](uint32_t page) {
    return (GetEntry(page) & kGroupFlags) == kGroupMember;
  };

  // In a group of pages 5, 6 and 7, removing 5 makes 6 the start. In a group of 5 and 6, removing
  // either clears the flags of the other. Removing a later page of a longer group changes no
  // flags.
  if (IsGroupStart(logical)) {
    if (!isFollower(logical + 1)) return;
    uint32_t& next = entryOf(logical + 1);
    next = isFollower(logical + 2) ? next | kGroupStart : next & kPageMask;
  } else if (IsGroupMember(logical) && IsGroupStart(logical - 1) && !isFollower(logical + 1)) {
    entryOf(logical - 1) &= kPageMask;
  }
}

// The page should belong to a group; for one that does not, the result is the start of an earlier
// group, or 0.
uint32_t KRN_InventoryPage::FindGroupStart(uint32_t logical) const {
  while (logical > 0 && !IsGroupStart(logical)) --logical;
  return logical;
}

uint32_t KRN_InventoryPage::FindGroupEnd(uint32_t logical) const {
  while ((GetEntry(logical + 1) & kGroupFlags) == kGroupMember) ++logical;
  return logical;
}

// Returns a percentage, not a yes or no: the share of steps between neighbours that go to a lower
// physical page. For 3 2 4 5 one step of three goes back, which gives 33. The result is kept until
// Edit, Load or Unload resets it.
uint8_t KRN_InventoryPage::IsFragmented() const {
  if (mDegree) return *mDegree;
  const std::span<const uint32_t> entries = GetEntries();
  if (entries.size() <= 1) return 0;

  uint64_t backwards = 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    backwards += (entries[i - 1] & kPageMask) > (entries[i] & kPageMask);
  }
  return mDegree.emplace(static_cast<uint8_t>(backwards * 100 / (entries.size() - 1)));
}

void KRN_InventoryPage::Load() {
  mDegree.reset();
  mEntries.Load(mFile, size_t{mFile.GetInventoryPageCount()} * GetEntriesPerPage());
}

void KRN_InventoryPage::Unload() {
  mDegree.reset();
  mEntries.Resize(0);
}

void KRN_InventoryPage::Store() { mEntries.Store(mFile); }

uint32_t KRN_InventoryPage::GetEntriesPerPage() const {
  return mFile.GetPageSize() / sizeof(uint32_t);
}

// Takes logical numbers from 1 with last included, and turns them into a half-open range of words:
// pages 3 to 5 are words 2 to 4.
std::span<uint32_t> KRN_InventoryPage::Edit(uint32_t first, uint32_t last) {
  if (first == 0 || first > last || last > GetCapacity()) ThrowBadEntry();
  mDegree.reset();
  return mEntries.Edit(first - 1, last);
}

void KRN_InventoryPage::ThrowBadEntry() const {
  if (mFile.GetKind() == KRN_PageFile::Kind::Index) throw xKRN_InvPage();
  throw xKRN_InvPageVarChar();
}

}  // namespace korrindel
