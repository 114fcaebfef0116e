#pragma once

#include <vector>

#include "fields/base_field.h"

namespace korrindel {

// Lends a field to a pass that writes its column, and on every exit gives it back its current
// record, value and flags. Meanwhile it starts out blank, on no record.
//
// A pass that only reads needs no guard: it uses a KRN_ColumnReader.
class [[nodiscard]] KRN_SavedValue {
 public:
  explicit KRN_SavedValue(KRN_BaseField& field);
  KRN_SavedValue(const KRN_SavedValue&) = delete;
  KRN_SavedValue& operator=(const KRN_SavedValue&) = delete;
  ~KRN_SavedValue();

 private:
  KRN_BaseField& mField;
  KRN_FieldValue mValue;
  RecID mRecord;
  bool mChanged;
};

// The stored fields that a method field's formula reads. While they are parked they stand on no
// record, so that the formula sees what is stored rather than a value that is being edited.
class KRN_MethodSources {
 public:
  // None, unless it is a method field.
  explicit KRN_MethodSources(const KRN_BaseField& method);

  // These two come in pairs.
  void Park();
  void Restore();

 private:
  struct Source {
    KRN_BaseField* field;
    RecID record;
  };
  std::vector<Source> mSources;
};

}  // namespace korrindel
