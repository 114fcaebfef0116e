#include "fields/base_field.h"
#include "index/table/table.h"
#include "kernel/volume/embeded_file.h"

namespace korrindel {

bool KRN_BaseField::Diagnose(std::string& report, bool verbose) {
  // Values that wait for the bitmap would read as blocks and items that no record holds.
  if (mTable) {
    try {
      mTable->StoreDeletions();
    } catch (const xKRN_Exception&) {
      // Those that cannot go yet are reported as such.
    }
  }
  std::string details;
  bool sound = true;
  // The files of a locked field cannot be looked into.
  if (!IsMethod() && !IsLocked() && mDescription->valueFile) {
    sound =
        mTable->GetRecordCount() == 0 ? DiagnoseEmptyTable(details) : DiagnoseRecordCount(details);
  }
  if (verbose) {
    report.append("-----> Field: \"").append(mName).append("\" of type ");
    report.append(KRN_GetTypeName(mType)).append("\n");
    report.append(sound ? "All right.\n\n" : "Problems found!\n\n" + details + "\n\n");
  }
  return sound;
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

bool KRN_BaseField::HasValueFileLength(uint64_t expected) const {
  const KRN_EmbededFile& file = *mDescription->valueFile;
  const uint64_t padded = (expected + kChunkSize - 1) / kChunkSize * kChunkSize;
  return file.GetLength() == expected || (file.GetEncryption() && file.GetLength() == padded);
}

}  // namespace korrindel
