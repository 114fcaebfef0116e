/*
 * Moves a window over the pages of a file, one current page at a time. LoadPage only notes the
 * number; MakeReady later pins the block, converts a foreign byte order and lets OnLoad look at
 * the page. Leave undoes the conversion before the window moves, the block is given up or the
 * cache writes it back.
 */
#include "kernel/page/physical_page.h"

#include <algorithm>
#include <utility>

#include "kernel/base/prefetch.h"
#include "kernel/cache/cache.h"
#include "kernel/page/page_file.h"

namespace korrindel {

KRN_PhysicalPage::~KRN_PhysicalPage() {
  if (mBlock) mBlock->Unlock();
}

bool KRN_PhysicalPage::LoadPage(uint32_t page) {
  if (page == mCurrentPage) return false;
  // Finds the old page's bytes through mCurrentPage, so it must run before the number changes.
  Leave();
  mCurrentPage = page;
  mChecked = false;
  return true;
}

void KRN_PhysicalPage::Unload() {
  Release();
  mCurrentPage = 0;
  mChecked = false;
}

uint32_t KRN_PhysicalPage::AppendPage() {
  Leave();
  // The page count grows only after this, so a failure here leaves it as it was.
  Pin(mFile.GetPageOffset(mFile.GetPageCount() + 1), /*appending=*/true);
  mCurrentPage = ++mFile.mPageCount;

  // Zeros read the same in both byte orders.
  const MutableByteSpan page = GetPinnedBytes();
  std::fill(page.begin(), page.end(), 0);
  mSwapped = mFile.IsForeign();
  mChecked = true;
  SetModified();
  return mCurrentPage;
}

void KRN_PhysicalPage::SetModified() {
  GetData();
  KRN_Cache::MarkBlockDirty(*mBlock, mFile.GetPageOffset(mCurrentPage), mFile.GetPageSize());
  mModified = true;
}

bool KRN_PhysicalPage::IsKnownSound() {
  GetData();
  // What was noted about a page counts only while its block still carries the same stamp.
  return mCurrentPage < mSoundStamps.size() && mSoundStamps[mCurrentPage] == mBlock->GetStamp();
}

void KRN_PhysicalPage::NoteSound() {
  GetData();
  if (mCurrentPage >= mSoundStamps.size()) mSoundStamps.resize(size_t{mCurrentPage} + 1);
  mSoundStamps[mCurrentPage] = mBlock->GetStamp();
}

void KRN_PhysicalPage::Prefetch(uint32_t page) const {
  const uint64_t offset = mFile.GetPageOffset(page);
  if (!mBlock || !mBlock->Holds(offset, mFile.GetPageSize())) return;
  KRN_Prefetch(ByteSpan(mBlock->At(offset), mFile.GetPageSize()));
}

void KRN_PhysicalPage::Release() {
  Leave();
  if (mBlock) std::exchange(mBlock, nullptr)->Unlock();
}

void KRN_PhysicalPage::BinarySearch(uint32_t low, uint32_t high) {
  while (low < high) {
    // Lies above low and not above high, so each pass shrinks the range. The first low is never
    // compared: it is the answer when the key lies before all the other pages. With pages 1 to 4
    // and a key on page 2, this looks at 3 and then at 2.
    const uint32_t middle = low + (high - low) / 2 + 1;
    GoToPage(middle);
    const int order = CompareKey();
    if (order == 0) return;
    if (order < 0) {
      high = middle - 1;
    } else {
      low = middle;
    }
  }
  GoToPage(high);
}

void KRN_PhysicalPage::OnBlockEvent(KRN_BlockEvent event, KRN_Block& /*block*/) {
  switch (event) {
    case KRN_BlockEvent::Moved:
      if (mData) mData = GetPinnedBytes().data();
      break;
    case KRN_BlockEvent::Released:
      // The current page keeps its number, so the next access pins it again.
      Release();
      break;
    case KRN_BlockEvent::WritingBack:
      Leave();
      break;
  }
}

uint8_t* KRN_PhysicalPage::MakeReady() {
  if (mCurrentPage == 0 || mCurrentPage > mFile.GetPageCount()) mFile.ThrowCorrupted();
  Pin(mFile.GetPageOffset(mCurrentPage), /*appending=*/false);

  const MutableByteSpan page = GetPinnedBytes();
  if (mFile.IsForeign() && !mSwapped) {
    SwapAfterRead(page);
    mSwapped = true;
  }
  // Works on swapped bytes. If it throws, mChecked stays false and mData null, so the next access
  // checks again, and mSwapped prevents a second swap.
  if (!mChecked) OnLoad(page);
  mChecked = true;
  return mData = page.data();
}

// Makes mBlock hold the page at that offset. Neighbouring pages often share a block.
void KRN_PhysicalPage::Pin(uint64_t offset, bool appending) {
  if (mBlock && mBlock->Holds(offset, mFile.GetPageSize())) return;
  Release();
  mBlock = &mFile.GetCache().GetBlockRange(mFile, offset, mFile.GetPageSize(), appending);
  mBlock->Lock(*this);
}

// Ends the use of the current page's bytes, and leaves them in stored form.
void KRN_PhysicalPage::Leave() {
  if (std::exchange(mSwapped, false)) SwapBeforeWrite(GetPinnedBytes());
  mData = nullptr;
  mModified = false;
}

MutableByteSpan KRN_PhysicalPage::GetPinnedBytes() const {
  // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): a page is pinned only while a block is held
  return {mBlock->At(mFile.GetPageOffset(mCurrentPage)), mFile.GetPageSize()};
}

}  // namespace korrindel
