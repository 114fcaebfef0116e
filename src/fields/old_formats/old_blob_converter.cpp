#include "fields/old_formats/old_blob_converter.h"

#include "fields/blob/blob_field.h"
#include "fields/blob/blob_file.h"
#include "fields/blob/chain_access.h"
#include "index/table/table.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/database.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

// Of the old records, and of the blocks that take their place.
constexpr uint32_t kBlockSize = 10240;

uint64_t SlotOf(RecID record) { return uint64_t{record - 1} * sizeof(uint32_t); }

}  // namespace

KRN_OldBLOBConverter::KRN_OldBLOBConverter(BF_BLOB& field)
    : mField(field),
      mReferences(*field.GetDescription().valueFile),
      mStore(*field.GetStore()),
      mOldStore(mStore.GetVolume(), mStore.GetID().WithKind(KRN_FileKind::Data), kBlockSize) {
  mOldStore.SetEncryption(field.GetEncryption(), field.GetDecryption());
}

// In a volume that also holds the data, the old store's identifier is that of the references.
bool KRN_OldBLOBConverter::HasOldStore() const {
  return &mOldStore.GetVolume() != &mReferences.GetVolume() && mOldStore.Exists();
}

bool KRN_OldBLOBConverter::WasInterrupted() const { return HasOldStore() && !mStore.IsEmpty(); }

void KRN_OldBLOBConverter::Run() {
  if (HasOldStore()) {
    if (!WasInterrupted()) CopyValues();
    WriteReferences();
    mOldStore.Delete();
  } else if (!mStore.Exists()) {
    if (!FindRecordsWithValues().empty()) throw xKRN_FieldError();
    mStore.Create();
  }
  mField.OpenFiles();
}

std::vector<RecID> KRN_OldBLOBConverter::FindRecordsWithValues() const {
  std::vector<RecID> records;
  mField.GetTable()->GetAllRecords()->ForEach([&](RecID record) {
    if (mReferences.ReadNumber<uint32_t>(SlotOf(record)) != 0) records.push_back(record);
  });
  return records;
}

void KRN_OldBLOBConverter::CopyValues() {
  KRN_BLOBFile copy(mStore.GetVolume(), mStore.GetID().WithKind(KRN_FileKind::Copy), kBlockSize);
  copy.SetEncryption(mField.GetEncryption(), mField.GetDecryption());
  copy.Delete();  // what an earlier failure could not remove
  KRN_ScopeExit discard([&] { copy.Delete(); });
  copy.Create();

  const KRN_FileCloser openOld(mOldStore);
  const KRN_FileCloser openCopy(copy);
  KRN_ChainAccess chains(copy, mField.GetDescription().compressor.get());
  std::vector<uint8_t> value;
  for (const RecID record : FindRecordsWithValues()) {
    const auto firstRecord = mReferences.ReadNumber<uint32_t>(SlotOf(record));
    value.resize(mOldStore.GetValueLength(firstRecord));
    mOldStore.ReadValue(firstRecord, value);
    chains.Create(value);
  }
  mField.GetDataBase()->Flush();

  mStore.Delete();  // an empty one, if any
  if (!copy.ChangeID(mStore.GetID())) throw xKRN_FieldError();
  discard.Disarm();
}

// The store must be on the disk under its new name before the first reference changes, and the last
// reference before the old store goes.
void KRN_OldBLOBConverter::WriteReferences() {
  mField.GetDataBase()->Flush();
  const KRN_FileCloser open(mStore);
  uint32_t chain = 1;
  for (const RecID record : FindRecordsWithValues()) {
    const uint32_t blocks = mStore.GetBlockCount(mStore.GetStoredLength(chain));
    mReferences.WriteNumber<uint32_t>(SlotOf(record), chain);
    chain += blocks;
  }
  mField.GetDataBase()->Flush();
}

}  // namespace korrindel
