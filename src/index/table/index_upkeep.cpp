/*
 * Adds, removes and replaces the index keys of one record, and refuses duplicates in unique
 * fields. A uniqueness check raises to its caller, while a failure to add or remove a key costs
 * that field its index and goes no further. KRN_ReplaceKeys joins the two: it checks each field,
 * removes the old keys, writes, and then adds the new keys.
 */
#include "index/table/index_upkeep.h"

#include <algorithm>

#include "fields/base_field.h"
#include "fields/expression.h"
#include "fields/saved_value.h"
#include "index/secondary/secondary_index.h"
#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"
#include "kernel/sets/array_set.h"

namespace korrindel {
namespace {

// Computing a method field moves it to the record.
auto KeepCurrentRecord(KRN_BaseField& field) {
  return KRN_ScopeExit(
      [&field, record = field.GetCurrentRecord()] { field.SetCurrentRecord(record); });
}

template <class Change>
void ChangeIndex(KRN_BaseField& field, Change change) {
  try {
    if (!field.IsMethod()) return change();
    // The guards unwind in reverse: the sources are restored first, then the field's record. On an
    // exception both have run before the handler drops the index.
    const auto keepRecord = KeepCurrentRecord(field);
    KRN_MethodSources sources(field);
    sources.Park();
    const KRN_ScopeExit restore([&] { sources.Restore(); });
    change();
  } catch (...) {
    field.DropIndex();
  }
}

bool HasKeyElsewhere(KRN_SecondaryIndex& index, KRN_Key key, RecID record) {
  if (!index.FindKey(key)) return false;
  const auto holders = index.FindRange(KRN_KeyBounds::Exactly(key));
  // The record's own key is no conflict: if only record 5 holds the key, record 5 passes and
  // record 8 is refused.
  return std::ranges::any_of(*holders, [=](RecID holder) { return holder != record; });
}

}  // namespace

bool KRN_HasIndexUpkeep(const KRN_BaseField& field) {
  return field.GetIndex() || field.GetType() == KRN_FieldType::Boolean;
}

bool KRN_IsIndexedMethodOf(const KRN_BaseField& field, const KRN_BaseField& source) {
  const KRN_Expression* expression = field.GetExpression();
  return field.IsIndexed() && expression && expression->DependsOnField(source);
}

void KRN_CheckUnique(KRN_BaseField& field, RecID record) {
  if (!field.IsUnique() || field.IsIndexedByWords()) return;
  const auto keepRecord = KeepCurrentRecord(field);
  if (field.IsMethod()) field.CalculateMethod(record);

  KRN_SecondaryIndex* index = field.RequireIndex();
  KRN_KeyBuffer buffer;
  const KRN_Key key = field.GetRawValue(buffer);
  // A value that yields no key is not compared, so several records may have one.
  if (index && key && HasKeyElsewhere(*index, key, record)) throw xKRN_FieldIsUnique();
}

void KRN_AddKeys(KRN_BaseField& field, RecID record) {
  ChangeIndex(field, [&] { field.AddToIndex(record); });
}

void KRN_RemoveKeys(KRN_BaseField& field, RecID record) {
  field.SwapToOldValue();
  const KRN_ScopeExit swapBack([&] { field.SwapToNewValue(); });
  ChangeIndex(field, [&] { field.RemoveFromIndex(record); });
}

void KRN_ReplaceKeys(std::span<KRN_BaseField* const> fields, RecID record,
                     const std::function<void()>& write) {
  // The checks finish before the first key is removed, so a duplicate in the last field still
  // leaves the indexes of the earlier ones whole.
  for (KRN_BaseField* field : fields) KRN_CheckUnique(*field, record);

  // If `write` throws, the old keys are already gone while the record may still hold the old
  // values.
  KRN_ScopeExit dropIndexes([&] {
    for (KRN_BaseField* field : fields) field->DropIndex();
  });
  for (KRN_BaseField* field : fields) KRN_RemoveKeys(*field, record);
  write();
  for (KRN_BaseField* field : fields) KRN_AddKeys(*field, record);
  dropIndexes.Disarm();
}

}  // namespace korrindel
