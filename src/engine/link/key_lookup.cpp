/*
 * Finds the records that hold a given key, and reads the key that a record holds. FindRecords
 * picks one of three routes: the field's index, the record number itself for an ID field without
 * an index, or a map of the keys that the index does not cover. ENG_KeyReader serves the last
 * route, which reads the base object's records once, and the check of long keys after an index
 * search. The map is kept from its first use, so it shows the records as they were then.
 */
#include "engine/link/key_lookup.h"

#include "engine/base_object.h"
#include "engine/object_table.h"
#include "fields/text/text_field.h"
#include "index/secondary/secondary_index.h"

namespace korrindel {

ENG_KeyReader::ENG_KeyReader(KRN_BaseField& field)
    : mTable(*field.GetTable()), mObject(ENG_GetBaseObjectOf(field)), mColumn(field) {}

std::optional<std::string_view> ENG_KeyReader::ReadKey(RecID record) {
  const RecID row = mObject.MapToAncestorRow(record, mTable);
  if (row == kNoRecord) return std::nullopt;
  return mColumn.Read(row, [this](KRN_BaseField& value) -> std::optional<std::string_view> {
    if (value.ReadsAsNull()) return std::nullopt;
    if (!KRN_IsBlobKind(value.GetType())) return AsText(value.GetValueBytes());
    if (value.GetType() != KRN_FieldType::Text) return std::nullopt;
    // The text is copied into mText because the returned view must outlive this callback.
    mText = static_cast<BF_TEXT&>(value).ReadAllData();
    return mText;
  });
}

ENG_KeyLookup::ENG_KeyLookup(KRN_BaseField& field)
    : mField(field),
      mObject(ENG_GetBaseObjectOf(field)),
      mIsText(field.GetLanguage() != nullptr),
      mReader(field),
      mIndex(field.RequireIndex()) {
  // The keys of a binary field end at its first zero byte.
  if (field.IsIndexedByWords() || KRN_IsBinaryKind(field.GetType())) mIndex = nullptr;
  if (mIndex) mIndexUse.emplace(*mIndex);
}

// An empty Text has no entry in the index.
bool ENG_KeyLookup::IsForIndex(std::string_view key) const {
  return mIndex && !(key.empty() && mField.GetType() == KRN_FieldType::Text);
}

auto ENG_KeyLookup::ListOtherKeys() -> RecordsByKey {
  RecordsByKey others;
  mObject.GetAllRecords()->ForEach([&](RecID record) {
    const std::optional<std::string_view> key = mReader.ReadKey(record);
    // The view in key lasts until the next ReadKey, so the map needs a string of its own.
    if (key && !IsForIndex(*key)) others[std::string(*key)].push_back(record);
  });
  return others;
}

bool ENG_KeyLookup::FitsField(std::string_view key) const {
  // Later steps read a whole value from the key's bytes. A key of 8 bytes for a field of 4 thus
  // finds nothing.
  return mIsText || key.size() == mField.GetValueSize();
}

void ENG_KeyLookup::FindRecords(std::string_view key, KRN_ArraySet& records) {
  if (!FitsField(key)) return;
  if (IsForIndex(key)) return FindInIndex(key, records);
  if (mField.GetType() == KRN_FieldType::ID) {
    const auto record = KRN_Load<RecID>(AsBytes(key).data());
    if (mField.GetTable()->RecordExists(record)) records.Append(record);
    return;
  }
  if (!mOtherKeys) mOtherKeys = ListOtherKeys();
  const auto found = mOtherKeys->find(key);
  if (found != mOtherKeys->end()) records.Append(found->second);
}

void ENG_KeyLookup::FindInIndex(std::string_view key, KRN_ArraySet& records) {
  KRN_KeyBuffer textKey;
  if (mIsText) KRN_CopyToPascalString(key, textKey);
  mIndex->AppendRecordsOf(mIsText ? textKey.data() : AsBytes(key).data(), records);
  // The index answers with rows of the field's table, and Holds expects records of the base
  // object, so the mapping must come first.
  mObject.MapToDescendantTable(records, *mField.GetTable());
  // The index keeps only the beginning of a long text, so two long texts may share an entry. From
  // this length on, each record found is read again and compared in full.
  if (key.size() >= kMaxKeyTextLength) {
    ENG_KeepOnly(records, [&](RecID record) { return Holds(record, key); });
  }
}

bool ENG_KeyLookup::Holds(RecID record, std::string_view key) {
  const std::optional<std::string_view> held = mReader.ReadKey(record);
  if (!held || !FitsField(key)) return false;
  // Equal numbers may differ in their bytes, as the two zeros of a Double do.
  return mIsText ? *held == key
                 : mField.CompareRawValues(AsBytes(*held).data(), AsBytes(key).data()) == 0;
}

}  // namespace korrindel
