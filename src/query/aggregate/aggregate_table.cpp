#include "query/aggregate/aggregate_table.h"

#include <numeric>
#include <utility>
#include <vector>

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
  if (!ENG_FillTotalsOfRange(*mTable, query)) {
    ENG_FillRows(*mTable, query, ENG_BuildJoinSet(query, entries));
  }
  BuildRowOrder(query);
}

void ENG_CursorTable_Tmp::BuildRowOrder(const SQL_Query& query) {
  ENG_SortOrder order;
  for (const ENG_SortItem& key : query.orderBy) {
    order.push_back({key.column, key.ascending, GetField(key.column)});
  }
  ENG_JoinSet_Ram rows(*mTable->GetAllRecords());
  if (rows.GetRowCount() > 1) ENG_OrderRows(rows, order);
  mRowOrder = std::move(rows);
}

uint16_t ENG_CursorTable_Tmp::GetFieldCount() const { return mTable ? mTable->GetFieldCount() : 0; }

KRN_BaseField* ENG_CursorTable_Tmp::GetField(uint16_t column) const {
  return mTable ? mTable->GetField(column) : nullptr;
}

RecID ENG_CursorTable_Tmp::GetRecordOf(uint16_t /*column*/, uint32_t row) const {
  return mRowOrder.GetRecord(row, 0);
}

void ENG_CursorTable_Tmp::LoadCurrentRecord() {
  mTable->GoToRecord(mRowOrder.GetRecord(GetCurrentPosition(), 0));
}

void ENG_CursorTable_Tmp::ExportText(const ENG_TextFile& file) {
  KRN_TextExporter(file, *this, [](uint16_t /*column*/, uint32_t group) { return group; }).Run();
}

}  // namespace korrindel
