#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fields/field_flags.h"
#include "kernel/base/types.h"
#include "kernel/crypto/ciphers.h"

namespace korrindel {

class KRN_BaseField;
class KRN_BitSetFile;
class KRN_Compressor;
class KRN_EmbededFile;
class KRN_SecondaryIndex;
class KRN_SM;

// What belongs to a column rather than to one of the field objects that show it. It lives as long
// as the last of them, and then closes its files.
struct KRN_FieldDescription {
  explicit KRN_FieldDescription(KRN_FieldFlags flags);
  ~KRN_FieldDescription();
  KRN_FieldDescription(const KRN_FieldDescription&) = delete;
  KRN_FieldDescription& operator=(const KRN_FieldDescription&) = delete;

  // Calls act(KRN_EmbededFile&) for the value file, the second file and the null map.
  template <class Action>
  void ForEachFile(Action act) const {
    for (KRN_EmbededFile* file : GetFiles()) {
      if (file) act(*file);
    }
  }
  std::array<KRN_EmbededFile*, 3> GetFiles() const;

  KRN_FieldFlags flags;
  // The column's own field first, then its mirrors.
  std::vector<KRN_BaseField*> fields;
  // The ordinal in the identifiers of the files; 0 until the field joins a table.
  uint16_t fieldNumber = 0;
  // The field's item in the schema; 0 when it is not stored.
  RecID schemaID = kNoRecord;
  std::optional<std::string> methodText;

  // Each of these is null where the column has no such thing.
  std::unique_ptr<KRN_EmbededFile> valueFile;
  std::unique_ptr<KRN_EmbededFile> secondFile;  // the BLOB store, or the VarChar reference file
  std::unique_ptr<KRN_BitSetFile> nullMap;
  std::unique_ptr<KRN_SecondaryIndex> index;
  std::unique_ptr<KRN_SM> sortMap;
  std::unique_ptr<KRN_Compressor> compressor;

  KRN_Ciphers ciphers;
  // The check text of the column's own key; empty when it follows its base object.
  std::string ownKeyCheckText;
  // The column is encrypted under a key that has not been given.
  bool locked = false;
  // The value file, as the database opened, did not fit the table's records in slots of the
  // field's width (KRN_BaseField::CheckSlotWidth).
  bool unfitSlots = false;
  // The BLOB chains that updates replaced, which the stored slots may still name.
  std::vector<uint32_t> replacedChains;
  // The BLOB chains that the slots of two records named, by damage, when a record first let go of
  // its chain or changed it in place since the files opened, that one included if another record
  // named it; sorted. Unknown until then.
  std::optional<std::vector<uint32_t>> sharedChains;
};

}  // namespace korrindel
