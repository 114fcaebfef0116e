// Moves the values of a BLOB field from the store of formats 1 and 18 into a current one.
//
// The work may stop anywhere and is taken up again, because the stores that exist tell how far it
// has come:
//
//   only the old one   The references are old. The values are copied into a temporary store, which
//                      becomes the field's when it is complete and on the disk.
//   both               A reference may be old or new, but is 0 only where it was. The chains lie
//                      one behind the other in the order of their records, so the store itself says
//                      what each reference must be. They are written, and the old store is deleted.
//   only the new one   Done.

#pragma once

#include <cstdint>
#include <vector>

#include "fields/old_formats/old_blob_file.h"
#include "kernel/base/types.h"

namespace korrindel {

class BF_BLOB;
class KRN_BLOBFile;

class KRN_OldBLOBConverter {
 public:
  // Requires a field that has a store object, in an open table.
  explicit KRN_OldBLOBConverter(BF_BLOB& field);

  // Whether an earlier run has left references that cannot be relied on.
  bool WasInterrupted() const;
  // A field that has no store at all gets an empty one; FieldError if it refers to values.
  void Run();

 private:
  bool HasOldStore() const;
  // The records whose reference is not 0, in ascending order.
  std::vector<RecID> FindRecordsWithValues() const;
  void CopyValues();
  void WriteReferences();

  BF_BLOB& mField;
  KRN_EmbededFile& mReferences;
  KRN_BLOBFile& mStore;
  KRN_oldBLOBFile mOldStore;
};

}  // namespace korrindel
