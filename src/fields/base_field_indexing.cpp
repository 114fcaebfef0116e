/*
 * Turns a field's value into keys and keeps the column's index and sort map in step with its
 * records. Index work other than flushing goes through MakeIndex, which creates the index object
 * on first use and stores it in the description. Adding and removing share WithKeys, so both
 * derive the same keys from a value. The sort map is dropped when a record is added, because its
 * ranks would no longer fit.
 */
#include <algorithm>

#include "fields/base_field.h"
#include "index/build/field_sorter.h"
#include "index/secondary/index_kinds.h"
#include "index/sort/sort_map.h"
#include "index/table/table.h"

namespace korrindel {

KRN_Key KRN_BaseField::GetRawValue(KRN_KeyBuffer& buffer) {
  if (IsNull()) return nullptr;
  std::copy_n(mValue.bytes.data(), mValue.length, buffer.data());
  return buffer.data();
}

void KRN_BaseField::SetRawValue(KRN_Key key) {
  std::copy_n(key, mValue.length, mValue.bytes.data());
  MarkAssigned();
}

uint8_t KRN_BaseField::GetKeyFirstByte(KRN_Key key) const {
  const auto firstByte = GetKeyByteFunction().firstByte;
  return firstByte ? firstByte(key) : 0;
}

// A null compares as the blank value that it holds.
int KRN_BaseField::CompareRawValue(KRN_Key b) {
  // The braces matter: for a null, GetRawValue returns without writing the buffer, so its initial
  // contents are what gets compared.
  KRN_KeyBuffer buffer{};
  const KRN_Key key = GetRawValue(buffer);
  return CompareRawValues(key ? key : buffer.data(), b);
}

std::unique_ptr<KRN_SecondaryIndex> KRN_BaseField::NewIndexObject(bool unique) {
  if (unique) return std::make_unique<KRN_SXUnique>(GetFieldNumber(), *this);
  return std::make_unique<KRN_SXNotUnique>(GetFieldNumber(), *this);
}

KRN_SecondaryIndex* KRN_BaseField::MakeIndex() {
  std::unique_ptr<KRN_SecondaryIndex>& index = mDescription->index;
  if (!index && mTable && IsIndexed()) {
    index = NewIndexObject(IsUnique());
    if (index && GetCiphers()) index->SetEncryption(GetEncryption(), GetDecryption());
  }
  // Field objects share the description, so the index is pointed at the calling one each time.
  if (index) index->SetField(*this);
  return index.get();
}

KRN_SecondaryIndex* KRN_BaseField::RequireIndex() {
  RequireKey();
  // SetFlags drops flags that the field's rules forbid, so the field may stay without an index and
  // callers must test the result for null.
  if (!IsIndexed()) SetFlags(KRN_FieldFlags::Indexed, /*store=*/true);
  return MakeIndex();
}

void KRN_BaseField::CreateIndexFile() {
  RequireKey();
  if (KRN_SecondaryIndex* index = MakeIndex()) index->Create();
}

bool KRN_BaseField::BuildIndex() {
  if (KRN_SecondaryIndex* index = MakeIndex()) {
    RequireKey();
    index->Build();
  }
  return mTable && IsIndexed();
}

void KRN_BaseField::RebuildIndex() {
  if (KRN_SecondaryIndex* index = MakeIndex()) {
    RequireKey();
    index->Rebuild();
  }
}

void KRN_BaseField::DropIndex() {
  if (KRN_SecondaryIndex* index = MakeIndex()) index->Delete();
  DropSortMap();
}

// Also frees the object, which a change of Unique needs: MakeIndex picks the class only when there
// is no object yet.
void KRN_BaseField::DiscardIndex() {
  DropIndex();
  mDescription->index.reset();
}

void KRN_BaseField::FlushIndex() {
  if (GetIndex()) GetIndex()->Flush();
}

void KRN_BaseField::DefragmentIndex() {
  if (KRN_SecondaryIndex* index = MakeIndex()) {
    RequireKey();
    index->Defragment();
  }
}

// The keys point into local storage, so the callback must finish with them before it returns. A
// stored value must already be in the field; only a formula is calculated here.
template <class Use>
void KRN_BaseField::WithKeys(RecID record, Use use) {
  RequireKey();
  if (IsMethod()) CalculateMethod(record);
  if (IsIndexedByWords()) {
    const std::vector<std::string> words = GetWordKeys();
    std::vector<KRN_Key> keys;
    keys.reserve(words.size());
    for (const std::string& word : words) keys.push_back(AsBytes(word).data());
    return use(keys);
  }
  KRN_KeyBuffer buffer;
  const KRN_Key key = GetRawValue(buffer);
  // A null gives an empty span, not a null key, so nothing is added or removed for it.
  use(std::span(&key, key ? 1 : 0));
}

void KRN_BaseField::AddToIndex(RecID record, KRN_FieldSorter* sorter) {
  if (record == kNoRecord) record = mCurrentRecord;
  if (sorter) {
    return WithKeys(record, [&](std::span<const KRN_Key> keys) {
      for (const KRN_Key key : keys) sorter->Add(key, record);
    });
  }
  // A sort map has no room for another rank.
  if (mDescription->sortMap) DropSortMap();
  if (KRN_SecondaryIndex* index = MakeIndex()) {
    WithKeys(record, [&](std::span<const KRN_Key> keys) { index->InsertKeys(keys, record); });
  }
}

void KRN_BaseField::RemoveFromIndex(RecID record) {
  if (record == kNoRecord) record = mCurrentRecord;
  if (mDescription->sortMap) mDescription->sortMap->Put(record, 0);
  if (KRN_SecondaryIndex* index = MakeIndex()) {
    WithKeys(record, [&](std::span<const KRN_Key> keys) { index->RemoveKeys(keys, record); });
  }
}

void KRN_BaseField::DropSortMap() {
  std::unique_ptr<KRN_SM> map = std::move(mDescription->sortMap);
  // With no map in memory, one is made just to be closed and deleted.
  if (!map && mTable) map = std::make_unique<KRN_SM>(0, *this);
  if (map) map->CloseAndDelete();
}

}  // namespace korrindel
