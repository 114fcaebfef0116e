// A sort map gives every record its rank in the order of one field. It is a file of u32 entries,
// that of record n at n x 4. Records with equal keys share a rank, and a deleted one has rank 0.
//
// A map serves only the run of the program that built it: its object is the sign that it is
// current.

#pragma once

#include <cstdint>
#include <vector>

#include "kernel/volume/embeded_file.h"

namespace korrindel {

class KRN_BaseField;

class KRN_SM final : public KRN_EmbededFile {
 public:
  // That of the nulls in a Nullable field, whether or not it has any; else that of the lowest key.
  static constexpr uint32_t kFirstRank = 1;

  // Names the map of an attached field, on the index volume. Touches nothing there.
  KRN_SM(uint32_t entryCount, const KRN_BaseField& field);

  uint32_t GetEntryCount() const { return mEntryCount; }

  // All entries are 0 at first.
  void Create() override;
  void CloseAndDelete() { Delete(); }

  // The file must be open.
  uint32_t Get(uint32_t entry) { return ReadNumber<uint32_t>(OffsetOf(entry)); }
  void Put(uint32_t entry, uint32_t rank) { WriteNumber<uint32_t>(OffsetOf(entry), rank); }
  // All entries at once.
  std::vector<uint32_t> ReadAll();
  void WriteAll(std::vector<uint32_t> entries);

 private:
  static uint64_t OffsetOf(uint32_t entry) { return uint64_t{entry} * sizeof(uint32_t); }

  uint32_t mEntryCount;
};

}  // namespace korrindel
