/*
 * Keeps the table and its index in step through separate calls, so that a test can also store a
 * record that the index does not know. An update or deletion first goes to its record and takes
 * the key out while the field still holds the old value. Only then is the new value assigned and
 * written, and its key added.
 */
#include "tests/index/secondary/indexed_column.h"

#include "fields/field_factory.h"
#include "fields/numeric/pointer_fields.h"
#include "kernel/sets/array_set.h"

namespace korrindel::test {

IndexedColumn::IndexedColumn(KRN_FieldType type, KRN_FieldFlags flags, KRN_ByteOrder order)
    : mTable({.order = order}) {
  KRN_BaseField& field = type == KRN_FieldType::TablePtr
                             ? mTable.Add<BF_TablePTR>("value", nullptr)
                             : mTable.Add(KRN_CreateField("value", type));
  field.SetFlags(flags | KRN_FieldFlags::Indexed, /*store=*/true);
}

void IndexedColumn::Assign(const Value& value) {
  if (value) {
    GetField().SetRawValue(*value);
  } else {
    GetField().SetBlank();
  }
}

RecID IndexedColumn::Store(const Value& value) {
  GetField().SetBlank();
  Assign(value);
  return mTable->AddRecord();
}

RecID IndexedColumn::Add(const Value& value) {
  const RecID record = Store(value);
  // AddToIndex is given no record number, so it has to follow the adding of the record.
  GetField().AddToIndex();
  return record;
}

void IndexedColumn::Update(RecID record, const Value& value) {
  mTable->GoToRecord(record);
  GetField().RemoveFromIndex();
  Assign(value);
  mTable->UpdateRecord();
  GetField().AddToIndex();
}

void IndexedColumn::Delete(RecID record) {
  mTable->GoToRecord(record);
  GetField().RemoveFromIndex();
  mTable->DeleteRecord();
}

std::vector<RecID> IndexedColumn::Find(const KRN_KeyBounds& bounds) const {
  return RecordsOf(*GetIndex().FindRange(bounds));
}

std::vector<uint8_t> ReadIndexFile(KRN_SecondaryIndex& index) {
  std::vector<uint8_t> bytes(index.GetLength());
  index.ReadFrom(0, bytes);
  return bytes;
}

std::vector<uint8_t> ReadIndexPage(KRN_SecondaryIndex& index, uint32_t page) {
  std::vector<uint8_t> bytes(index.GetPageSize());
  // The inventory maps the logical page to its place in the file, which may differ once pages have
  // moved.
  index.ReadFrom(index.GetPageOffset(index.GetInventory().GetPhysicalPage(page)), bytes);
  return bytes;
}

}  // namespace korrindel::test
