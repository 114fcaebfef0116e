#include "fields/saved_value.h"

#include <utility>

#include "fields/expression.h"
#include "fields/field_owner.h"

namespace korrindel {

KRN_SavedValue::KRN_SavedValue(KRN_BaseField& field)
    : mField(field),
      mValue(std::exchange(field.mValue, field.MakeBlankValue())),
      mRecord(std::exchange(field.mCurrentRecord, kNoRecord)),
      mChanged(std::exchange(field.mChanged, false)) {}

KRN_SavedValue::~KRN_SavedValue() {
  mField.SwapToNewValue();
  mField.FreeOldValueBuffer();
  try {
    mField.DiscardValue();
  } catch (...) {
    // Storage that could not be freed is an orphan, and no more.
  }
  mField.mValue = std::move(mValue);
  mField.mCurrentRecord = mRecord;
  mField.mChanged = mChanged;
}

KRN_MethodSources::KRN_MethodSources(const KRN_BaseField& method) {
  const KRN_Expression* expression = method.GetExpression();
  if (!expression) return;
  for (KRN_BaseField* field : method.GetScope()->GetFieldList()) {
    if (!field->IsMethod() && expression->DependsOnField(*field)) mSources.push_back({field, 0});
  }
}

void KRN_MethodSources::Park() {
  for (Source& source : mSources) {
    source.record = source.field->GetCurrentRecord();
    source.field->SetCurrentRecord(kNoRecord);
  }
}

void KRN_MethodSources::Restore() {
  for (const Source& source : mSources) source.field->SetCurrentRecord(source.record);
}

}  // namespace korrindel
