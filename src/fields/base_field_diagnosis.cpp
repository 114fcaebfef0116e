#include "fields/base_field.h"
#include "fields/column_reader.h"
#include "index/secondary/secondary_index.h"
#include "index/table/table.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/database.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"
#include "kernel/volume/data_file.h"
#include "kernel/volume/embeded_file.h"

namespace korrindel {

bool KRN_BaseField::Diagnose(std::string& report, bool verbose) {
  // Values that wait for the bitmap would read as blocks and items that no record holds.
  if (mTable) {
    try {
      mTable->StoreWhatWaits();
    } catch (const xKRN_Exception&) {
      // Those that cannot go yet are reported as such.
    }
  }
  std::string details;
  bool sound = DiagnoseChains(details);
  // The files of a locked field cannot be looked into, nor can those whose chains are damaged.
  const bool readable = !IsLocked() && CanReadFiles();
  if (!IsMethod() && readable && mDescription->valueFile) {
    sound &=
        mTable->GetRecordCount() == 0 ? DiagnoseEmptyTable(details) : DiagnoseRecordCount(details);
  }
  if (readable) sound &= DiagnoseIndex(details);
  if (verbose) {
    report.append("-----> Field: \"").append(mName).append("\" of type ");
    report.append(KRN_GetTypeName(mType)).append("\n");
    report.append(sound ? "All right.\n\n" : "Problems found!\n\n" + details + "\n\n");
  }
  return sound;
}

// The files of the column are those of its table's number and its own ordinal, in any volume.
bool KRN_BaseField::DiagnoseChains(std::string& details) const {
  if (!mTable) return true;
  const uint32_t number = mTable->GetFileID().number;
  return mTable->GetDataBase().DiagnoseChains(
      [&](KRN_FileID id) -> std::optional<std::string> {
        if (id.number != number || id.ordinal != GetFieldNumber()) return std::nullopt;
        return std::string(KRN_NameOfFile(id));
      },
      details);
}

bool KRN_BaseField::CanReadFiles() const {
  bool readable = true;
  const auto check = [&readable](const KRN_EmbededFile& file) {
    readable &= !file.Exists() || file.GetVolume().CanRead(file.GetID());
  };
  mDescription->ForEachFile(check);
  if (mDescription->index) check(*mDescription->index);
  return readable;
}

bool KRN_BaseField::DiagnoseEmptyTable(std::string& details) {
  const uint64_t length = mDescription->valueFile->GetLength();
  if (length == 0) return true;
  details += "Table is empty but size of field file is " + std::to_string(length) + "\n";
  return false;
}

bool KRN_BaseField::DiagnoseRecordCount(std::string& details) {
  const uint64_t expected = mTable->GetHighestRecord();
  const uint64_t found = mDescription->valueFile->GetLength() / GetValueSize();
  if (found == expected || HasValueFileLength(expected * GetValueSize())) return true;
  details += "(!) Table has " + std::to_string(expected) + " physical records but field has " +
             std::to_string(found) + "\n";
  return false;
}

// Looks up the key of each record, which finds a record filed under it that does not hold it too,
// and compares the count of all records filed with that of the keys.
bool KRN_BaseField::DiagnoseIndex(std::string& details) {
  KRN_SecondaryIndex* index = GetIndex();
  if (!index || !IsIndexed() || IsIndexedByWords() || KRN_IsBlobKind(mType) || !index->Exists()) {
    return true;
  }
  const size_t cleanLength = details.size();
  try {
    const uint32_t all = index->FindRange({})->GetCount();
    uint32_t keyed = 0;
    KRN_ColumnReader reader(*this);
    const KRN_ScopeExit restoreField([this, index] { index->SetField(*this); });
    mTable->GetAllRecords()->ForEach([&](RecID record) {
      const bool filed = reader.Read(record, [&](KRN_BaseField& value) {
        KRN_KeyBuffer buffer;
        const KRN_Key key = value.GetRawValue(buffer);
        if (!key) return true;
        ++keyed;
        index->SetField(*this);
        return index->FindRange(KRN_KeyBounds::Exactly(key))->Contains(record);
      });
      if (!filed) {
        details += "(!) Index does not file record " + std::to_string(record) + " under its key\n";
      }
      return true;
    });
    if (all != keyed) {
      details += "(!) Index files " + std::to_string(all) + " records but " +
                 std::to_string(keyed) + " have a key\n";
    }
  } catch (const xKRN_Exception& error) {
    details += "(!) Index does not agree with the values (error " +
               std::to_string(static_cast<int>(error.GetCode())) + ").\n";
  }
  return details.size() == cleanLength;
}

bool KRN_BaseField::HasValueFileLength(uint64_t expected) const {
  const KRN_EmbededFile& file = *mDescription->valueFile;
  const uint64_t padded = (expected + kChunkSize - 1) / kChunkSize * kChunkSize;
  return file.GetLength() == expected || (file.GetEncryption() && file.GetLength() == padded);
}

bool KRN_BaseField::HoldsSlotsOf(RecID highest, bool mayHoldMore) const {
  const uint64_t slot = GetValueSize();
  if (HasValueFileLength(slot * highest)) return true;
  const KRN_EmbededFile& file = *mDescription->valueFile;
  const uint64_t length = file.GetLength();
  const uint64_t whole = file.GetEncryption() ? kChunkSize : slot;
  return mayHoldMore && length > slot * highest && whole != 0 && length % whole == 0;
}

}  // namespace korrindel
