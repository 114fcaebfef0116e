/*
 * Gives one stored column new values, record by record, and keeps the indexes that depend on it in
 * step. Run lists those indexes and picks one of two routes: a bulk update drops them, rewrites
 * the records without regard to keys and builds them anew, while a small one replaces the keys
 * along with each record. An empty list of keyed fields tells RewriteRecords and RewriteRecord
 * that there are no keys to mind. The field's own value is saved around the walk and restored
 * after it.
 */
#include "index/formula/apply_formula.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fields/blob/blob_field.h"
#include "fields/saved_value.h"
#include "index/table/index_upkeep.h"
#include "index/table/table.h"
#include "kernel/base/scope_exit.h"
#include "kernel/volume/embeded_file.h"

namespace korrindel {
namespace {

constexpr double kBulkShare = 0.3;

KRN_FieldValue MakeValue(ByteSpan bytes) {
  return {.bytes = {bytes.begin(), bytes.end()},
          .length = static_cast<uint32_t>(bytes.size()),
          .null = false};
}

// The fields whose keys change with the values of `field`.
std::vector<KRN_BaseField*> ListAffectedFields(KRN_BaseField& field) {
  std::vector<KRN_BaseField*> affected;
  if (field.IsIndexed()) affected.push_back(&field);
  for (KRN_BaseField* other : field.GetTable()->GetFields()) {
    if (KRN_IsIndexedMethodOf(*other, field)) affected.push_back(other);
  }
  return affected;
}

}  // namespace

KRN_ReplaceFormula::KRN_ReplaceFormula(ByteSpan bytes) : mValue(MakeValue(bytes)) {}

KRN_ReplaceFormula::KRN_ReplaceFormula(KRN_BaseField& source) {
  source.PrepareValue();
  // The value stays as the default constructor leaves it, which is NULL.
  if (source.IsNull()) return;
  // For a BLOB the data itself is held, not the reference, so that Compute can write it anew for
  // every record.
  mValue = KRN_IsBlobKind(source.GetType())
               ? MakeValue(AsBytes(static_cast<BF_BLOB&>(source).ReadAllData()))
               : source.GetFieldValue();
  mValue.null = false;
}

void KRN_ReplaceFormula::Compute(RecID /*record*/, KRN_BaseField& field) {
  const bool isBlob = KRN_IsBlobKind(field.GetType());
  if (mValue.null) {
    // A field that cannot be null keeps the value it was read with.
    if (isBlob || field.IsNullable()) field.SetBlank();
  } else if (isBlob) {
    static_cast<BF_BLOB&>(field).WriteData(mValue.View());
  } else {
    field.SetFieldValue(mValue);
  }
}

// Formulas read the column's own field, so that is the one that must show the new values.
KRN_ApplyFormula::KRN_ApplyFormula(KRN_BaseField& field, std::unique_ptr<KRN_Formula> formula,
                                   KRN_FormulaRecords records, std::string_view title)
    : KRN_Task(title),
      mField(field.GetSource()),
      mFormula(std::move(formula)),
      mRecords(std::move(records)) {
  if (field.HasFlags(KRN_FieldFlags::Constant)) throw xKRN_FieldIsConstant();
}

void KRN_ApplyFormula::Run() {
  const KRN_TaskStateGuard running(*this);
  if (!mField.IsStored()) return;
  mField.RequireKey();
  mField.GetTable()->BeforeColumnChange(mField);

  const std::vector<KRN_BaseField*> affected = ListAffectedFields(mField);
  const bool isBulk = IsBulkUpdate(affected);
  if (isBulk) {
    // The same list serves again below to build what is dropped here.
    for (KRN_BaseField* field : affected) field->DropIndex();
    RewriteRecords({});
  } else {
    RewriteRecords(affected);
  }
  if (mWritesBack) mField.FlushFiles();
  ReportProgress(kProgressAllSteps);

  for (KRN_BaseField* field : affected) {
    // This does not ask whether the task was stopped: the dropped indexes must come back for the
    // records as they now are.
    if (isBulk) field->BuildIndex();
    if (mWritesBack) field->FlushIndex();
  }
  if (IsRunning()) ReportProgress(kProgressComplete);
}

// In a table of 1000 records, 300 visited ones make a bulk update and 299 do not. If only method
// fields are indexed, and not the column itself, the keys are replaced one by one at any count.
bool KRN_ApplyFormula::IsBulkUpdate(std::span<KRN_BaseField* const> affected) const {
  return mField.IsIndexed() && std::ranges::none_of(affected, &KRN_BaseField::IsUnique) &&
         mRecords->GetCount() >= kBulkShare * mField.GetTable()->GetRecordCount();
}

void KRN_ApplyFormula::RewriteRecords(std::span<KRN_BaseField* const> keyed) {
  const RecID shown = mField.GetCurrentRecord();
  bool rewroteShown = false;
  // Stands outside the inner block, so that it reads the record after `saved` has put back the
  // former value. Inside, that value would cover the new one.
  KRN_ScopeExit reload([&] {
    if (rewroteShown) mField.ReadRecord(shown);
  });
  {
    const KRN_SavedValue saved(mField);
    // The unique check of a method field must not see what is being edited in its other sources.
    std::vector<KRN_MethodSources> sources;
    // Set up before the first Park, so that a failure halfway still restores what is in the list,
    // last to first.
    const KRN_ScopeExit restore([&] {
      for (; !sources.empty(); sources.pop_back()) sources.back().Restore();
    });
    for (KRN_BaseField* field : keyed) sources.emplace_back(*field).Park();

    std::optional<KRN_ReadAheadGuard> readAhead;
    // Without keys to replace, the pass over the value file is a plain ascending one, which suits
    // reading ahead.
    if (keyed.empty()) readAhead.emplace(*mField.GetDescription().valueFile);
    const KRN_Table& table = *mField.GetTable();
    KRN_ProgressMeter progress(*this, mRecords->GetCount());
    mRecords->ForEach([&](RecID record) {
      if (table.RecordExists(record) && table.GetRecordLockOwner(record) == 0) {
        RewriteRecord(record, keyed);
        // Reached only when the rewrite succeeded. After a failure the saved value still matches
        // the stored record, and no reload is needed.
        rewroteShown |= record == shown;
      }
      return progress.Step();
    });
  }
  reload.RunNow();
}

void KRN_ApplyFormula::RewriteRecord(RecID record, std::span<KRN_BaseField* const> keyed) {
  mField.ReadRecord(record);
  if (keyed.empty()) {
    mFormula->Compute(record, mField);
    return mField.WriteRecord(record);
  }
  // The old value must be saved between reading and computing, since the old keys are made from
  // it.
  mField.SaveOldValue();
  mFormula->Compute(record, mField);
  mField.SetChangedFlag(true);
  // A record that does not count as changed is neither written nor given new keys. The write is
  // handed over as a callback, so that KRN_ReplaceKeys can fit it in with its work on the keys.
  if (mField.IsChanged()) KRN_ReplaceKeys(keyed, record, [&] { mField.WriteRecord(record); });
}

}  // namespace korrindel
