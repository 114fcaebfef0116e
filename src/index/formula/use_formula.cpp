/*
 * Reads one field across a set of records and hands each value to a formula, without writing
 * anything. Run chooses between two walks: TestValues goes by batches and passes the bytes as
 * stored, TestBlobData loads the data record by record. Either walk ends early when the task is
 * stopped.
 */
#include "index/formula/use_formula.h"

#include <optional>
#include <string>
#include <utility>

#include "fields/blob/blob_field.h"
#include "fields/column_reader.h"
#include "kernel/volume/embeded_file.h"

namespace korrindel {

KRN_UseFormula::KRN_UseFormula(KRN_BaseField& field, std::unique_ptr<KRN_ConstFormula> formula,
                               KRN_FormulaRecords records, std::string_view title, bool wholeData)
    : KRN_Task(title),
      mField(field),
      mFormula(std::move(formula)),
      mRecords(std::move(records)),
      mWholeData(wholeData) {}

void KRN_UseFormula::Run() {
  const KRN_TaskStateGuard running(*this);
  mField.RequireKey();
  const KRN_FieldDescription& column = mField.GetDescription();
  // The guards are optional because a column may lack either file. They last until Run returns,
  // and so cover the whole walk.
  std::optional<KRN_ReadAheadGuard> valuesAhead;
  std::optional<KRN_ReadAheadGuard> storeAhead;
  if (column.valueFile) valuesAhead.emplace(*column.valueFile);
  if (column.secondFile) storeAhead.emplace(*column.secondFile);

  KRN_ProgressMeter progress(*this, mRecords->GetCount());
  // A stored BLOB without `wholeData` goes to TestValues, which shows the reference.
  if (KRN_IsBlobKind(mField.GetType()) && (mWholeData || mField.IsMethod())) {
    TestBlobData(progress);
  } else {
    TestValues(progress);
  }
  if (!IsRunning()) return;
  ReportProgress(kProgressAllSteps);
  ReportProgress(kProgressComplete);
}

void KRN_UseFormula::TestValues(KRN_ProgressMeter& progress) {
  KRN_ColumnReader reader(mField);
  mRecords->ForEachBatch([&](std::span<const RecID> batch) {
    const KRN_ValueBatch& values = reader.ReadBatch(batch);
    for (size_t i = 0; i < batch.size(); ++i) {
      // Nulls are shown too, flagged as such.
      mFormula->Test(batch[i], values.GetBytes(i), values.IsNull(i));
      // Asked after every value, so a stop does not wait for the end of the batch.
      if (!progress.Step()) return false;
    }
    return true;
  });
}

void KRN_UseFormula::TestBlobData(KRN_ProgressMeter& progress) {
  KRN_ColumnReader reader(mField);
  mRecords->ForEach([&](RecID record) {
    const std::string data = reader.Read(
        record, [](KRN_BaseField& value) { return static_cast<BF_BLOB&>(value).ReadAllData(); });
    // The bytes belong to `data`, which is gone after this record. A record passed over still
    // counts as progress.
    if (!data.empty()) mFormula->Test(record, AsBytes(data), /*isNull=*/false);
    return progress.Step();
  });
}

}  // namespace korrindel
