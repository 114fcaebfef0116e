/*
 * Runs a query in the engine and presents its result as columns and rows. The database owns the
 * cursors and keeps the memory of one destroyed cursor for the next. Opening a query drops the old
 * columns and builds new ones over the engine's fields, borrowing the database's table wrappers or
 * making its own. Moving and editing go straight to the engine, except that values are checked
 * before they are stored.
 */
#include "api/cursor.h"

#include <algorithm>
#include <memory>
#include <new>
#include <tuple>
#include <vector>

#include "api/api.h"
#include "api/base_object.h"
#include "api/data_base.h"
#include "engine/base_object.h"
#include "kernel/base/ownership.h"
#include "kernel/base/sanitizer.h"
#include "kernel/database/schema.h"

namespace korrindel {

// ---- The database's cursors

APX_Cursor& APX_DataBase::NewCursor() {
  std::unique_ptr<APX_CursorMemory> memory = std::move(mSpareCursor);
  if (!memory) memory = std::make_unique_for_overwrite<APX_CursorMemory>();
  APX_CursorOwner cursor(std::construct_at(reinterpret_cast<APX_Cursor*>(memory->bytes), *this));
  // The release has to come before emplace_back: if that throws, the cursor's owner alone gives
  // the memory back. Until the cursor is constructed, the unique_ptr still frees the bytes.
  std::ignore = memory.release();  // the cursor's deleter gives it back
  return *mCursors.emplace_back(std::move(cursor));
}

// The cursor lay at the start of its memory. None is kept under the address sanitizer, so that it
// still sees a cursor that is used after its destruction.
void APX_CursorDeleter::operator()(APX_Cursor* cursor) const {
  // Read first, because the reference to the database lies inside the cursor that is about to be
  // destroyed.
  APX_DataBase& database = cursor->GetDataBase();
  std::destroy_at(cursor);
  std::unique_ptr<APX_CursorMemory> memory(
      std::launder(reinterpret_cast<APX_CursorMemory*>(static_cast<void*>(cursor))));
  // One spare is enough to keep; if there is one already, the memory is freed on return.
  if (!kAddressSanitized && !database.mSpareCursor) database.mSpareCursor = std::move(memory);
}

APX_Handle<APX_Cursor> APX_DataBase::SqlSelect(std::string_view query) {
  APX_Handle cursor(NewCursor());
  const KRN_Error error = cursor->Open(query);
  if (error != KRN_Error::None) throw xKRN_Exception(error);
  return cursor;
}

// A host object that is released with one cursor may take others with it.
void APX_DataBase::DestroyCursorsOver(const ENG_BaseObject& table) {
  // The search starts anew after each Destroy, so nothing found earlier in mCursors is used once
  // the list has changed.
  const auto isOver = [&](const APX_Cursor& cursor) { return cursor.UsesBaseObject(table); };
  while (APX_Cursor* cursor = KRN_FindOwned(mCursors, isOver)) cursor->Destroy();
}

// ---- Life

APX_Cursor::APX_Cursor(APX_DataBase& database)
    : mDataBase(database), mEngine(database.GetEngine()) {}

APX_Cursor::~APX_Cursor() {
  mHostLink.TearDown(*this);
  DestroyColumns();
}

// This ends the cursor's own life, so nothing may touch it afterwards.
void APX_Cursor::Destroy() { KRN_TakeOut(mDataBase.mCursors, *this); }

KRN_Error APX_Cursor::Open(std::string_view query) {
  // The old columns refer to the engine's fields, so they go before a new query runs. After a
  // failed query the cursor has no columns.
  DestroyColumns();
  ReuseColumnMemory();
  mEngine.SetSQL(query);
  const KRN_Error error = mEngine.Execute();
  if (error == KRN_Error::None) MakeColumns();
  return error;
}

std::string APX_Cursor::GetSQLString() const { return mEngine.GetSQLString(); }

bool APX_Cursor::UsesBaseObject(const ENG_BaseObject& table) const {
  return mEngine.UsesTable(table) || FindColumnTable(table);
}

// ---- Columns

// Columns mostly come in runs from one table, whose wrapper is then found once. Like every field
// that is made, a column leaves no current table.
void APX_Cursor::MakeColumns() {
  const uint16_t count = mEngine.GetFieldCount();
  mColumns.reserve(count);
  const KRN_Table* table = nullptr;
  APX_BaseObject* wrapper = nullptr;
  // The position is wider than the count, so with 65535 columns it can reach 65536 and end the
  // loop instead of wrapping to 0.
  for (uint32_t position = 1; position <= count; ++position) {
    KRN_BaseField& column = *mEngine.GetField(static_cast<uint16_t>(position));
    // The test for a wrapper covers the first column, whose table could itself be null.
    if (!wrapper || column.GetTable() != table) {
      wrapper = &GetWrapper(ENG_GetBaseObjectOf(column));
      table = column.GetTable();
    }
    mColumns.push_back(APX_CreateColumn(*wrapper, column, mColumnMemory));
  }
  if (count != 0) {
    APX_CurrentBaseObject = nullptr;
    APX_CurrentDataBase = &mDataBase;
  }
}

void APX_Cursor::DestroyColumns() {
  // The columns were created on these wrappers, so they are destroyed before them.
  KRN_DestroyAll(mColumns);
  KRN_DestroyAll(mColumnTables);
}

void APX_Cursor::ReuseColumnMemory() {
  if (mColumns.capacity() == 0) return;  // none was taken
  // The vector's own storage comes from this memory as well. Swapping it into a temporary gives
  // that storage back before release, so mColumns is left empty and not pointing at freed memory.
  // The columns must already be destroyed.
  std::pmr::vector<KRN_Placed<APX_Field>>(&mColumnMemory).swap(mColumns);
  mColumnMemory.release();
}

APX_BaseObject* APX_Cursor::FindColumnTable(const ENG_BaseObject& table) const {
  return KRN_FindOwned(mColumnTables, [&](const APX_BaseObject& wrapper) {
    return wrapper.GetEngineTable() == &table;
  });
}

// Prefers the database's own wrapper, then one this cursor made earlier, and makes a new one last.
// A new wrapper lives until DestroyColumns.
APX_BaseObject& APX_Cursor::GetWrapper(ENG_BaseObject& table) {
  if (APX_BaseObject* wrapper = mDataBase.FindWrapper(&table)) return *wrapper;
  if (APX_BaseObject* wrapper = FindColumnTable(table)) return *wrapper;
  APX_BaseObject& wrapper =
      *mColumnTables.emplace_back(std::make_unique<APX_BaseObject>(mDataBase, table.GetName()));
  wrapper.Wrap(table);
  wrapper.WrapEngineFields();
  return wrapper;
}

APX_Field* APX_Cursor::FindField(std::string_view name) const {
  return KRN_FindOwned(mColumns, [name](const APX_Field& column) {
    return KRN_IsSameKeptName(column.GetName(), name);
  });
}

// ---- Rows

uint32_t APX_Cursor::GetRecordCount() const { return mEngine.GetRecordCount(); }
void APX_Cursor::SetRecordCount(uint32_t count) { mEngine.SetRecordCount(count); }
uint32_t APX_Cursor::GetPosition() const { return mEngine.GetCurrentPosition(); }
bool APX_Cursor::SetPosition(uint32_t position) { return mEngine.GoToRecord(position); }
bool APX_Cursor::FirstRecord() { return mEngine.FirstRecord(); }
bool APX_Cursor::LastRecord() { return mEngine.LastRecord(); }
bool APX_Cursor::NextRecord() { return mEngine.NextRecord(); }
bool APX_Cursor::PrevRecord() { return mEngine.PrevRecord(); }

// ---- Edits

bool APX_Cursor::IsReadOnly() const { return mEngine.IsReadOnly(); }
void APX_Cursor::SetBlank() { mEngine.SetBlank(); }
bool APX_Cursor::AddRecord() {
  CheckColumns(KRN_Storing::NewRecord);
  return mEngine.AddRecord();
}

bool APX_Cursor::UpdateRecord() {
  CheckColumns(KRN_Storing::Update);
  return mEngine.UpdateRecord();
}

bool APX_Cursor::UpdateAllRecords() {
  CheckColumns(KRN_Storing::Update);
  return mEngine.UpdateAllRecords();
}

// A new record has every column checked, an update just the changed ones. It runs before the
// engine call, so a check that throws keeps the engine from storing anything.
void APX_Cursor::CheckColumns(KRN_Storing storing) const {
  for (const auto& column : mColumns) {
    KRN_BaseField& field = *column->GetKernelField();
    if (storing == KRN_Storing::NewRecord || field.GetChangedFlag()) field.CheckValue(storing);
  }
}
// Deleting stores no values, so no columns are checked.
bool APX_Cursor::DeleteRecord() { return mEngine.DeleteRecord(); }
bool APX_Cursor::DeleteAllRecords() { return mEngine.DeleteAllRecords(); }
void APX_Cursor::DropRecord() { mEngine.DropRecord(); }

void APX_Cursor::ImportText(std::string_view path, char fieldDelimiter, char lineDelimiter,
                            std::string_view taskName) {
  mEngine.ImportText({path, fieldDelimiter, lineDelimiter, taskName});
}

void APX_Cursor::ExportText(std::string_view path, char fieldDelimiter, char lineDelimiter,
                            std::string_view taskName) {
  mEngine.ExportText({path, fieldDelimiter, lineDelimiter, taskName});
}

}  // namespace korrindel
