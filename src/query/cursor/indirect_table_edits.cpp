// An edit hands the columns' values to the fields that they mirror, and has the base objects store
// them, so that indexes, links and checks work as they do for any other change.

#include <algorithm>
#include <utility>

#include "engine/base_object.h"
#include "engine/object_table.h"
#include "index/formula/apply_formula.h"
#include "index/table/index_upkeep.h"
#include "kernel/base/scope_exit.h"
#include "query/cursor/indirect_table.h"
#include "query/text/text_exporter.h"
#include "query/text/text_importer.h"

namespace korrindel {

void ENG_CursorTable_Indirect::SetBlank() {
  for (const Column& column : mColumns) {
    if (column.field->IsMethod()) {
      column.field->LoadRecord(kNoRecord);
    } else {
      column.field->SetBlank();
    }
  }
}

// ---- The current row

bool ENG_CursorTable_Indirect::IsRowIntact() const {
  const uint32_t row = GetCurrentPosition();
  if (row == 0) return false;
  for (uint32_t slot = 0; slot < mTables.size(); ++slot) {
    if (FindRecord(slot, row) != GetRow(row)[slot]) return false;
  }
  return true;
}

void ENG_CursorTable_Indirect::PositionTables() {
  const std::span<const RecID> records = GetRow(GetCurrentPosition());
  for (size_t slot = 0; slot < mTables.size(); ++slot) mTables[slot]->GoToRecord(records[slot]);
}

// Values that were refused stay in the columns, but must not wait in the tables' fields.
void ENG_CursorTable_Indirect::DiscardTableEdits() {
  for (ENG_BaseObject* table : mTables) table->DiscardEdits();
}

bool ENG_CursorTable_Indirect::AddRecord() {
  KRN_ScopeExit discard([this] { DiscardTableEdits(); });
  for (ENG_BaseObject* table : mTables) table->SetBlank();
  for (const Column& column : mColumns) {
    if (column.field->IsStored()) column.source->SetFromField(*column.field);
  }
  // Each table checks for itself, but by then those before it would have their records.
  for (const ENG_BaseObject* table : std::span(mTables).subspan(1)) {
    for (const auto& part : table->GetTables()) part->CheckFieldsBeforeAdd();
  }
  std::vector<RecID> records;
  for (ENG_BaseObject* table : mTables) records.push_back(table->AddRecord());
  discard.Disarm();
  GetAllRows().AppendRow(records);
  return LastRecord();
}

bool ENG_CursorTable_Indirect::UpdateRecord() {
  if (!IsRowIntact()) return false;
  PositionTables();
  KRN_ScopeExit discard([this] { DiscardTableEdits(); });
  for (const Column& column : mColumns) {
    if (column.IsToBeWritten()) column.source->SetFromField(*column.field);
  }
  for (ENG_BaseObject* table : mTables) table->UpdateRecord();
  discard.Disarm();
  LoadCurrentRecord();
  return true;
}

bool ENG_CursorTable_Indirect::DeleteRecord() {
  if (!IsRowIntact()) return false;
  // The deletions change the index that rows may still be read from.
  const std::span<const RecID> records = GetAllRows().GetRow(GetCurrentPosition());
  if (std::ranges::find(records, kNoRecord) != records.end()) return false;

  for (size_t slot = 0; slot < mTables.size(); ++slot) {
    // The deletion from an earlier table may have taken this record along.
    if (mTables[slot]->GoToRecord(records[slot]) && !mTables[slot]->DeleteRecord()) return false;
  }
  DropRecord();
  return true;
}

void ENG_CursorTable_Indirect::DropRecord() {
  const uint32_t row = GetCurrentPosition();
  if (row == 0) return;
  GetAllRows().RemoveRow(row);
  GoToRecord(std::min(row, GetRecordCount()));
}

// ---- All rows

bool ENG_CursorTable_Indirect::DeleteAllRecords() {
  ENG_JoinSet_Ram& rows = GetAllRows();
  if (HasSingleTable()) mTables[0]->DeleteRecords(KRN_ArraySet(rows.GetColumn(0)));
  rows.Clear();
  GoToRecord(0);
  return true;
}

bool ENG_CursorTable_Indirect::UpdateAllRecords() {
  const auto isUnique = [](const Column& column) { return column.field->IsUnique(); };
  if (GetCurrentPosition() == 0) return false;
  if (GetRecordCount() > 1 && std::ranges::any_of(mColumns, isUnique)) return false;

  for (const Column& column : mColumns) {
    if (column.IsToBeWritten()) CheckReplacement(column);
  }
  for (const Column& column : mColumns) {
    if (column.IsToBeWritten()) ReplaceInAllRows(column);
  }
  return true;
}

// A Unique column has only one row.
void ENG_CursorTable_Indirect::CheckReplacement(const Column& column) const {
  if (column.field->HasFlags(KRN_FieldFlags::Constant)) throw xKRN_FieldIsConstant();
  if (const RecID record = MapToColumn(column, FindRecord(0, 1))) {
    KRN_CheckUnique(*column.field, record);
  }
}

void ENG_CursorTable_Indirect::ReplaceInAllRows(const Column& column) {
  std::vector<RecID> records = GetAllRows().GetColumn(0);
  for (RecID& record : records) record = MapToColumn(column, record);
  KRN_ApplyFormula task(*column.source, std::make_unique<KRN_ReplaceFormula>(*column.field),
                        std::make_unique<KRN_ArraySet>(std::move(records)), "Replacing...");
  static_cast<ENG_ObjectTable*>(column.source->GetTable())->RewriteColumn(*column.source, task);
}

// ---- Delimited text

void ENG_CursorTable_Indirect::ImportText(const ENG_TextFile& file) {
  std::vector<KRN_BaseField*> fields;
  for (const Column& column : mColumns) fields.push_back(column.source);
  KRN_TextImporter importer(file, *mTables[0], std::move(fields));
  importer.Run();
  if (importer.GetState() == KRN_TaskState::New) return;

  KRN_ArraySet& added = importer.GetAddedRecords();
  ENG_JoinSet_Ram& rows = GetAllRows();
  if (rows.GetRowCount() == 0) {
    rows = ENG_JoinSet_Ram(added);
    return;
  }
  KRN_ArraySet old(rows.GetColumn(0));
  const uint32_t row = GetCurrentPosition();
  const RecID shown = old.GetItem(row);
  const std::unique_ptr<KRN_ArraySet> all = old.Union(&added);
  rows = ENG_JoinSet_Ram(*all);
  // An edit must never hit another record than the one that the columns show.
  if (all->GetItem(row) != shown || added.Contains(shown)) GoToRecord(row);
}

void ENG_CursorTable_Indirect::ExportText(const ENG_TextFile& file) {
  const auto findRecord = [this](uint16_t column, uint32_t row) {
    return GetRecordOf(column, row);
  };
  KRN_TextExporter(file, *this, findRecord).Run();
  if (!HasSingleTable()) LastRecord();
}

}  // namespace korrindel
