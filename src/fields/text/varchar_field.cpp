/*
 * Stores the values of a string field as items of a KRN_VarCharFile, one per record number.
 * ReadValue and WriteValue go through the inherited value buffer, whereas ReadValues and
 * FindInTexts work on the store's bytes directly and so apply the terminator, length and null
 * rules themselves. The upkeep methods do nothing to the store when there is none or the field is
 * locked. Deleting a record empties its item, and ReclaimUnheld clears what an unfinished deletion
 * left.
 */
#include "fields/text/varchar_field.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "fields/column_reader.h"
#include "fields/varchar/varchar_file.h"
#include "index/table/table.h"
#include "kernel/base/error.h"
#include "kernel/database/bit_set_file.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/mac_roman.h"
#include "kernel/volume/data_file.h"

namespace korrindel {
namespace {

// Runs while the constructor's arguments are evaluated, so a length that is too large raises
// before BF_STRING is built.
uint16_t CheckedLength(uint16_t length) {
  if (length > KRN_VarCharFile::kMaxValueLength) {
    throw xKRN_FieldError(KRN_Error::InvalidFieldLength);
  }
  return length;
}

}  // namespace

BF_VarChar::BF_VarChar(std::string_view name, KRN_FieldType type, uint16_t maxLength,
                       KRN_FieldFlags flags)
    : BF_STRING(name, type, CheckedLength(maxLength), flags) {}

// Passes on the name and length but no flags. A derived class needs its own override to get a
// field of its own class.
std::unique_ptr<BF_STRING> BF_VarChar::MakeResized(uint16_t length) const {
  return std::make_unique<BF_VarChar>(GetName(), length);
}

// The cast relies on MakeValueFiles, which puts a KRN_VarCharFile into valueFile.
KRN_VarCharFile* BF_VarChar::GetStore() const {
  return static_cast<KRN_VarCharFile*>(GetDescription().valueFile.get());
}

// ---- Records

void BF_VarChar::ReadValue(RecID record) {
  KRN_VarCharFile& store = *GetStore();
  // The borrowed bytes are copied into the field's value first, since the conversion below works
  // in place. PutBytes keeps zeros, so the text ends at its terminator only after SplitOffTail.
  PutBytes(store.BorrowValue(record));
  if (store.IsForeign()) KRN_ConvertMacToWin(GetUsedBytes());
  SplitOffTail();
}

void BF_VarChar::ReadValues(std::span<const RecID> records, KRN_ValueBatch& batch) {
  KRN_VarCharFile& store = *GetStore();
  // The loop below hands out bytes as stored, up to a zero. That suits neither Mac Roman nor a
  // type whose zeros are data, so those are read value by value.
  if (store.IsForeign() || GetType() != KRN_FieldType::VarChar) {
    BF_STRING::ReadValues(records, batch);
    return;
  }
  const uint32_t maxLength = GetMaxLength();
  KRN_BitSetFile* nullMap = GetDescription().nullMap.get();
  for (size_t i = 0; i < records.size(); ++i) {
    const bool null = nullMap && nullMap->TestBit(records[i]);
    const std::string_view item = null ? "" : AsText(store.BorrowValue(records[i]));
    // With a longest length of 5, the item "abc", zero, "xyz" is cut to "abc", zero, "x" and then
    // to "abc". A null appends an empty entry, which keeps entry i that of records[i].
    batch.Append(AsBytes(UpToTerminator(item.substr(0, maxLength))));
    if (null) batch.SetNull(i);
  }
}

std::unique_ptr<KRN_BitSet> BF_VarChar::FindInTexts(
    uint32_t length, const std::function<size_t(ByteSpan bytes, size_t from)>& find) {
  KRN_VarCharFile* store = GetStore();
  // A null pointer means that the items cannot be searched as stored; an empty set means that
  // nothing matched.
  if (!store || store->IsForeign() || GetType() != KRN_FieldType::VarChar || IsEncrypted()) {
    return nullptr;
  }
  // A text is its item up to the terminator and the longest length, as ReadValues gives it.
  const uint32_t maxLength = GetMaxLength();
  const std::unique_ptr<KRN_BitSet> records = GetTable()->GetAllRecords();
  KRN_BitSetFile* nullMap = GetDescription().nullMap.get();
  std::vector<RecID> hits;
  store->FindInItems(length, find, [&](RecID record, ByteSpan item, size_t place) {
    const size_t end = place + length;
    // Drops a hit that passes the longest length or has a zero before its end. In "red", zero,
    // "tail", the word "tail" starts at 4 and is refused for the zero at 3. A later hit in the
    // same item would end further on and fail too.
    if (end > maxLength || std::find(item.begin(), item.begin() + end, 0) != item.begin() + end) {
      return;
    }
    // A deleted record can still have an item, so the hit counts only if the record exists.
    if (records->Contains(record)) hits.push_back(record);
  });
  std::unique_ptr<KRN_BitSet> found = GetTable()->MakeEmptySet();
  for (const RecID record : hits) {
    if (!nullMap || !nullMap->TestBit(record)) found->SetBit(record);
  }
  return found;
}

void BF_VarChar::WriteValue(RecID record) {
  KRN_VarCharFile& store = *GetStore();
  // The tail goes along with the text, so a raw value with zeros in it is stored whole.
  const ByteSpan value = GetUsedBytes();
  store.WriteValue(record, store.IsForeign() ? ToMacRoman(value) : value);
}

void BF_VarChar::ReleaseRecordValue(RecID record) {
  RequireKey();
  if (GetStore()) GetStore()->WriteValue(record, {});
  BF_STRING::ReleaseRecordValue(record);
}

// ---- Files

void BF_VarChar::MakeValueFiles(KRN_FileID valueID, KRN_FileID secondID) {
  KRN_FieldDescription& column = GetDescription();
  auto store = std::make_unique<KRN_VarCharFile>(GetVolume(), valueID, GetMaxLength());
  column.secondFile = std::make_unique<KRN_EmbededFile>(GetVolume(), secondID);
  // The description owns the reference file, so it has to exist before the store is given it.
  store->SetReferenceFile(*column.secondFile);
  // Asks the table anew at each call, so the count follows the table as it grows or shrinks.
  store->SetItemCountSource([table = GetTable()] { return table->GetHighestRecord(); });
  column.valueFile = std::move(store);
}

void BF_VarChar::ResizeValueFilesNow(uint32_t recordCount) {
  AssertNothingWaitsPast(recordCount);
  GetStore()->SetRecordCount(recordCount);
}

// The pages that go are cut off later by the store itself.
void BF_VarChar::CutValueFilesLater(uint32_t recordCount) {
  GetStore()->SetRecordCount(recordCount);
}

// Items of records beyond the table's go, and so does the page of an empty table that holds none,
// and the items of deleted records, which a deletion that failed half way leaves. A store that is
// shorter than the table stays so.
void BF_VarChar::ReclaimUnheld(RecID highest) {
  KRN_VarCharFile* store = GetStore();
  if (!store || IsLocked()) return;
  const KRN_FileCloser open(*store);
  if (!store->GetVolume().IsWritable()) return;
  const bool holdsPages = store->GetLogicalPageCount() != 0;
  const RecID last = store->GetLastRecord();
  // With items up to 120 and a highest record of 100, the store is cut to 100. With items up to 80
  // nothing is resized, and the loop below stops at 80.
  if (last > highest || (highest == kNoRecord && holdsPages)) ResizeFilesNow(highest);

  const std::unique_ptr<KRN_BitSet> records = GetTable()->GetAllRecords();
  for (RecID record = 1; record <= std::min(last, highest); ++record) {
    // Items that are already empty are not written again.
    if (!records->Contains(record) && !store->BorrowValue(record).empty()) {
      store->WriteValue(record, {});
    }
  }
}

void BF_VarChar::RecoverFiles() {
  KRN_VarCharFile* store = GetStore();
  if (!store || IsLocked()) return;
  const KRN_FileCloser open(*store);
  store->Recover();
}

void BF_VarChar::DefragmentIndex() {
  BF_STRING::DefragmentIndex();
  // The base class has done its part by now in any case; a locked field just keeps its pages as
  // they are.
  if (GetStore() && !IsLocked()) GetStore()->Defragment();
}

void BF_VarChar::ConvertOldPages() {
  if (!GetStore() || IsLocked()) return;
  const KRN_FileCloser open(*GetStore());
  if (GetStore()->IsOpen()) GetStore()->ConvertOldPages();
}

// ---- Diagnosis

bool BF_VarChar::DiagnoseEmptyTable(std::string& details) {
  const uint32_t pages = GetStore() ? GetStore()->GetLogicalPageCount() : 0;
  if (pages == 0) return true;
  details +=
      "(!) Table is empty but VarChar file has " + std::to_string(pages) + "logical pages.\n";
  return false;
}

// A record beyond the store's last item has no value to read or to replace.
bool BF_VarChar::DiagnoseRecordCount(std::string& details) {
  KRN_VarCharFile* store = GetStore();
  if (!store) return true;
  const auto exists = [this](RecID record) { return GetTable()->RecordExists(record); };
  // The record count is compared only if the store itself had nothing to report.
  if (!store->Diagnose(details, true, exists)) return false;

  const KRN_FileCloser open(*store);
  const RecID items = store->GetLastRecord();
  // Takes the last record that exists, so deleted records at the end of the table need no item.
  const RecID last = GetTable()->GetAllRecords()->FindLast();
  if (last <= items) return true;
  details += "(!) VarChar file has items of " + std::to_string(items) + " records, but record " +
             std::to_string(last) + " exists.\n";
  return false;
}

}  // namespace korrindel
