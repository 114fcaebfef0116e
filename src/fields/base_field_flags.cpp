#include "fields/base_field.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/schema.h"

namespace korrindel {
namespace {

using enum KRN_FieldFlags;

struct FlagProperty {
  KRN_FieldFlags flag;
  KRN_SchemaKind kind;
};

constexpr FlagProperty kFlagProperties[] = {
    {Indexed, KRN_SchemaKind::FieldIndexed},       {Unique, KRN_SchemaKind::FieldUnique},
    {Nullable, KRN_SchemaKind::FieldNullable},     {IndexByWords, KRN_SchemaKind::FieldByWords},
    {Compressed, KRN_SchemaKind::FieldCompressed},
};

// The flags that have a bearing on the files.
constexpr KRN_FieldFlags kFileFlags = Indexed | Unique | Nullable | IndexByWords | Compressed;

}  // namespace

void KRN_BaseField::SetFlags(KRN_FieldFlags mask, bool store) {
  mask = mask & ~GetFlagRules().neverSet;
  const bool byWords = GetLanguage() && KRN_HasAny(GetFlags() | mask, IndexByWords);
  const KRN_FieldFlags lost = byWords ? GetFlags() & Unique : None;
  if (byWords) mask = mask & ~Unique;
  if (HasFlags(mask)) return;

  mask = KRN_WithImpliedFlags(mask);
  ChangeFlags((GetFlags() | mask) & ~lost, (store ? mask : None) | lost);
}

void KRN_BaseField::ClearFlags(KRN_FieldFlags mask, bool store) {
  mask = mask & ~GetFlagRules().neverCleared;
  if (KRN_HasAny(GetFlags(), mask)) ChangeFlags(GetFlags() & ~mask, store ? mask : None);
}

// An index can always be built again, but a null map cannot. So that one is deleted last, when
// nothing else can fail any more.
void KRN_BaseField::ChangeFlags(KRN_FieldFlags flags, KRN_FieldFlags toStore) {
  ForgetKeyReader();
  const KRN_FieldFlags oldFlags = GetFlags();
  const KRN_FieldFlags changed = flags ^ oldFlags;
  if (mTable && KRN_HasAny(changed, kFileFlags)) RequireKey();

  const bool newIndex = KRN_HasAny(changed, Indexed | Unique);
  // Stored nulls turn into values, or those of a formula come or go.
  const bool newValues = KRN_HasAny(changed, Nullable) && (IsNullable() || IsMethod());
  const bool newKeys = newValues || (KRN_HasAny(changed, IndexByWords) && GetLanguage());
  // A stored field keeps no index on the disk while its new one is built there.
  const KRN_FieldFlags unstored =
      newIndex && toStore != None && GetSchemaWithItem() ? oldFlags & (Indexed | Unique) : None;
  if (newValues) DropDependentIndexes();
  if (newIndex) {
    DiscardIndex();
    if (unstored != None) StoreWithoutIndex();
  } else if (newKeys) {
    DropIndex();
  }

  mDescription->flags = flags;
  KRN_ScopeExit undo([&] {
    if (newIndex) DiscardIndex();
    mDescription->flags = oldFlags;
    if (!NeedsNullMap()) DeleteNullMap();
    MakeIndex();
    if (KRN_Schema* schema = GetSchemaWithItem())
      WriteFlagProperties(*schema, (toStore & changed) | unstored);
  });
  if (KRN_HasAny(changed, Nullable)) CreateNullMap();
  if (newIndex) DropIndex();  // a file from before the field was Indexed has not been kept in step
  // While a null map that is about to go still hides values, the build must wait for the first use.
  const bool losesNullMap = mDescription->nullMap && !NeedsNullMap() && !IsMethod();
  if (newIndex && !losesNullMap && AreFilesWanted()) BuildIndex();
  if (KRN_HasAny(toStore & changed, Nullable | Indexed | Unique) && GetSchemaWithItem()) {
    WriteOutFiles();
  }
  StoreFlags(toStore | unstored);
  undo.Disarm();

  if (!NeedsNullMap()) DeleteNullMap();
}

void KRN_BaseField::StoreWithoutIndex() {
  {
    const KRN_ValueRestorer withoutIndex(mDescription->flags, GetFlags() & ~(Indexed | Unique));
    WriteFlagProperties(*GetSchemaWithItem(), Indexed | Unique);
  }
  WriteOutFiles();
}

void KRN_BaseField::StoreFlags(KRN_FieldFlags mask) {
  KRN_Schema* schema = GetSchemaWithItem();
  if (!schema || mask == None) return;
  WriteFlagProperties(*schema, mask);
  schema->Flush();
}

void KRN_BaseField::WriteFlagProperties(KRN_Schema& schema, KRN_FieldFlags mask) const {
  for (const auto& [flag, kind] : kFlagProperties) {
    if (KRN_HasAny(mask, flag)) schema.SetIntProperty(GetSchemaID(), kind, HasFlags(flag));
  }
}

void KRN_BaseField::ReadFlagProperties(KRN_Schema& schema) {
  for (const auto& [flag, kind] : kFlagProperties) {
    if (schema.GetBoolProperty(GetSchemaID(), kind)) mDescription->flags = GetFlags() | flag;
  }
}

}  // namespace korrindel
