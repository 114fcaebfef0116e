// Every block of a sound BLOB store is in exactly one chain, or in the list of deleted blocks. The
// same walk finds what a failure of the disk left in neither, to be freed.

#include "fields/blob/blob_field.h"
#include "fields/blob/blob_file.h"
#include "index/table/table.h"
#include "kernel/sets/bit_set.h"
#include "kernel/volume/data_file.h"

namespace korrindel {

bool BF_BLOB::DiagnoseOpen(std::string& details) const {
  try {
    const KRN_FileCloser open(*GetStore());
    return true;
  } catch (const xKRN_Exception& error) {
    details += "(!) BLOB file does not open: its header is damaged (error " +
               std::to_string(static_cast<int32_t>(error.GetCode())) + ").\n";
    return false;
  }
}

bool BF_BLOB::DiagnoseEmptyTable(std::string& details) {
  if (!GetStore()) return true;
  bool sound = BF_ULONG::DiagnoseRecordCount(details);
  if (!DiagnoseOpen(details)) return false;
  // The store is not expected to be empty while a value waits for its record.
  if (!GetUnclaimedChains().empty()) return DiagnoseRecordCount(details) && sound;

  const KRN_FileCloser open(*GetStore());
  if (!GetStore()->IsEmpty()) {
    details += "(!) Table is empty but BLOB file is not.\n";
    sound = false;
  }
  if (GetStore()->GetFirstDeletedBlock() != 0) {
    details += "(!) Table is empty but DeleteBlock is not ZERO.\n";
    sound = false;
  }
  return sound;
}

bool BF_BLOB::DiagnoseRecordCount(std::string& details) {
  if (!GetStore()) return true;
  if (!DiagnoseOpen(details)) return false;
  KRN_BLOBFile& store = *GetStore();
  const KRN_FileCloser open(store);
  KRN_BitSet visited(store.GetTotalBlockCount());

  bool sound = store.DiagnoseLength(details);
  GetTable()->GetAllRecords()->ForEach(
      [&](RecID record) { sound &= DiagnoseRecord(details, record, visited); });
  for (const uint32_t chain : GetUnclaimedChains()) {
    sound &= store.DiagnoseChain(details, true, chain, visited);
  }
  if (std::string faults; !store.DiagnoseDeletedList(faults, true, visited)) {
    details += "(!) Problem in the chain of deleted blocks:\n" + faults;
    sound = false;
  }
  return DiagnoseOrphans(details, visited) && sound;
}

// Chains that no record names are freed only when every chain is sound: a block that a damaged
// chain no longer reaches may still be the rest of a value. The deleted list is made anew
// of all other blocks, since a failed write may have stored the list's head and its blocks apart.
void BF_BLOB::ReclaimUnheld(RecID highest) {
  KRN_BLOBFile* store = GetStore();
  if (!store || IsLocked()) return;
  const KRN_FileCloser open(*store);
  const KRN_DataFile& volume = store->GetVolume();
  if (!volume.IsWritable()) return;
  KRN_BitSet held(store->GetTotalBlockCount());
  std::string unused;
  bool sound = true;
  GetTable()->GetAllRecords()->ForEach([&](RecID record) {
    if (!HasSlot(record)) {
      sound = false;
    } else if (const uint32_t chain = ReadSlot(record); chain != 0 && sound) {
      sound = store->DiagnoseChain(unused, false, chain, held);
    }
  });
  if (!sound) return;
  store->FreeBlocksOutside(held);
  if (GetDescription().valueFile->GetLength() > uint64_t{GetValueSize()} * highest) {
    ResizeFilesNow(highest);
  }
}

bool BF_BLOB::DiagnoseRecord(std::string& details, RecID record, KRN_BitSet& visited) const {
  const auto fail = [&](const std::string& finding) {
    details += "............Record " + std::to_string(record) + finding;
    return false;
  };
  if (!HasSlot(record)) return fail(" is after EOF.\n");

  const uint32_t chain = ReadSlot(record);
  std::string faults;
  if (chain == 0 || GetStore()->DiagnoseChain(faults, true, chain, visited)) return true;
  return fail(" has the following problems.\n" + faults);
}

bool BF_BLOB::DiagnoseOrphans(std::string& details, const KRN_BitSet& visited) {
  const uint32_t orphans = visited.GetBitCount() - visited.CountBits();
  if (orphans == 0) return true;
  details += "(!) Minor problem: exists " + std::to_string(orphans) +
             " orphan segments.(indicate mistake in algorithm.)\n";
  return false;
}

}  // namespace korrindel
