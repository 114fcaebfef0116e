/*
 * Names, creates and transfers the file of a field's sort map, converting entries where the file's
 * byte order is foreign.
 */
#include "index/sort/sort_map.h"

#include "fields/base_field.h"
#include "fields/field_owner.h"
#include "index/table/table.h"
#include "kernel/base/reserve.h"
#include "kernel/database/database.h"

namespace korrindel {
namespace {

KRN_FileID GetSortMapID(const KRN_BaseField& field) {
  // That of the column's own field: a child's copy has another owner, with ordinals of its own.
  const KRN_FieldOwner* owner = field.GetDescription().fields.front()->GetOwner();
  // A field without an owner goes by its table's file number.
  const uint32_t number = owner ? owner->GetID() : field.GetTable()->GetFileID().number;
  return {number, KRN_FileKind::SortMap, field.GetFieldNumber()};
}

}  // namespace

KRN_SM::KRN_SM(uint32_t entryCount, const KRN_BaseField& field)
    : KRN_EmbededFile(*field.GetDataBase()->GetIndexVolume(/*writable=*/false),
                      GetSortMapID(field)),
      mEntryCount(entryCount) {
  SetWriteOrder(KRN_WriteOrder::Indexes);
}

void KRN_SM::Create() {
  MoveToWritableVolume();
  KRN_EmbededFile::Create();
  const KRN_FileCloser open(*this);
  // Sets the full length at once, four bytes an entry: 11 entries make 44 bytes. The file has to
  // be open for this.
  SetLength(OffsetOf(mEntryCount));
}

std::vector<uint32_t> KRN_SM::ReadAll() {
  std::vector<uint32_t> entries = KRN_MakeZeros<uint32_t>(mEntryCount);
  const KRN_ReadAheadGuard readAhead(*this);
  ReadFrom(0, AsMutableBytes(entries));
  if (IsForeign()) KRN_SwapInPlace<uint32_t>(entries.data(), entries.size());
  return entries;
}

void KRN_SM::WriteAll(std::vector<uint32_t> entries) {
  // The vector is this call's own, so swapping it in place does not touch the caller's entries
  // unless they were moved in.
  if (IsForeign()) KRN_SwapInPlace<uint32_t>(entries.data(), entries.size());
  WriteTo(0, AsMutableBytes(entries));
}

}  // namespace korrindel
