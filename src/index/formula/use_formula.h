// A walk that shows a formula the value of one field in every record of a set. It reads the column
// a batch at a time, and leaves the field, and those that a method reads, as they are.

#pragma once

#include <memory>
#include <string_view>

#include "index/formula/formula_records.h"
#include "kernel/base/task.h"
#include "kernel/base/types.h"

namespace korrindel {

class KRN_BaseField;
class KRN_BitSet;

class KRN_ConstFormula {
 public:
  virtual ~KRN_ConstFormula() = default;

  // `value` is as KRN_BaseField::GetValueBytes gives it, and valid only during the call.
  virtual void Test(RecID record, ByteSpan value, bool isNull) = 0;
};

// A formula that marks what it finds in a set of its creator's.
class KRN_SearchByFormula : public KRN_ConstFormula {
 protected:
  explicit KRN_SearchByFormula(KRN_BitSet& result) : mResult(result) {}

  KRN_BitSet& mResult;
};

class KRN_UseFormula final : public KRN_Task {
 public:
  // With `wholeData`, and always for a method field, a BLOB kind gives its data in place of the
  // reference, and a record without data is passed over.
  KRN_UseFormula(KRN_BaseField& field, std::unique_ptr<KRN_ConstFormula> formula,
                 KRN_FormulaRecords records, std::string_view title = "UseFormula",
                 bool wholeData = true);

  // Locked records are read like any other.
  void Run() override;

 private:
  void TestValues(KRN_ProgressMeter& progress);
  void TestBlobData(KRN_ProgressMeter& progress);

  KRN_BaseField& mField;
  std::unique_ptr<KRN_ConstFormula> mFormula;
  KRN_FormulaRecords mRecords;
  bool mWholeData;
};

}  // namespace korrindel
