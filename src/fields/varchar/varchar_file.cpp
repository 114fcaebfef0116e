/*
 * Stores one field's values in pages and keeps beside them a table of the first record of each
 * physical page, which leads from a record to its page. Reads and writes of values go through
 * mPage, which comes back here for the inventory and the table. The table is loaded from the
 * reference file at its first use, so SetReferenceFile must come before that; it changes in memory
 * and returns to disk through StoreReferences. Recovery, conversion and diagnosis drop the current
 * page and walk the pages in logical order through a buffer of their own.
 */
#include "fields/varchar/varchar_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/base/error.h"
#include "kernel/volume/data_file.h"

namespace korrindel {
namespace {

constexpr uint32_t kDataStart = 1024;
constexpr uint64_t kInventoryCountOffset = 0;
constexpr uint64_t kPageSizeOffset = 4;

}  // namespace

// The longest length allowed, 32764, needs 2 * 32764 + 8 = 65536 bytes before rounding, which is
// exactly KRN_ItemPage::kMaxSize. A larger one would need offsets wider than 16 bits.
uint32_t KRN_VarCharFile::GetPageSizeFor(uint32_t maxLength) {
  if (maxLength > kMaxValueLength) throw xKRN_FieldError(KRN_Error::InvalidFieldLength);
  // Two values, their three offsets and the count.
  return static_cast<uint32_t>(RoundUp(2 * size_t{maxLength} + 4 * sizeof(uint16_t), kChunkSize));
}

KRN_VarCharFile::KRN_VarCharFile(KRN_DataFile& volume, KRN_FileID id, uint32_t maxLength)
    : KRN_PageFile(volume, id, Kind::VarChar, kDataStart, GetPageSizeFor(maxLength)), mPage(*this) {
  SetWriteOrder(KRN_WriteOrder::Stores);
}

KRN_VarCharFile::~KRN_VarCharFile() { mPage.Unload(); }

KRN_PageFile::Geometry KRN_VarCharFile::ReadHeader() {
  const auto pageSize = ReadNumber<uint32_t>(kPageSizeOffset);
  // The stored size is checked before it becomes the geometry, because the u16 offsets of an item
  // page cannot address a larger one.
  if (pageSize > KRN_ItemPage::kMaxSize) ThrowCorrupted();
  return {ReadNumber<uint16_t>(kInventoryCountOffset), pageSize};
}

void KRN_VarCharFile::WriteHeader() {
  WriteNumber<uint16_t>(kInventoryCountOffset, GetInventoryPageCount());
  WriteNumber<uint32_t>(kPageSizeOffset, GetPageSize());
}

void KRN_VarCharFile::Recover() {
  if (GetVolume().IsWritable()) CutUnnamedPages();
  // The pages of an older format are converted first, and the entries of those are left to it.
  if (!IsLoaded() || !mReferenceFile) return;
  if (GetVolume().GetHeader().formatVersion != kCurrentFormatVersion) return;
  try {
    RebuildReferences();
  } catch (const xKRN_Exception&) {
    // What cannot be rebuilt reads with a code, and the diagnosis reports it.
  }
}

void KRN_VarCharFile::StorePending() {
  KRN_PageFile::StorePending();
  StoreReferences();
}

// Entries changed but not yet stored are dropped here; the next GetReferences reads the file
// again.
void KRN_VarCharFile::Reset() {
  KRN_PageFile::Reset();
  mReferences.Resize(0);
  mReferencesLoaded = false;
}

// ---- Values.

uint32_t KRN_VarCharFile::ReadValue(RecID record, MutableByteSpan buffer) {
  // The borrowed bytes last only until the next call on a file, so they are copied at once. A
  // value longer than the buffer is cut without an error: 10 bytes read into a buffer of 4 return
  // 4, not the full length.
  const ByteSpan value = BorrowValue(record);
  const size_t count = std::min(value.size(), buffer.size());
  std::copy_n(value.begin(), count, buffer.begin());
  return static_cast<uint32_t>(count);
}

// ---- The reference file.

// The entries of new pages are written before the pages, so the file reaches the disk first.
void KRN_VarCharFile::SetReferenceFile(KRN_EmbededFile& file) {
  file.SetWriteOrder(KRN_WriteOrder::StoreMaps);
  mReferenceFile = &file;
  mReferencesLoaded = false;
}

KRN_EmbededFile& KRN_VarCharFile::GetReferenceFile() const {
  if (!mReferenceFile) throw xKRN_Exception(KRN_Error::AssertionNull);
  return *mReferenceFile;
}

KRN_WordTable& KRN_VarCharFile::GetReferences() {
  if (!mReferencesLoaded) {
    KRN_EmbededFile& file = GetReferenceFile();
    const KRN_FileCloser open(file);
    // The division drops an incomplete entry at the end: 10 bytes give 2 entries. The flag is set
    // only after the load, so a load that throws is tried again by the next call.
    mReferences.Load(file, file.GetLength() / sizeof(RecID));
    mReferencesLoaded = true;
  }
  return mReferences;
}

void KRN_VarCharFile::StoreReferences() {
  // With nothing to store, this returns before GetReferenceFile, which throws when no reference
  // file is set.
  if (!mReferences.HasChanges()) return;
  const KRN_FileCloser open(GetReferenceFile());
  mReferences.Store(GetReferenceFile());
}

void KRN_VarCharFile::WritePageFirstRecord(uint32_t physical, RecID record) {
  // Physical pages count from 1 and entries from 0. InsertPage calls this before it appends the
  // page, so a failure in between leaves a surplus entry, not a page without one.
  GetReferences().Set(physical - 1, record);
  StoreReferences();
}

void KRN_VarCharFile::MovePage(uint32_t from, uint32_t to) {
  // This read also loads the table, which the next two lines use directly. The old entry is
  // cleared last, so `from` and `to` must differ, or the page would lose its entry.
  const RecID first = ReadPageFirstRecord(from);
  mReferences.Set(to - 1, first);
  mReferences.Set(from - 1, kNoRecord);
}

void KRN_VarCharFile::ReorderPages(uint32_t firstPage, std::span<const uint32_t> oldPages) {
  // All entries are read before one is written, since the old and new places may overlap. With
  // firstPage 5 and oldPages {6, 5}, writing page 5 first would destroy the entry that page 6 is
  // to receive.
  std::vector<RecID> records;
  for (const uint32_t page : oldPages) records.push_back(ReadPageFirstRecord(page));
  const auto entries = GetReferences().Edit(firstPage - 1, firstPage - 1 + records.size());
  std::copy(records.begin(), records.end(), entries.begin());
  StoreReferences();
}

void KRN_VarCharFile::DeletePage(uint32_t logical) {
  RemovePage(logical);
  KRN_WordTable& references = GetReferences();
  if (references.GetCount() > GetPageCount()) references.Resize(references.GetCount() - 1);
}

// The reference file is written before the pages, and so is cut after them: until then it names
// pages that the stored inventory may still have.
void KRN_VarCharFile::CutStorage(uint64_t length) {
  KRN_PageFile::CutStorage(length);
  KRN_EmbededFile& file = GetReferenceFile();
  const KRN_FileCloser open(file);
  const uint64_t end = uint64_t{GetReferences().GetCount()} * sizeof(RecID);
  if (file.GetLength() > end) file.SetLength(end);
}

// ---- Passes over all pages. They work on copies, since the pages may be unsound.

// Each page's entry is the record after those of the pages before it, in logical order.
void KRN_VarCharFile::RebuildReferences() {
  // The current page remembers its first record from the table, which may change below.
  mPage.Unload();
  if (AreReferencesInStep()) return;
  // Pages that the inventory does not name, and the inventory's own, keep kNoRecord. The results
  // gather here, so each early return below leaves the table as it was.
  std::vector<RecID> firsts(GetPageCount(), kNoRecord);
  std::vector<uint8_t> bytes(GetPageSize());
  const KRN_ItemPage items(bytes, GetByteOrder());
  const auto anyRecord = [](RecID) { return true; };
  std::string unused;
  RecID expected = 1;
  for (uint32_t logical = 1; logical <= GetLogicalPageCount(); ++logical) {
    const uint32_t physical = GetInventory().GetPhysicalPage(logical);
    if (physical <= GetInventoryPageCount() || physical > GetPageCount()) return;
    ReadFrom(GetPageOffset(physical), bytes);
    if (!items.CheckPage(unused, expected, anyRecord)) return;
    firsts[physical - 1] = expected;
    // Pages of 3 and 5 items get the entries 1 and 4 and leave `expected` at 9, so the owner must
    // count 8 items. Without a count source that comparison is skipped.
    expected += items.GetStoredCount();
  }
  if (mItemCount && expected - 1 != mItemCount()) return;

  KRN_WordTable& references = GetReferences();
  for (uint32_t physical = 1; physical <= GetPageCount(); ++physical) {
    if (physical > references.GetCount() || references[physical - 1] != firsts[physical - 1]) {
      references.Set(physical - 1, firsts[physical - 1]);
    }
  }
  if (GetVolume().IsWritable()) StoreReferences();
}

bool KRN_VarCharFile::AreReferencesInStep() {
  const KRN_WordTable& references = GetReferences();
  RecID previous = kNoRecord;
  for (uint32_t logical = 1; logical <= GetLogicalPageCount(); ++logical) {
    const uint32_t physical = GetInventory().GetPhysicalPage(logical);
    if (physical <= GetInventoryPageCount() || physical > references.GetCount()) return false;
    const RecID first = references[physical - 1];
    // For pages of 1024 bytes, which hold at most (1024 - 4) / 2 = 510 items, an entry of 1 may be
    // followed by 2 up to 511. The items that the pages really hold are not looked at.
    const bool follows =
        logical == 1 ? first == 1 : KRN_ItemPage::CanFollow(previous, first, GetPageSize());
    if (!follows) return false;
    previous = first;
  }
  return true;
}

void KRN_VarCharFile::ConvertOldPages() {
  if (mOldPagesConverted) return;
  KRN_FileCloser open(*this);
  mPage.Unload();

  std::vector<uint8_t> bytes(GetPageSize());
  for (uint32_t logical = 1; logical <= GetLogicalPageCount(); ++logical) {
    const uint64_t offset = GetPageOffset(GetInventory().GetPhysicalPage(logical));
    ReadFrom(offset, bytes);
    if (KRN_ItemPage(bytes, GetByteOrder()).ConvertOldLayout()) WriteTo(offset, bytes);
  }
  Flush();
  // Set only after the flush, so a pass that fails is repeated in full; pages already converted
  // are then recognised and left alone.
  mOldPagesConverted = true;
  open.Close();
}

bool KRN_VarCharFile::Diagnose(std::string& report, bool verbose,
                               const KRN_ItemPage::RecordTest& recordExists) {
  using std::to_string;
  const KRN_FileCloser open(*this);
  mPage.Unload();
  // Pending entries must reach the file first, since the table is read anew from it below.
  StoreReferences();
  mReferencesLoaded = false;  // it is the file that is checked
  const KRN_WordTable& references = GetReferences();

  std::string findings;
  std::vector<uint8_t> bytes(GetPageSize());
  const KRN_ItemPage items(bytes, GetByteOrder());
  bool referencesSound = true;
  RecID expected = 1;
  for (uint32_t logical = 1; logical <= GetLogicalPageCount(); ++logical) {
    std::string details;
    bool pageSound = false;
    try {
      const uint32_t physical = GetInventory().GetPhysicalPage(logical);
      // A page beyond the end of the table counts as having no entry, and so is reported instead
      // of being read out of range.
      const RecID first = physical <= references.GetCount() ? references[physical - 1] : kNoRecord;
      if (first != expected) {
        referencesSound = false;
        details = "(!) FirstRecID is not correct Must be " + to_string(expected) + " but it is " +
                  to_string(first) + "\n";
      }
      ReadFrom(GetPageOffset(physical), bytes);
      pageSound = items.CheckPage(details, first, recordExists);
      // Takes the count unchecked, because GetItemCount would throw on a damaged one and end the
      // whole pass.
      expected += items.GetStoredCount();
    } catch (const xKRN_InvPageVarChar& error) {
      details.append("(!) ").append(error.ErrorString()).append("\n");
    }
    if (!pageSound) findings += "...........Page " + to_string(logical) + "\n" + details;
  }
  if (!referencesSound) findings += "(!) RefFile is not correct. Must be rebuilt.\n";

  if (verbose) report += findings;
  // The result is the same with or without `verbose`, which only decides whether the findings are
  // passed on.
  return findings.empty();
}

}  // namespace korrindel
