/*
 * Fills a copy of the page file in logical order, and then lets it take over the file's ID. Until
 * the swap, the original is only read, apart from storing what is pending, so a failure or a stop
 * just deletes the copy. During the swap, scope exits carry the remaining steps through even when
 * one fails.
 */
#include "kernel/page/page_optimiser.h"

#include "kernel/base/scope_exit.h"
#include "kernel/page/page_file.h"
#include "kernel/page/physical_page.h"
#include "kernel/page/word_table.h"
#include "kernel/volume/data_file.h"

namespace korrindel {

void KRN_PageOptimiser::Run() {
  const KRN_TaskStateGuard running(*this);
  KRN_FileCloser open(mFile);
  const std::vector<uint32_t> pages = ListPages();

  KRN_EmbededFile copy(mFile.GetVolume(), mFile.GetID().WithKind(KRN_FileKind::Copy));
  copy.Delete();  // a leftover
  {
    KRN_ScopeExit discard([&] { copy.Delete(); });
    copy.Create();
    copy.SetEncryption(mFile.GetEncryption(), mFile.GetDecryption());
    Fill(copy, pages);
    if (!IsRunning()) return;
    discard.Disarm();
  }
  SwapIn(copy, pages);
  open.Close();

  if (KRN_VolumeOwner* database = mFile.GetVolume().GetOwner()) database->Flush();
}

// The physical pages in logical order.
std::vector<uint32_t> KRN_PageOptimiser::ListPages() const {
  std::vector<uint32_t> pages(mFile.GetLogicalPageCount());
  for (uint32_t i = 0; i < pages.size(); ++i)
    pages[i] = mFile.GetInventory().GetPhysicalPage(i + 1);
  return pages;
}

void KRN_PageOptimiser::Fill(KRN_EmbededFile& copy, std::span<const uint32_t> pages) {
  mFile.StorePending();
  // The reads below bypass the page object, so its bytes must be back in stored form first.
  mFile.GetPage().Release();
  const KRN_ReadAheadGuard readAhead(mFile);
  const KRN_FileCloser open(copy);

  std::vector<uint8_t> bytes(mFile.GetDataStart());
  mFile.ReadFrom(0, bytes);
  copy.WriteTo(0, bytes);

  const uint32_t firstPage = mFile.GetInventoryPageCount() + 1;
  KRN_WordTable inventory(mFile.GetDataStart());
  for (uint32_t i = 0; i < pages.size(); ++i) {
    const uint32_t flags = mFile.GetInventory().GetEntry(i + 1) & KRN_InventoryPage::kGroupFlags;
    // The flags stay with the logical page, and only the physical number changes. With one
    // inventory page and the data pages in the order 4, 2, 3, the new entries name 2, 3, 4.
    inventory.Set(i, flags | (firstPage + i));
  }
  inventory.Store(copy);
  copy.SetLength(mFile.GetPageOffset(firstPage));

  bytes.resize(mFile.GetPageSize());
  for (uint32_t i = 0; i < pages.size(); ++i) {
    mFile.ReadFrom(mFile.GetPageOffset(pages[i]), bytes);
    copy.WriteTo(mFile.GetPageOffset(firstPage + i), bytes);
  }
  copy.Flush();
}

void KRN_PageOptimiser::SwapIn(KRN_EmbededFile& copy, std::span<const uint32_t> pages) {
  const uint32_t firstPage = mFile.GetInventoryPageCount() + 1;
  // Scope exits run in reverse order of declaration. So after an exception, too, the rename comes
  // first, then the reordering, then the reopening.
  KRN_ScopeExit reopen([this, depth = mFile.GetOpenCount()] {
    while (mFile.GetOpenCount() < depth && mFile.Exists()) mFile.Open();
  });

  // A volume changes its tables in memory before it stores them. So a step that fails has usually
  // been taken, and the later ones must follow it, or the file would be lost.
  KRN_ScopeExit reorder([&] {
    if (copy.GetID() == mFile.GetID()) mFile.ReorderPages(firstPage, pages);
  });
  KRN_ScopeExit rename([&] {
    // The deletion had no effect, so the original stays and the copy is dropped.
    if (mFile.Exists()) return copy.Delete();
    copy.ChangeID(mFile.GetID());
  });
  mFile.KRN_EmbededFile::Delete();
  rename.RunNow();
  reorder.RunNow();
  reopen.RunNow();
}

}  // namespace korrindel
