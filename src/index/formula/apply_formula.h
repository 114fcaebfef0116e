// The update of one column over a set of records:
//
//   KRN_ApplyFormula(field, std::make_unique<KRN_ReplaceFormula>(column), records).Run();
//
// The indexes of the field, and of the method fields that read it, follow key by key. From 30 % of
// the table on it is cheaper to drop them and build them afterwards, unless one is Unique and has
// to check every value.

#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "fields/base_field.h"
#include "index/formula/formula_records.h"
#include "kernel/base/task.h"

namespace korrindel {

class KRN_Formula {
 public:
  virtual ~KRN_Formula() = default;

  // Assigns the record's new value to `field`, which holds the stored one.
  virtual void Compute(RecID record, KRN_BaseField& field) = 0;
};

// The same value for every record. Each gets its own copy of a BLOB.
class KRN_ReplaceFormula final : public KRN_Formula {
 public:
  // NULL, which leaves a field alone that cannot be null.
  KRN_ReplaceFormula() = default;
  // A number's bytes in native order, a text, or the data of a binary value or BLOB.
  explicit KRN_ReplaceFormula(ByteSpan bytes);
  // The present value of a field, for a column of the same type.
  explicit KRN_ReplaceFormula(KRN_BaseField& source);

  void Compute(RecID record, KRN_BaseField& field) override;

 private:
  KRN_FieldValue mValue;
};

class KRN_ApplyFormula final : public KRN_Task {
 public:
  // Raises FieldIsConstant for a Constant field.
  KRN_ApplyFormula(KRN_BaseField& field, std::unique_ptr<KRN_Formula> formula,
                   KRN_FormulaRecords records, std::string_view title = "ApplyFormula");

  // Passes over a method field, and over locked records, whoever locked them. A failure, such as
  // FieldIsUnique, leaves the record in hand as it was and the earlier ones changed. The field
  // keeps its current record, and its value unless that record was rewritten.
  void Run() override;
  // Run ends by writing the column and its indexes back, unless this was called. For a caller that
  // makes many small changes.
  void LeaveChangesInCache() { mWritesBack = false; }

 private:
  bool IsBulkUpdate(std::span<KRN_BaseField* const> affected) const;
  void RewriteRecords(std::span<KRN_BaseField* const> keyed);
  void RewriteRecord(RecID record, std::span<KRN_BaseField* const> keyed);

  KRN_BaseField& mField;
  std::unique_ptr<KRN_Formula> mFormula;
  KRN_FormulaRecords mRecords;
  bool mWritesBack = true;
};

}  // namespace korrindel
