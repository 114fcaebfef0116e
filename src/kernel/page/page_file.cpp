/*
 * Keeps the counts, header and inventory of a page file in step with its pages. Open checks and
 * loads them once; later calls change them in memory, and StorePending writes them to the cache.
 * Adding an inventory page and removing any page both rest on RelocatePage, which copies a data
 * page and redirects its entry, so that the data pages stay without gaps behind the inventory.
 */
#include "kernel/page/page_file.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"
#include "kernel/cache/cache.h"
#include "kernel/page/page_optimiser.h"
#include "kernel/page/physical_page.h"
#include "kernel/volume/data_file.h"

namespace korrindel {

KRN_PageFile::KRN_PageFile(KRN_DataFile& volume, KRN_FileID id, Kind kind, uint32_t dataStart,
                           uint32_t pageSize)
    : KRN_EmbededFile(volume, id),
      mKind(kind),
      mDataStart(dataStart),
      mNewFilePageSize(pageSize),
      mPageSize(pageSize),
      mInventory(*this, dataStart) {}

// ---- Life cycle.

void KRN_PageFile::Create() {
  if (Exists()) return;
  KRN_EmbededFile::Create();
  KRN_ScopeExit undo([this] { KRN_EmbededFile::Delete(); });

  KRN_EmbededFile::Open();
  mInventoryPageCount = 1;
  // Covers the header area and the one inventory page: with a data start of 1024 and pages of
  // 4096, that is 5120 zero bytes.
  WriteTo(0, std::vector<uint8_t>(GetPageOffset(2)));
  WriteHeader();
  KRN_EmbededFile::Flush();
  KRN_EmbededFile::Close();
  Unload();
  undo.Disarm();
}

void KRN_PageFile::Open() {
  KRN_EmbededFile::Open();
  if (IsLoaded() || !IsOpen()) return;

  KRN_ScopeExit undo([this] {
    Unload();
    KRN_EmbededFile::Close();
  });
  Load();
  undo.Disarm();
}

void KRN_PageFile::Load() {
  const uint64_t length = GetLength();
  if (length < mDataStart) ThrowCorrupted();
  const auto [inventoryPages, pageSize] = ReadHeader();
  if (pageSize == 0 || pageSize % kChunkSize != 0) ThrowCorrupted();

  // The division ignores an incomplete page at the end. With a data start of 1024 and pages of
  // 4096, a length of 21604 gives 5 pages, and the last 100 bytes do not count.
  const uint64_t pages = (length - mDataStart) / pageSize;
  if (inventoryPages == 0 || inventoryPages > pages) ThrowCorrupted();
  mPageSize = pageSize;
  mInventoryPageCount = inventoryPages;
  mInventory.Load();
  const uint64_t named = mInventory.CountNamedPages(pages - inventoryPages);
  if (named > mInventory.GetCapacity()) ThrowCorrupted();
  mPageCount = static_cast<uint32_t>(inventoryPages + named);
}

void KRN_PageFile::CutUnnamedPages() {
  if (!IsLoaded()) return;
  const uint64_t named = GetPageOffset(mPageCount + 1);
  if (GetLength() >= named + mPageSize) SetLength(named);
}

void KRN_PageFile::Unload() {
  // The page goes first, because putting its bytes back in stored form needs the page size that is
  // reset below.
  GetPage().Unload();
  mInventory.Unload();
  mPageSize = mNewFilePageSize;
  mPageCount = 0;
  mInventoryPageCount = 0;
  mHeaderDirty = false;
}

void KRN_PageFile::Close() {
  KRN_ScopeExit close([this] { KRN_EmbededFile::Close(); });
  if (GetOpenCount() == 1) {
    GetPage().Release();
    StorePending();
  }
  close.RunNow();
}

void KRN_PageFile::Flush() {
  StorePending();
  KRN_EmbededFile::Flush();
}

void KRN_PageFile::StorePending() {
  if (!IsLoaded()) return;
  mInventory.Store();
  if (mHeaderDirty) WriteHeader();
  // Cleared only after the write, so that a header that could not be written is tried again next
  // time.
  mHeaderDirty = false;
}

void KRN_PageFile::SetEncryption(Cipher encryption, Cipher decryption) {
  StorePending();
  GetPage().Unload();
  KRN_EmbededFile::SetEncryption(std::move(encryption), std::move(decryption));
  if (!IsOpen()) Unload();
}

void KRN_PageFile::Reset() {
  Unload();
  DiscardCachedBlocks();
}

void KRN_PageFile::ResetState() {
  Reset();
  KRN_EmbededFile::ResetState();
}

void KRN_PageFile::ThrowCorrupted() const {
  if (mKind == Kind::Index) throw xKRN_SXCorrupted();
  throw xKRN_CorruptedVarChar();
}

// ---- Adding, moving and removing pages.

void KRN_PageFile::RemovePage(uint32_t logical) {
  const uint32_t hole = mInventory.GetPhysicalPage(logical);
  GetPage().Unload();
  if (hole != mPageCount) RelocatePage(mPageCount, hole);

  // The count drops even if the cut fails, so the entry must go in either case. With 5 pages and
  // physical page 3 removed, page 5 now lies in 3, and two entries name page 3 until this runs.
  KRN_ScopeExit removeEntry([&] { mInventory.RemoveEntry(logical); });
  RemoveLastPage();
  removeEntry.RunNow();
}

// Turns the first data page into an inventory page, which the inventory then fills.
void KRN_PageFile::AddPage() {
  // One more would wrap the 16-bit count to 0, which IsLoaded takes for a file that is not loaded.
  if (mInventoryPageCount == UINT16_MAX) throw xKRN_Exception(KRN_Error::AssertionFail);
  RelocatePage(mInventoryPageCount + 1, mPageCount + 1);
  ++mPageCount;
  ++mInventoryPageCount;
  MarkHeaderDirty();
}

void KRN_PageFile::RemoveLastInventoryPage() {
  // The slot of the last inventory page becomes the first data page. With 2 inventory pages among
  // 7, page 7 is copied to slot 2, and 6 pages remain.
  RelocatePage(mPageCount, mInventoryPageCount);
  --mInventoryPageCount;
  mInventory.mEntries.Resize(size_t{mInventoryPageCount} * mInventory.GetEntriesPerPage());
  MarkHeaderDirty();
  RemoveLastPage();
  StorePending();
}

// Copies a data page, whole or not at all. Its entry and the page object follow it in memory.
void KRN_PageFile::RelocatePage(uint32_t from, uint32_t to) {
  const uint32_t logical = mInventory.FindLogicalPage(from);
  if (logical == 0) mInventory.ThrowBadEntry();

  KRN_PhysicalPage& page = GetPage();
  // Brings the bytes back to stored form before they are read through the file.
  page.Release();
  std::vector<uint8_t> bytes(mPageSize);
  ReadFrom(GetPageOffset(from), bytes);
  const uint64_t target = GetPageOffset(to);
  KRN_Block& block = GetCache().GetBlockRange(*this, target, mPageSize, /*widen=*/false);
  std::copy(bytes.begin(), bytes.end(), block.At(target));
  KRN_Cache::MarkBlockDirty(block, target, mPageSize);

  if (page.mCurrentPage == from) page.mCurrentPage = to;
  mInventory.Repoint(logical, to);
  MovePage(from, to);
}

// The page is gone even when this fails.
void KRN_PageFile::RemoveLastPage() { CutLater(GetPageOffset(mPageCount--)); }

// The segment may stay in the volume, and deleted values should not.
void KRN_PageFile::CutStorage(uint64_t length) {
  if (GetStoredLength() <= length) return;
  WriteStored(length, std::vector<uint8_t>(GetStoredLength() - length));
  KRN_EmbededFile::CutStorage(length);
}

void KRN_PageFile::Defragment() {
  KRN_FileCloser open(*this);
  // The degree is rounded down, so one backward step in 200 counts as 0 and the file is left
  // alone.
  if (mInventory.IsFragmented() != 0) KRN_PageOptimiser(*this).Run();
  open.Close();
}

}  // namespace korrindel
