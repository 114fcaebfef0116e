// A VarChar file holds the values of one VarChar or VarBinary field, one item for each record. It
// is a page file with the data start 1024 and this header:
//
//   0   u16   the number of inventory pages
//   2   u16   0
//   4   u32   the page size
//
// In logical order, its pages (item_page.h) hold consecutive runs of records, from record 1 on.
// Where each run starts is kept outside the pages, in the field's reference file: a u32 for each
// physical page, 0 for those of the inventory. That file is never encrypted, and may be longer than
// needed. It is kept in memory as well, so that finding a record's page reads nothing.

#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "fields/varchar/varchar_page.h"
#include "kernel/base/error.h"
#include "kernel/base/types.h"
#include "kernel/page/page_file.h"
#include "kernel/page/word_table.h"

namespace korrindel {

// The operations on values require the file to be open. Damage, and a record that has no item, give
// CorruptedVarChar or InvPageVarChar.
class KRN_VarCharFile final : public KRN_PageFile {
 public:
  // The offsets inside a page are 16 bits wide, and two of the longest values must fit.
  static constexpr uint32_t kMaxValueLength = 32764;

  // The page size of a new file; InvalidFieldLength above kMaxValueLength.
  static uint32_t GetPageSizeFor(uint32_t maxLength);

  // `maxLength` chooses the page size, unless the file exists.
  KRN_VarCharFile(KRN_DataFile& volume, KRN_FileID id, uint32_t maxLength);
  ~KRN_VarCharFile() override;
  KRN_VarCharFile(const KRN_VarCharFile&) = delete;
  KRN_VarCharFile& operator=(const KRN_VarCharFile&) = delete;

  // Borrows the reference file, which its owner creates, flushes and deletes with this one.
  void SetReferenceFile(KRN_EmbededFile& file);
  // Tells how many items the owner counts, for the rebuild below.
  void SetItemCountSource(std::function<uint32_t()> count) { mItemCount = std::move(count); }

  // For the recovery at open of a volume that was not closed, or met a failure: cuts the pages
  // that no entry names, and rebuilds the reference entries from the pages where the entries are
  // out of step with the inventory, and the pages are sound and hold as many items as the owner
  // counts: the reference file and the pages are written back apart, and a page that moved changes
  // its entry and that of the page it left. Entries in step are kept, whatever the pages count: a
  // page rewritten in place can reach the disk torn, its new items under its old count, and a
  // split of which only one half reached the disk leaves sound pages that hold too few items or
  // some twice. Entries made from those would give every later record the item of another; kept,
  // they give the records that a page lacks a code. Before the volume may be written, it rebuilds
  // the entries in memory alone, and the next call stores them.
  void Recover();

  // Lends a record's value until the next call on any file. Reading in record order costs a few
  // comparisons a value.
  ByteSpan BorrowValue(RecID record) { return mPage.LocateItem(record); }
  // Searches the items of all records at once, a page at a time; see KRN_VarCharPage::FindInItems.
  void FindInItems(uint32_t length, const std::function<size_t(ByteSpan bytes, size_t from)>& find,
                   const std::function<void(RecID record, ByteSpan item, size_t place)>& found) {
    mPage.FindInItems(length, find, found);
  }
  // Copies as much of it as fits, and returns that count.
  uint32_t ReadValue(RecID record, MutableByteSpan buffer);

  // Replaces a record's value, or appends that of the record after the last. The first write to an
  // empty file lands on record 1, whatever record it names. `value` must not be borrowed.
  void WriteValue(RecID record, ByteSpan value) { mPage.WriteItem(record, value); }

  // Adds empty items or cuts items off, so that there are exactly so many.
  void SetRecordCount(uint32_t count) { mPage.SetRecordCount(count); }
  // The record of the last item; none in a file without items.
  RecID GetLastRecord() { return mPage.GetLastRecord(); }

  // The reference entry of a physical page; EndOfFile when there is none.
  RecID ReadPageFirstRecord(uint32_t physical) {
    return PageFirstRecordIn(GetPageFirstRecords(), physical);
  }
  // The reference entries of all physical pages, page 1's first, for a search that reads many of
  // them: PageFirstRecordIn(entries, physical) is then ReadPageFirstRecord(physical). Valid until a
  // page is added, moved or removed.
  std::span<const RecID> GetPageFirstRecords() { return GetReferences().GetWords(); }
  static RecID PageFirstRecordIn(std::span<const RecID> entries, uint32_t physical) {
    if (physical - 1 >= entries.size()) throw xKRN_Exception(KRN_Error::EndOfFile);
    return entries[physical - 1];
  }

  // Converts the pages that have the layout of format 393. Calling it again does no harm.
  void ConvertOldPages();

  // Checks the pages and the reference file, and with `verbose` appends what is wrong to `report`.
  // A record for which `recordExists` is false must have an empty item.
  bool Diagnose(std::string& report, bool verbose, const KRN_ItemPage::RecordTest& recordExists);

  KRN_VarCharPage& GetPage() override { return mPage; }
  void Reset() override;

 private:
  friend class KRN_VarCharPage;

  Geometry ReadHeader() override;
  void WriteHeader() override;
  void StorePending() override;
  void MovePage(uint32_t from, uint32_t to) override;
  void ReorderPages(uint32_t firstPage, std::span<const uint32_t> oldPages) override;
  void CutStorage(uint64_t length) override;

  void DeletePage(uint32_t logical);
  void RebuildReferences();
  // Whether each page that the inventory names has an entry that follows the entry of the page
  // before it, as the reads require.
  bool AreReferencesInStep();

  KRN_EmbededFile& GetReferenceFile() const;
  KRN_WordTable& GetReferences();
  void StoreReferences();
  void WritePageFirstRecord(uint32_t physical, RecID record);

  KRN_VarCharPage mPage;
  KRN_EmbededFile* mReferenceFile = nullptr;
  std::function<uint32_t()> mItemCount;
  KRN_WordTable mReferences{0};
  bool mReferencesLoaded = false;
  bool mOldPagesConverted = false;
};

}  // namespace korrindel
