// The two halves of matching key fields: reading the key of a record, and finding the records of
// another field that hold it. A key here is a whole value, which is more than an index keeps of a
// long text. Records are those of the field's base object, also when the field is inherited.

#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fields/column_reader.h"
#include "kernel/file/file.h"
#include "kernel/sets/array_set.h"

namespace korrindel {

class ENG_BaseObject;

class ENG_KeyReader {
 public:
  explicit ENG_KeyReader(KRN_BaseField& field);

  // Valid until the next call. Nothing for a NULL, a BLOB or picture, and a missing record.
  std::optional<std::string_view> ReadKey(RecID record);

 private:
  const KRN_Table& mTable;
  const ENG_BaseObject& mObject;
  KRN_ColumnReader mColumn;
  std::string mText;
};

class ENG_KeyLookup {
 public:
  // Makes the field Indexed, and keeps its index open.
  explicit ENG_KeyLookup(KRN_BaseField& field);

  // Puts the records that hold the key into the empty set, in ascending order.
  void FindRecords(std::string_view key, KRN_ArraySet& records);
  bool Holds(RecID record, std::string_view key);

 private:
  using RecordsByKey = std::map<std::string, std::vector<RecID>, std::less<>>;

  bool FitsField(std::string_view key) const;
  bool IsForIndex(std::string_view key) const;
  void FindInIndex(std::string_view key, KRN_ArraySet& records);
  RecordsByKey ListOtherKeys();

  KRN_BaseField& mField;
  const ENG_BaseObject& mObject;
  const bool mIsText;  // or binary
  ENG_KeyReader mReader;
  KRN_SecondaryIndex* mIndex;  // null when there is none that holds whole values
  std::optional<KRN_FileCloser> mIndexUse;
  std::optional<RecordsByKey> mOtherKeys;  // those that no index has, read when one is first wanted
};

// Removes the entries for which keep(RecID) is false.
template <class Predicate>
void ENG_KeepOnly(KRN_ArraySet& records, Predicate keep) {
  uint32_t kept = 0;
  for (const RecID record : records) {
    if (keep(record)) records.GetRoom()[kept++] = record;
  }
  records.SetCount(kept);
}

}  // namespace korrindel
