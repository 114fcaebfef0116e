// A change of type or length writes a whole new column beside the old one, under temporary kinds.
// Only when that is complete and written back are the old files deleted and the new ones given
// their identifiers, so a failure before that point costs nothing.

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "fields/base_field.h"
#include "fields/blob/compressor.h"
#include "fields/column_files.h"
#include "fields/field_factory.h"
#include "fields/field_owner.h"
#include "index/secondary/secondary_index.h"
#include "index/table/table.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/bit_set_file.h"
#include "kernel/database/database_file.h"

namespace korrindel {
namespace {

// The keys of a field's values, in the field's order.
class KRN_KeyList {
 public:
  explicit KRN_KeyList(KRN_BaseField& field) : mField(field) {}

  void AddCurrentValue() {
    KRN_KeyBuffer buffer;
    const KRN_Key key = mField.GetRawValue(buffer);
    if (key) mKeys.emplace_back(key, key + mField.GetRawLength(key));
  }

  bool HasRepeats() {
    const auto compare = [this](const Key& a, const Key& b) {
      return mField.CompareRawValues(a.data(), b.data());
    };
    std::ranges::sort(mKeys, [&](const Key& a, const Key& b) { return compare(a, b) < 0; });
    return std::ranges::adjacent_find(mKeys, [&](const Key& a, const Key& b) {
             return compare(a, b) == 0;
           }) != mKeys.end();
  }

 private:
  using Key = std::vector<uint8_t>;

  KRN_BaseField& mField;
  std::vector<Key> mKeys;
};

}  // namespace

// Until Commit, the new field works on a description of its own, the draft.
class KRN_FieldConverter {
 public:
  KRN_FieldConverter(KRN_BaseField& old, KRN_BaseField& field)
      : mOld(old), mNew(field), mColumn(*old.mDescription), mDraft(*field.mDescription) {}

  void Run(bool dropOldIndex) {
    PrepareDraft();
    KRN_ScopeExit discard([this] { mNew.DeleteFiles(); });
    if (mOld.NeedsNullMap() != mNew.NeedsNullMap()) mNew.CreateNullMap();
    if (mColumn.valueFile) WriteNewFiles();
    if (dropOldIndex || mOld.mType != mNew.mType) DropIndexes();
    discard.Disarm();
    Commit();
  }

 private:
  KRN_FieldFlags ConvertFlags() const {
    using enum KRN_FieldFlags;
    const KRN_FlagRules rules = mNew.GetFlagRules();
    KRN_FieldFlags flags = (mColumn.flags & ~rules.neverSet) | rules.neverCleared;
    if (KRN_HasAny(flags, Unique)) flags = (flags | (mColumn.flags & Indexed)) & ~IndexByWords;
    return flags;
  }

  void PrepareDraft() {
    mNew.mTable = mOld.mTable;
    mNew.SetOwner(mOld.mOwner);
    mDraft.flags = ConvertFlags();
    mDraft.fieldNumber = mColumn.fieldNumber;
    if (KRN_IsBlobKind(mNew.mType) && mNew.HasFlags(KRN_FieldFlags::Compressed)) {
      mDraft.compressor = std::make_unique<KRN_ZipCompressor>(
          mColumn.compressor ? mColumn.compressor->GetLevel() : KRN_ZipCompressor::kBestLevel);
    }
  }

  void WriteNewFiles() {
    const KRN_FileID id = mColumn.valueFile->GetID();
    mNew.MakeValueFiles(id.WithKind(KRN_FileKind::Copy), id.WithKind(KRN_FileKind::ConversionBLOB));
    mNew.InstallCiphers(mColumn.ciphers);
    RequireFreeSecondID();
    if (!mColumn.valueFile->Exists()) return;
    if (!mOld.AreFilesWanted()) throw xKRN_DatabaseIsNotOpened();

    for (KRN_EmbededFile* leftover : {mDraft.valueFile.get(), mDraft.secondFile.get()}) {
      if (leftover) leftover->Delete();
    }
    mNew.CreateFiles();
    mNew.mWantsFiles = true;
    mNew.OpenWantedFiles();

    // A VarChar store is built by appending, and any other file is filled in.
    const RecID highest = mOld.mTable->GetHighestRecord();
    if (!KRN_IsVarCharKind(mNew.mType)) mNew.ResizeValueFilesNow(highest);
    if (mNew.mType != KRN_FieldType::ObjectPtr) CopyValues(highest);
    mNew.ResizeValueFilesNow(highest);
    mNew.FlushFiles();
  }

  KRN_FileID GetSecondID() const {
    return KRN_GetSecondFileID(mColumn.valueFile->GetID(), mNew.mType);
  }

  void RequireFreeSecondID() const {
    if (!mDraft.secondFile) return;
    const KRN_FileID id = GetSecondID();
    if (mColumn.secondFile && mColumn.secondFile->GetID() == id) return;
    if (KRN_EmbededFile(mDraft.secondFile->GetVolume(), id).Exists()) throw xKRN_FieldError();
  }

