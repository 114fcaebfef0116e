/*
 * Batch, run and single-record reads all go through one private mirror, so the source field keeps
 * its own record and value. Each read parks the method sources first, and the Parking destructor
 * restores them on every way out, exceptions included.
 */
#include "fields/column_reader.h"

#include "fields/field_factory.h"
#include "index/table/table.h"
#include "kernel/sets/bit_set.h"

namespace korrindel {

void KRN_ValueBatch::Clear() {
  mBytes.clear();
  // Keeps the leading 0, since value i runs from offset i to offset i + 1: appending 3 and then 5
  // bytes gives 0, 3, 8.
  mOffsets.resize(1);
  mNulls.clear();
  mWidth = 0;
}

MutableByteSpan KRN_ValueBatch::MakeRoom(size_t count, uint32_t width) {
  mWidth = width;
  mBytes.resize(count * width);
  return mBytes;
}

void KRN_ValueBatch::SetNull(size_t i) {
  if (i >= mNulls.size()) mNulls.resize(i + 1);
  mNulls[i] = 1;
  // Width 4 and i = 2 blank bytes 8 to 11; appended values have width 0, so nothing is written.
  std::fill_n(mBytes.data() + i * mWidth, mWidth, 0);
}

KRN_ColumnReader::KRN_ColumnReader(KRN_BaseField& field)
    : mMirror(KRN_CloneField(field)), mSources(field) {
  field.RequireKey();
}

const KRN_ValueBatch& KRN_ColumnReader::ReadBatch(std::span<const RecID> records) {
  const Parking parking(mSources);
  mBatch.Clear();
  if (mMirror->IsMethod() || !mMirror->HasSlots()) {
    // The qualified name calls the base class's version even where the field's class overrides it.
    mMirror->KRN_BaseField::ReadValues(records, mBatch);
  } else {
    mMirror->ReadValues(records, mBatch);
  }
  return mBatch;
}

bool KRN_ColumnReader::ReadRun(RecID first, uint32_t count, const KRN_ValueRunVisitor& visit) {
  if (mMirror->IsMethod() || !mMirror->HasSlots()) return false;
  const Parking parking(mSources);
  return mMirror->ReadValueRun(first, count, visit);
}

bool KRN_ColumnReader::ReadNullRun(RecID first, uint32_t count, const KRN_NullRunVisitor& visit) {
  const Parking parking(mSources);
  return mMirror->ReadNullRun(first, count, visit);
}

std::unique_ptr<KRN_BitSet> KRN_ColumnReader::FindRecords(
    const std::function<bool(KRN_BaseField&)>& test) {
  const KRN_Table& table = *mMirror->GetTable();
  std::unique_ptr<KRN_BitSet> found = table.MakeEmptySet();
  table.GetAllRecords()->ForEach([&](RecID record) {
    if (Read(record, test)) found->SetBit(record);
  });
  return found;
}

}  // namespace korrindel
