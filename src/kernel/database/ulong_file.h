#pragma once

#include <cstdint>

#include "kernel/base/types.h"
#include "kernel/volume/embeded_file.h"

namespace korrindel {

// One 32-bit entry per record, in native byte order whatever the volume's. A table keeps its record
// locks in one.
class KRN_ULongFile : public KRN_EmbededFile {
 public:
  KRN_ULongFile(KRN_DataFile& volume, KRN_FileID id) : KRN_EmbededFile(volume, id) {}

  // 0 for record 0 and for a record beyond the end of the file.
  uint32_t GetEntry(RecID record) {
    if (record == kNoRecord || OffsetOf(record) >= GetLength()) return 0;
    uint8_t bytes[kEntrySize];
    ReadFrom(OffsetOf(record), bytes);
    return KRN_Load<uint32_t>(bytes);
  }

  // Grows the file as needed. Does nothing for record 0.
  void SetEntry(RecID record, uint32_t value) {
    if (record == kNoRecord) return;
    uint8_t bytes[kEntrySize];
    KRN_Store<uint32_t>(bytes, value);
    WriteTo(OffsetOf(record), bytes);
  }

  // Cuts off the entries of this record and all later ones, in the storage with CutLater. Does
  // nothing for record 0.
  void TruncateAt(RecID record) {
    if (record != kNoRecord && OffsetOf(record) < GetLength()) CutLater(OffsetOf(record));
  }

 private:
  static constexpr uint64_t kEntrySize = sizeof(uint32_t);

  static uint64_t OffsetOf(RecID record) { return (record - 1) * kEntrySize; }
};

}  // namespace korrindel
