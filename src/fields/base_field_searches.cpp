// The searches that the index or the null map answers. Those that walk the column, and those that
// parse something first, are in index/search.

#include "fields/base_field.h"
#include "fields/column_range.h"
#include "fields/column_reader.h"
#include "index/secondary/secondary_index.h"
#include "index/table/table.h"
#include "kernel/database/bit_set_file.h"
#include "kernel/sets/array_set.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {
namespace {

// A null, which equals nothing, has no key.
KRN_Key GetCurrentKey(KRN_BaseField& field, KRN_KeyBuffer& buffer) {
  field.PrepareValue();
  return field.GetRawValue(buffer);
}

}  // namespace

std::unique_ptr<KRN_BitSet> KRN_BaseField::FindRange(const KRN_KeyBounds& bounds) {
  KRN_SecondaryIndex* index = RequireIndex();
  return index ? index->FindRangeAsBitSet(bounds) : mTable->MakeEmptySet();
}

std::unique_ptr<KRN_ArraySet> KRN_BaseField::FindRangeSorted(const KRN_KeyBounds& bounds) {
  KRN_SecondaryIndex* index = RequireIndex();
  return index ? index->FindRange(bounds) : std::make_unique<KRN_ArraySet>();
}

std::unique_ptr<KRN_ColumnRange> KRN_BaseField::ReadRangeInColumn(const KRN_KeyBounds& /*bounds*/) {
  return nullptr;
}

std::unique_ptr<KRN_ColumnRange> KRN_BaseField::FindWideRange(const KRN_KeyBounds& bounds) {
  KRN_SecondaryIndex* index = RequireIndex();
  return index ? index->FindWideRange(bounds) : nullptr;
}

// Apart from the words, a record lacks a key only when it is null or an empty text. The null map of
// a method field knows nothing of a later formula.
KRN_SecondaryIndex* KRN_BaseField::GetIndexOfAllRecords() {
  if (!IsIndexed() || IsIndexedByWords() || KRN_IsBlobKind(mType)) return nullptr;
  KRN_SecondaryIndex* index = RequireIndex();
  if (!index) return nullptr;
  if (IsNullable()) {
    KRN_BitSetFile* nullMap = mDescription->nullMap.get();
    if (IsMethod() || !nullMap || !nullMap->ReadBitSet()->IsEmpty()) return nullptr;
  }
  return index;
}

std::unique_ptr<KRN_BitSet> KRN_BaseField::FindValue(KRN_Key key) {
  KRN_KeyBuffer buffer;
  if (!key) key = GetCurrentKey(*this, buffer);
  return key ? FindRange(KRN_KeyBounds::Exactly(key)) : mTable->MakeEmptySet();
}

std::unique_ptr<KRN_ArraySet> KRN_BaseField::FindValueSorted(KRN_Key key) {
  KRN_KeyBuffer buffer;
  if (!key) key = GetCurrentKey(*this, buffer);
  return key ? FindRangeSorted(KRN_KeyBounds::Exactly(key)) : std::make_unique<KRN_ArraySet>();
}

uint32_t KRN_BaseField::CountValue() {
  KRN_KeyBuffer buffer;
  const KRN_Key key = GetCurrentKey(*this, buffer);
  KRN_SecondaryIndex* index = RequireIndex();
  return index && key && !IsIndexedByWords() ? index->CountKey(key) : 0;
}

std::unique_ptr<KRN_BitSet> KRN_BaseField::FindRangeByText(const KRN_TextBounds& bounds) {
  KRN_KeyBuffer low;
  KRN_KeyBuffer high;
  if (const auto keys = MakeKeyBounds(bounds, low, high)) return FindRange(*keys);
  RequireIndex();
  return mTable->MakeEmptySet();
}

std::unique_ptr<KRN_BitSet> KRN_BaseField::FindPrefix(std::string_view /*prefix*/) {
  return nullptr;
}

std::unique_ptr<KRN_BitSet> KRN_BaseField::FindInTexts(
    uint32_t /*length*/, const std::function<size_t(ByteSpan bytes, size_t from)>& /*find*/) {
  return nullptr;
}

std::unique_ptr<KRN_BitSet> KRN_BaseField::FindNulls() {
  RequireKey();
  // A BLOB kind has no null map. That of a method field knows nothing of a later formula, or of
  // records older than itself.
  if (KRN_IsBlobKind(mType) || (IsMethod() && IsNullable())) {
    return KRN_ColumnReader(*this).FindRecords([](KRN_BaseField& value) { return value.IsNull(); });
  }
  std::unique_ptr<KRN_BitSet> nulls = mTable->MakeEmptySet();
  if (!mDescription->nullMap) return nulls;
  nulls->Union(*mDescription->nullMap->ReadBitSet());
  // A deleted record keeps its bit until the table gives up its values.
  const std::unique_ptr<KRN_BitSet> missing = mTable->GetAllRecords();
  missing->Invert();
  nulls->Subtract(*missing);
  return nulls;
}

std::unique_ptr<KRN_BitSet> KRN_BaseField::FindNotNulls() {
  std::unique_ptr<KRN_BitSet> records = mTable->GetAllRecords();
  records->Subtract(*FindNulls());
  return records;
}

}  // namespace korrindel