  void CopyValues(RecID highest) {
    const std::unique_ptr<KRN_BaseField> source = KRN_CloneField(mOld);
    const bool hasChains = KRN_IsBlobKind(mOld.mType) || KRN_IsBlobKind(mNew.mType);
    // A deleted record must hold neither a chain nor an item.
    const bool skipsDeleted = hasChains || KRN_IsVarCharKind(mNew.mType);
    std::optional<KRN_KeyList> keys;
    if (RefusesRepeatedKeys()) keys.emplace(mNew);
    for (RecID record = 1; record <= highest; ++record) {
      mNew.SetBlank();
      const bool exists = mOld.mTable->RecordExists(record);
      if (!skipsDeleted || exists) {
        source->ReadRecord(record);
        const bool isNull = source->IsNull();
        if (mDraft.nullMap && isNull) mDraft.nullMap->SetBit(record, true);
        if (!hasChains && !KRN_IsVarCharKind(mOld.mType)) ReadSlotOfNull(*source, record);
        mNew.SetFromField(*source);
        if (keys && exists && !isNull) keys->AddCurrentValue();
      }
      mNew.WriteValue(record);
    }
    mNew.SetBlank();
    if (keys && keys->HasRepeats()) throw xKRN_FieldIsUnique();
  }

  // Values that were distinct may meet when they are cut or converted, and the index of a Unique
  // field would then refuse every later key.
  bool RefusesRepeatedKeys() const {
    if (!mNew.IsUnique() || mNew.IsMethod()) return false;
    const std::unique_ptr<KRN_SecondaryIndex> index = mNew.NewIndexObject(/*unique=*/true);
    return index && index->IsUnique();
  }

  // A null stays one through the null map, and its slot is converted like any other.
  static void ReadSlotOfNull(KRN_BaseField& source, RecID record) {
    if (std::exchange(source.mValue.null, false)) source.ReadValue(record);
  }

  void DropIndexes() {
    mOld.DiscardIndex();
    mOld.DropDependentIndexes();
  }

  void Commit() {
    if (mColumn.valueFile) ReplaceFiles();
    if (mDraft.nullMap) mColumn.nullMap = std::move(mDraft.nullMap);
    mColumn.compressor = std::move(mDraft.compressor);
    mColumn.flags = mDraft.flags;

    mNew.ChangeDescription(mOld.mDescription);
    std::swap(mColumn.fields.front(), mColumn.fields.back());
    mNew.mWantsFiles = mOld.mWantsFiles;
    mNew.mChanged = false;
    if (!mNew.NeedsNullMap()) mNew.DeleteNullMap();
    mNew.OpenWantedFiles();
  }

  void ReplaceFiles() {
    const KRN_FileID valueID = mColumn.valueFile->GetID();
    const KRN_FileID secondID = GetSecondID();
    for (KRN_BaseField* field : mColumn.fields) {
      field->mValue.unclaimed = false;  // its store is about to go
      field->DiscardValue();
    }
    mColumn.valueFile->Delete();
    if (mColumn.secondFile) mColumn.secondFile->Delete();

    mColumn.valueFile = std::move(mDraft.valueFile);
    mColumn.secondFile = std::move(mDraft.secondFile);
    mColumn.sharedChains.reset();  // they were of the slots that went
    if (!mColumn.valueFile->Rename(valueID)) throw xKRN_FieldError();
    if (mColumn.secondFile && !mColumn.secondFile->Rename(secondID)) throw xKRN_FieldError();
  }

  KRN_BaseField& mOld;
  KRN_BaseField& mNew;
  KRN_FieldDescription& mColumn;
  KRN_FieldDescription& mDraft;  // gone after Commit
};

void KRN_BaseField::ConvertFrom(KRN_BaseField& old, bool dropOldIndex) {
  old.RequireKey();
  old.ForgetKeyReader();
  if (mType == KRN_FieldType::ID || old.mType == KRN_FieldType::ID) throw xKRN_FieldError();
  if (old.mTable) old.mTable->StoreWhatWaits();
  KRN_FieldConverter(old, *this).Run(dropOldIndex);
}

void KRN_BaseField::AdoptSettings(KRN_BaseField& resized, bool narrowing) {
  KRN_BaseField& own = *mDescription->fields.front();
  if (mTable) {
    resized.ConvertFrom(own, narrowing);
    std::swap(mDescription->fields.front(), mDescription->fields.back());  // `own` leads again
  }
  CopySettings(resized);
  SpreadSettings();
  own.MakeIndex();
  // Formulas remember the lengths of what they read.
  for (const KRN_FieldOwner* scope : GetScopes()) {
    for (KRN_BaseField* field : scope->GetMethodList()) field->TryCompileMethod();
  }
  // The values went with the old room. An update must not take the blanks for new ones.
  for (KRN_BaseField* field : mDescription->fields) {
    const RecID record = field->mCurrentRecord;
    if (mTable && mTable->RecordExists(record)) field->ReadRecord(record);
  }
}

}  // namespace korrindel
