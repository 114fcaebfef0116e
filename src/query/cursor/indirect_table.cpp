#include "query/cursor/indirect_table.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/object_table.h"
#include "fields/field_factory.h"
#include "query/cursor/selection.h"
#include "query/join/tuple_sort.h"
#include "sql/select/query.h"

namespace korrindel {
namespace {

bool HasKey(const ENG_SortOrder& order, const ENG_SortItem& key) {
  return std::ranges::any_of(order, [&](const ENG_SortItem& other) {
    return other.field == key.field && other.tableSlot == key.tableSlot;
  });
}

// A whole table that is ordered by one field needs no sort, since the index lists its records that
// way. Null for any other query.
KRN_BaseField* FindIndexOrder(const SQL_Query& query) {
  const SQL_FromEntry& entry = query.from[0];
  if (query.from.size() != 1 || entry.condition || query.distinct || query.orderBy.size() != 1) {
    return nullptr;
  }
  KRN_BaseField& field = *query.orderBy[0].field;
  if (!query.orderBy[0].ascending || !field.IsIndexed() || field.IsIndexedByWords() ||
      field.GetTable() != &entry.table->GetTable()) {
    return nullptr;
  }
  return &field;
}

// A blank that is shown for want of a record is no edit.
void Show(KRN_BaseField& field, RecID record) {
  field.LoadRecord(record);
  field.SetChangedFlag(false);
}

}  // namespace

// ---- Building

// The first row, which the cursor moves to next, shows every column; only where there is none, or
// the build fails, are they shown blank here.
void ENG_CursorTable_Indirect::Build(const SQL_Query& query) {
  try {
    FillTables(query);
    BuildColumns(query);
    BuildRows(query);
  } catch (...) {
    ShowNoRecord();
    throw;
  }
  if (GetRecordCount() == 0) ShowNoRecord();
}

void ENG_CursorTable_Indirect::BuildRows(const SQL_Query& query) {
  mReadOnly = DecideReadOnly(query);
  mRows = ENG_JoinSet_Ram(std::max<uint32_t>(mTables.size(), 1));
  KRN_BaseField* key = FindIndexOrder(query);
  if (key && ListInIndexOrder(*key, *query.from[0].table)) {
    FindSlot(query.orderBy[0].tableSlot);  // the rows need no keys, but the key's table is selected
    return;
  }

  // A query that selects nothing still has rows to count.
  constexpr uint32_t kFirstEntry[] = {0};
  const std::span<const uint32_t> entries = mEntries;
  mRows = ENG_BuildJoinSet(query, entries.empty() ? kFirstEntry : entries);

  const ENG_SortOrder order = MakeOrderKeys(query);
  const bool isOrdered = query.distinct ? ApplyDistinct(order) : order.empty();
  if (!isOrdered) ENG_OrderRows(mRows, order);
}

bool ENG_CursorTable_Indirect::ListInIndexOrder(KRN_BaseField& key, const ENG_BaseObject& table) {
  const uint32_t recordCount = table.GetRecordCount();
  if (KRN_SecondaryIndex* index = key.GetIndexOfAllRecords()) {
    mIndexOrder.emplace(*index);
    mIndexOrderCount = recordCount;
    return true;
  }
  std::unique_ptr<KRN_ArraySet> records = key.FindRangeSorted({});
  if (records->GetCount() != recordCount) return false;
  mRows = ENG_JoinSet_Ram(1, records->TakeEntries());
  return true;
}

// Every entry of a base object that has a selected field, through whichever entry.
void ENG_CursorTable_Indirect::FillTables(const SQL_Query& query) {
  mEntries.reserve(query.from.size());
  mTables.reserve(query.from.size());
  for (uint32_t entry = 0; entry < query.from.size(); ++entry) {
    ENG_BaseObject* table = query.from[entry].table;
    const auto isOfTable = [&](const SQL_SelectExpr& item) {
      return query.from[item.entry].table == table;
    };
    if (std::ranges::none_of(query.items, isOfTable)) continue;
    mEntries.push_back(entry);
    mTables.push_back(table);
  }
}

void ENG_CursorTable_Indirect::BuildColumns(const SQL_Query& query) {
  mColumns.reserve(query.items.size());
  for (const SQL_SelectExpr& item : query.items) {
    const uint32_t slot = FindSlot(item.entry);
    const bool inherited = item.field->GetTable() != &mTables[slot]->GetTable();
    mColumns.push_back({KRN_CloneField(*item.field, mColumnMemory), item.field, slot, inherited});
    // A stored value is read whole with the first row, but a formula's is computed for the record
    // that it shows, which must be none until then.
    if (item.field->IsMethod()) Show(*mColumns.back().field, kNoRecord);
  }
}

void ENG_CursorTable_Indirect::ShowNoRecord() {
  for (const Column& column : mColumns) Show(*column.field, kNoRecord);
}

uint32_t ENG_CursorTable_Indirect::FindSlot(uint32_t entry) const {
  const auto found = std::ranges::find(mEntries, entry);
  if (found == mEntries.end()) throw xKRN_Exception(KRN_Error::OrderByFieldNotSelected);
  return static_cast<uint32_t>(found - mEntries.begin());
}

bool ENG_CursorTable_Indirect::DecideReadOnly(const SQL_Query& query) const {
  // A base object has one current record, so it cannot be edited as two entries.
  const auto forbidsEdits = [this](const ENG_BaseObject* table) {
    return table->IsReadOnly() || std::ranges::count(mTables, table) > 1;
  };
  if (mTables.empty() || std::ranges::any_of(mTables, forbidsEdits)) return true;
  return !HasSingleTable() && std::ranges::any_of(query.links, [](const SQL_LInfo& join) {
    return join.link->HasManySide();
  });
}

ENG_SortOrder ENG_CursorTable_Indirect::MakeOrderKeys(const SQL_Query& query) const {
  ENG_SortOrder order(query.orderBy.begin(), query.orderBy.end());
  for (ENG_SortItem& key : order) key.tableSlot = FindSlot(key.tableSlot);
  return order;
}

// The keys are exactly the columns: first those that ORDER BY names, then those that have their
// index already.
bool ENG_CursorTable_Indirect::ApplyDistinct(const ENG_SortOrder& order) {
  ENG_SortOrder keys = order;
  const bool coversOrder =
      std::erase_if(keys, [](const ENG_SortItem& key) { return key.column == 0; }) == 0;
  for (const bool indexed : {true, false}) {
    for (const Column& column : mColumns) {
      const ENG_SortItem key{.field = column.source, .tableSlot = column.slot};
      if (key.field->IsIndexed() == indexed && !HasKey(keys, key)) keys.push_back(key);
    }
  }
  ENG_KeepDistinctRows(mRows, keys);
  return coversOrder;
}

// ---- Reading

KRN_BaseField* ENG_CursorTable_Indirect::GetField(uint16_t column) const {
  return column >= 1 && column <= mColumns.size() ? mColumns[column - 1].field.get() : nullptr;
}

// Reading more rows changes no result, and so counts as reading.
std::span<const RecID> ENG_CursorTable_Indirect::GetRow(uint32_t row) const {
  if (!mIndexOrder) return mRows.GetRow(row);
  mIndexOrder->ReadUpTo(row);
  const std::span<const RecID> records = mIndexOrder->GetRecords();
  if (records.size() < row) throw xKRN_SXCorrupted();
  return records.subspan(row - 1, 1);
}

ENG_JoinSet_Ram& ENG_CursorTable_Indirect::GetAllRows() {
  if (mIndexOrder) {
    std::vector<RecID> records = mIndexOrder->TakeAll();
    if (records.size() != mIndexOrderCount) throw xKRN_SXCorrupted();
    mRows = ENG_JoinSet_Ram(1, std::move(records));
    mIndexOrder.reset();
  }
  return mRows;
}

RecID ENG_CursorTable_Indirect::FindRecord(uint32_t slot, uint32_t row) const {
  const RecID record = GetRow(row)[slot];
  return mTables[slot]->GetTable().RecordExists(record) ? record : kNoRecord;
}

RecID ENG_CursorTable_Indirect::MapToColumn(const Column& column, RecID record) const {
  if (!column.inherited) return record;
  return mTables[column.slot]->MapToAncestorRow(record, *column.source->GetTable());
}

RecID ENG_CursorTable_Indirect::GetRecordOf(uint16_t column, uint32_t row) const {
  const Column& shown = mColumns[column - 1];
  return MapToColumn(shown, FindRecord(shown.slot, row));
}

// A column that cannot be read must not leave the others showing the previous row.
void ENG_CursorTable_Indirect::LoadCurrentRecord() {
  std::exception_ptr failure;
  uint32_t slot = UINT32_MAX;
  RecID record = kNoRecord;
  for (const Column& column : mColumns) {
    try {
      if (column.slot != slot) record = FindRecord(column.slot, GetCurrentPosition());
      slot = column.slot;
      Show(*column.field, MapToColumn(column, record));
    } catch (const xKRN_Exception&) {
      Show(*column.field, kNoRecord);
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace korrindel
