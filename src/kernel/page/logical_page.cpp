#include "kernel/page/logical_page.h"

#include <algorithm>

#include "kernel/base/error.h"
#include "kernel/base/prefetch.h"
#include "kernel/base/scope_exit.h"
#include "kernel/base/search.h"

namespace korrindel {
namespace {

// Shares of a page that must be free for a merge. Together they make sure that it fits.
constexpr double kUnderfilledFreeShare = 0.8;
constexpr double kReceiverFreeShare = 0.4;

}  // namespace

bool KRN_LogicalPage::LoadPage(uint32_t page) {
  if (page == mLogicalPage) return false;
  KRN_PhysicalPage::LoadPage(GetPageFile().GetInventory().GetPhysicalPage(page));
  mLogicalPage = page;
  if (mFences[page] != kUnknown) return true;

  KRN_ScopeExit refuse([this] { Unload(); });
  if (!IsSound()) throw xKRN_SXCorrupted();
  UpdateFence();
  refuse.Disarm();
  return true;
}

void KRN_LogicalPage::Unload() {
  KRN_PhysicalPage::Unload();
  mLogicalPage = 0;
}

void KRN_LogicalPage::ForgetPages() {
  NoteChange();
  Unload();
  mFences.assign(GetPageFile().GetLogicalPageCount() + 1, kUnknown);
}

bool KRN_LogicalPage::IsAfterTarget(uint32_t page) {
  const uint64_t fence = mFences[page];
  if (fence != kUnknown && fence != mTargetDigest) [[likely]] {
    return fence > mTargetDigest;
  }
  GoToPage(page);
  return StartsAfterTarget();
}

void KRN_LogicalPage::FindPage() {
  // Targets often come in order, or twice in a row.
  const uint32_t current = mLogicalPage;
  if (current >= mFirstOfRun && current <= mLastOfRun && !IsAfterTarget(current) &&
      (current == mLastOfRun || IsAfterTarget(current + 1))) {
    GoToPage(current);
    return;
  }

  // The fences of an index's pages grow about evenly with their keys.
  const auto fenceOf = [this](uint32_t page) {
    const uint64_t fence = mFences[page];
    return fence != kUnknown ? std::optional(fence) : std::nullopt;
  };
  const auto isAfterTarget = [this](uint32_t page) { return IsAfterTarget(page); };
  GoToPage(KRN_FindLastNotAfter(mFirstOfRun, mLastOfRun, mTargetDigest, isAfterTarget, fenceOf));

  // The search within the page would wait for its memory line by line.
  KRN_Prefetch(View());
}

void KRN_LogicalPage::InsertPage(uint32_t page) {
  KRN_ScopeExit failure([this] { ForgetPages(); });
  mFences.insert(mFences.begin() + page, kUnknown);
  GetPageFile().GetInventory().InsertEntry(page, AppendPage());
  mLogicalPage = page;
  ++mLastOfRun;
  OnPageInserted(page);
  failure.Disarm();
}

void KRN_LogicalPage::RemovePage() {
  KRN_ScopeExit failure([this] { ForgetPages(); });
  const uint32_t page = mLogicalPage;
  GetPageFile().RemovePage(page);
  mFences.erase(mFences.begin() + page);
  // The next page may have become the start of a group, on which its fence can depend.
  if (page < mFences.size()) mFences[page] = kUnknown;
  --mLastOfRun;
  OnPageRemoved(page);
  failure.Disarm();
}

void KRN_LogicalPage::Split() {
  const uint32_t page = mLogicalPage;
  const MutableByteSpan lower = CopyPage();
  InsertPage(page + 1);
  SplitInto(lower);
  UpdateFence();
  const bool targetIsLower = StartsAfterTarget();

  GoToPage(page);
  std::ranges::copy(lower, Edit());
  if (!targetIsLower) GoToPage(page + 1);
}

void KRN_LogicalPage::MergeWithPrevious() {
  if (GetFreeSpace() + GetHeaderSize() == GetPageFile().GetPageSize()) return RemovePage();
  if (!IsUnderfilled() || !CanMergeWithPrevious()) return;

  const uint32_t page = mLogicalPage;
  const ByteSpan entries = CopyPage();
  GoToPage(page - 1);
  AppendEntriesFrom(entries);
  GoToPage(page);
  RemovePage();
}

bool KRN_LogicalPage::IsUnderfilled() {
  return mLogicalPage > mFirstOfRun &&
         GetFreeSpace() > kUnderfilledFreeShare * GetPageFile().GetPageSize();
}

bool KRN_LogicalPage::CanMergeWithPrevious() {
  const uint32_t page = mLogicalPage;
  GoToPage(page - 1);
  const bool hasRoom = GetFreeSpace() >= kReceiverFreeShare * GetPageFile().GetPageSize();
  GoToPage(page);
  return hasRoom;
}

MutableByteSpan KRN_LogicalPage::CopyPage() {
  const ByteSpan page = View();
  mCopy.assign(page.begin(), page.end());
  return mCopy;
}

}  // namespace korrindel
