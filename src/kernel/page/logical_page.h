// The window on a page file whose entries are sorted across its logical pages. It finds the page
// for an entry, the target, and splits, merges and removes pages. A subclass knows the entries.
//
// The file has no tree above its pages, so a page is found by halving. To spare that a dozen page
// loads, each page that has been seen leaves a fence in memory: a digest of its lowest entry, which
// is a number that never decreases as entries increase. The search compares the target's digest
// with the fences, and looks at a page only where its fence is unknown or ties. Seeing a page for
// the first time is also when it is checked for damage.

#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "kernel/base/types.h"
#include "kernel/page/page_file.h"
#include "kernel/page/physical_page.h"

namespace korrindel {

// The place before an entry, counted from 0, of a logical page; or behind its last.
struct KRN_PagePosition {
  uint32_t page;
  uint32_t entry;

  // NOLINTNEXTLINE(modernize-use-nullptr): the check misreads a defaulted comparison
  friend auto operator<=>(KRN_PagePosition, KRN_PagePosition) = default;
};

// The entries between two places; none unless `from` lies before `to`.
struct KRN_PageStretch {
  KRN_PagePosition from;
  KRN_PagePosition to;
};

class KRN_LogicalPage : public KRN_PhysicalPage {
 public:
  using KRN_PhysicalPage::KRN_PhysicalPage;

  // These take logical numbers. A damaged page is refused with IndexCorrupted.
  bool LoadPage(uint32_t page) final;
  bool IsCurrentPage(uint32_t page) const final { return page == mLogicalPage; }
  void Unload() final;
  // 0 for none.
  uint32_t GetLogicalPage() const { return mLogicalPage; }

  // Starts afresh with the pages that the file has now. Call it whenever the file was loaded.
  void ForgetPages();

  // Grows with every forgetting of the pages and every NoteChange, so that what was learnt of a
  // page is known to hold while it stays the same.
  uint64_t GetChangeCount() const { return mChanges; }

 protected:
  // ---- What a subclass supplies. These work on the current page.

  // Whether the page has entries, and its numbers can be trusted.
  virtual bool IsSound() = 0;
  virtual uint64_t ComputeFence() = 0;
  // Whether the target belongs on an earlier page.
  virtual bool StartsAfterTarget() = 0;
  virtual uint32_t GetFreeSpace() = 0;
  // Whether the page should be merged into the one before, if that has room.
  virtual bool IsUnderfilled();
  // Moves the upper half of `full`, a copy of the page before, into this empty one.
  virtual void SplitInto(MutableByteSpan full) = 0;
  // Appends the entries of `other`, a copy of the next page.
  virtual void AppendEntriesFrom(ByteSpan other) = 0;
  // The run has changed accordingly when these are called.
  virtual void OnPageInserted(uint32_t page) = 0;
  virtual void OnPageRemoved(uint32_t page) = 0;

  // ---- What a subclass may use

  // GetData and Edit, as spans.
  ByteSpan View() { return {GetData(), GetPageFile().GetPageSize()}; }
  MutableByteSpan Change() { return {Edit(), GetPageFile().GetPageSize()}; }
  // Call it when the lowest entry of the current page has changed, unless that is empty now.
  void UpdateFence() { mFences[mLogicalPage] = Known(ComputeFence()); }
  // Call it around every change of the entries, also one that fails.
  void NoteChange() { ++mChanges; }

  // The target lies in the run of pages from `first` to `last`, which is empty when last < first.
  void SetTarget(uint32_t first, uint32_t last, uint64_t digest) {
    mFirstOfRun = first;
    mLastOfRun = last;
    mTargetDigest = Known(digest);
  }
  uint32_t GetFirstPageOfRun() const { return mFirstOfRun; }
  uint32_t GetLastPageOfRun() const { return mLastOfRun; }

  // Goes to the last page of the run that does not start after the target, or else to the first.
  void FindPage();
  // Adds an empty page to the run, and makes it current. The caller fills it and updates its fence.
  void InsertPage(uint32_t page);
  // Removes the current page from the run. None is current afterwards.
  virtual void RemovePage();
  // Halves the current page, and goes to the half to which the target belongs.
  void Split();
  // After a removal from the current page: drops it if empty, or merges it if that pays.
  void MergeWithPrevious();

 private:
  static constexpr uint64_t kUnknown = 0;
  static uint64_t Known(uint64_t digest) { return digest | 1; }

  bool IsAfterTarget(uint32_t page);
  bool CanMergeWithPrevious();
  MutableByteSpan CopyPage();

  uint32_t mLogicalPage = 0;
  uint32_t mFirstOfRun = 1;
  uint32_t mLastOfRun = 0;
  uint64_t mTargetDigest = 0;
  uint64_t mChanges = 0;
  std::vector<uint64_t> mFences;  // by logical number
  std::vector<uint8_t> mCopy;
};

}  // namespace korrindel
