// A cursor runs one SELECT. Its columns are typed fields, which show the values of the current row
// and take those of an edit.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "api/host_link.h"
#include "kernel/base/error.h"
#include "kernel/base/ownership.h"
#include "query/cursor/cursor.h"

namespace korrindel {

class APX_BaseObject;
class APX_DataBase;
class APX_Field;
class ENG_BaseObject;

class APX_Cursor final {
 public:
  // See APX_DataBase::NewCursor.
  explicit APX_Cursor(APX_DataBase& database);
  APX_Cursor(const APX_Cursor&) = delete;
  APX_Cursor& operator=(const APX_Cursor&) = delete;
  ~APX_Cursor();

  // Has the database destroy it.
  void Destroy();

  APX_HostLink<APX_Cursor>& GetHostLink() { return mHostLink; }
  APX_DataBase& GetDataBase() const { return mDataBase; }

  // Runs the query, and makes the first row current. One that fails gives its code, and leaves no
  // columns. A second query replaces the first, whose columns are destroyed.
  [[nodiscard]] KRN_Error Open(std::string_view query);
  std::string GetSQLString() const;
  // Whether the result is over the table, or has it as its work table.
  bool UsesBaseObject(const ENG_BaseObject& table) const;

  // ---- Columns. Positions count from 1, and names ignore case and count as far as they are kept.
  // Null when there is none.

  uint16_t GetFieldCount() const { return static_cast<uint16_t>(mColumns.size()); }
  APX_Field* GetField(uint32_t position) const {
    return position - 1 < mColumns.size() ? mColumns[position - 1].get() : nullptr;
  }
  APX_Field* FindField(std::string_view name) const;

  // ---- Rows, as in ENG_Cursor. Positions count from 1, and 0 is none.

  uint32_t GetRecordCount() const;
  void SetRecordCount(uint32_t count);
  uint32_t GetPosition() const;
  bool SetPosition(uint32_t position);
  bool FirstRecord();
  bool LastRecord();
  bool NextRecord();
  bool PrevRecord();

  // ---- Edits. A read-only result refuses them by answering false. Those that write values raise
  // WrongFieldType for a pointer at a record that its target does not have.

  bool IsReadOnly() const;
  void SetBlank();
  bool AddRecord();
  bool UpdateRecord();
  bool UpdateAllRecords();
  bool DeleteRecord();
  bool DeleteAllRecords();
  // Takes the current row out of the result, and deletes no record.
  void DropRecord();

  void ImportText(std::string_view path, char fieldDelimiter, char lineDelimiter,
                  std::string_view taskName);
  void ExportText(std::string_view path, char fieldDelimiter, char lineDelimiter,
                  std::string_view taskName);

 private:
  void MakeColumns();
  void DestroyColumns();
  // Gives the memory of the destroyed columns back whole, for those of another query.
  void ReuseColumnMemory();
  APX_BaseObject* FindColumnTable(const ENG_BaseObject& table) const;
  // Raises what KRN_BaseField::CheckValue raises for the columns' values.
  // An update checks only the values that it changes.
  void CheckColumns(KRN_Storing storing) const;
  APX_BaseObject& GetWrapper(ENG_BaseObject& table);

  // A result's columns are made in memory of the cursor's own, which a few of them fill without
  // asking the allocator, and which is given back whole when they are gone.
  static constexpr size_t kColumnBytes = 640;

  APX_DataBase& mDataBase;
  ENG_Cursor mEngine;
  // For the tables that the database does not wrap: a work table, or a system table.
  std::vector<std::unique_ptr<APX_BaseObject>> mColumnTables;
  KRN_LocalMemory<kColumnBytes> mColumnMemory;
  std::pmr::vector<KRN_Placed<APX_Field>> mColumns{&mColumnMemory};
  APX_HostLink<APX_Cursor> mHostLink;
};

// Room for one cursor, which a database keeps.
struct APX_CursorMemory {
  alignas(APX_Cursor) std::byte bytes[sizeof(APX_Cursor)];
};

}  // namespace korrindel
