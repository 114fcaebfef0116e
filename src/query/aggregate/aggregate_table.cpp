/*
 * Computes an aggregate query's result once into a temporary table and then serves its rows from
 * there. Build creates the columns, fills in the groups, sorts the rows and last copies the values
 * into memory. A move to a row finds its record through the row order, then shows the copied
 * slots, or reads the table where there are no copies or its revision has moved on.
 */
#include "query/aggregate/aggregate_table.h"

#include <cstddef>
#include <numeric>
#include <utility>
#include <vector>

#include "engine/object_table.h"
#include "fields/column_reader.h"
#include "kernel/sets/bit_set.h"
#include "query/aggregate/aggregate_columns.h"
#include "query/aggregate/aggregator.h"
#include "query/cursor/selection.h"
#include "query/join/tuple_sort.h"
#include "query/text/text_exporter.h"
#include "sql/select/query.h"

namespace korrindel {

ENG_CursorTable_Tmp::ENG_CursorTable_Tmp(ENG_DataBase& database) : ENG_CursorTable_Base(database) {}

ENG_CursorTable_Tmp::~ENG_CursorTable_Tmp() = default;

void ENG_CursorTable_Tmp::Build(const SQL_Query& query) {
  mTable = ENG_BaseObject::CreateTemporary(GetDataBase(), "tmp");
  ENG_AddResultColumns(*mTable, query.items);

  std::vector<uint32_t> entries(query.from.size());
  std::iota(entries.begin(), entries.end(), 0);
  // Tried first, as it needs no join set. When it returns false it has written nothing, so
  // ENG_FillRows starts on an empty table.
  if (!ENG_FillTotalsOfRange(*mTable, query)) {
    ENG_FillRows(*mTable, query, ENG_BuildJoinSet(query, entries));
  }
  BuildRowOrder(query);
  CopyColumns();
}

void ENG_CursorTable_Tmp::CopyColumns() {
  const ENG_ObjectTable& table = mTable->GetTable();
  const uint32_t count = table.GetRecordCount();
  // A slot is found from the record's number alone, so the records must run from 1 to the count
  // without a gap.
  if (count == 0 || table.GetHighestRecord() != count) return;
  uint64_t width = 0;
  for (const KRN_BaseField* field : table.GetFields()) width += field->GetValueSize();
  // At 24 bytes a record, 2,796,202 records are still copied, and one more is not.
  if (width * count > kMostCopiedBytes) return;
  for (KRN_BaseField* field : table.GetFields()) {
    if (field->GetType() == KRN_FieldType::ID) {
      mRecordNumbers.push_back(field);
    } else if (!CopyColumn(*field, count)) {
      // All or nothing: LoadCurrentRecord takes any copies for the whole set, and a field left out
      // would keep the value of an earlier row.
      mCopies.clear();
      mRecordNumbers.clear();
      return;
    }
  }
  mCopiedRevision = table.GetRevision();
}

bool ENG_CursorTable_Tmp::CopyColumn(KRN_BaseField& field, uint32_t recordCount) {
  if (field.IsLocked() || field.IsMethod()) return false;
  const uint32_t width = field.GetValueSize();
  ColumnCopy copy{&field, width, {}};
  copy.values.reserve(size_t{recordCount} * width);
  bool fits = true;
  // The pieces come in order, one after the other.
  const auto take = [&](uint32_t offset, ByteSpan values, const KRN_NullBits& pieceNulls) {
    // A piece must hold whole slots and start where the last one ended: at a width of 4, offset
    // 100 needs 400 bytes gathered so far. After one misfit the rest are ignored.
    if (!fits || values.size() % width != 0 || size_t{offset} * width != copy.values.size()) {
      fits = false;
      return;
    }
    copy.values.insert(copy.values.end(), values.begin(), values.end());
    pieceNulls.ForEachNull(static_cast<uint32_t>(values.size() / width), [&](uint32_t i) {
      if (copy.nulls.GetBitCount() == 0) copy.nulls.Allocate(recordCount);
      // Bits go by record number, which starts at 1: value 5 of the piece at offset 100 is record
      // 106.
      copy.nulls.SetBit(offset + i + 1);
    });
  };
  // The size is compared as well, which catches pieces that stop short of the last record.
  if (!KRN_ColumnReader(field).ReadRun(1, recordCount, take) || !fits ||
      copy.values.size() != size_t{recordCount} * width) {
    return false;
  }
  mCopies.push_back(std::move(copy));
  return true;
}

void ENG_CursorTable_Tmp::BuildRowOrder(const SQL_Query& query) {
  ENG_SortOrder order;
  for (const ENG_SortItem& key : query.orderBy) {
    order.push_back({key.column, key.ascending, GetField(key.column)});
  }
  ENG_JoinSet_Ram rows(*mTable->GetAllRecords());
  if (rows.GetRowCount() > 1) ENG_OrderRows(rows, order);
  // Set only once the sorting is done, so a failure before this leaves a newly made result without
  // rows.
  mRowOrder = std::move(rows);
}

uint16_t ENG_CursorTable_Tmp::GetFieldCount() const { return mTable ? mTable->GetFieldCount() : 0; }

KRN_BaseField* ENG_CursorTable_Tmp::GetField(uint16_t column) const {
  return mTable ? mTable->GetField(column) : nullptr;
}

RecID ENG_CursorTable_Tmp::GetRecordOf(uint16_t /*column*/, uint32_t row) const {
  // Every column comes from the one temporary table, so the row's only record is in slot 0.
  return mRowOrder.GetRecord(row, 0);
}

void ENG_CursorTable_Tmp::LoadCurrentRecord() {
  const RecID record = mRowOrder.GetRecord(GetCurrentPosition(), 0);
  ENG_ObjectTable& table = mTable->GetTable();
  if (mCopies.empty() || table.GetRevision() != mCopiedRevision) {
    mTable->GoToRecord(record);
    return;
  }
  // Moves the table without reading its fields; the loops below then give each one its value.
  table.SetCurrentRecordOnly(record);
  for (const ColumnCopy& copy : mCopies) {
    copy.field->ShowValue(record, copy.GetSlot(record), copy.IsNull(record));
  }
  for (KRN_BaseField* field : mRecordNumbers) field->ReadRecord(record);
}

void ENG_CursorTable_Tmp::ExportText(const ENG_TextFile& file) {
  KRN_TextExporter(file, *this, [](uint16_t /*column*/, uint32_t group) { return group; }).Run();
}

}  // namespace korrindel
