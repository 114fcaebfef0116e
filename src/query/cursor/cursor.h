// A cursor runs a SELECT and presents its result:
//
//   ENG_Cursor cursor(database);
//   cursor.SetSQL("SELECT name FROM people WHERE age > 40 ORDER BY name");
//   if (cursor.Execute() != KRN_Error::None) ...
//   for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord()) ...
//
// The failure of a query is returned and kept as a code, and so is the refusal of an edit. Whatever
// goes wrong while rows are read or edited is raised. Without a result, a cursor has neither rows
// nor columns and is read-only.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/registered_cursor.h"
#include "kernel/base/error.h"
#include "query/cursor/i_table.h"
#include "query/cursor/indirect_table.h"
#include "sql/select/query.h"

namespace korrindel {

class ENG_BaseObject;
class ENG_CursorTable_Tmp;

class ENG_Cursor final : public ENG_I_Table, public ENG_RegisteredCursor {
 public:
  // When the database closes, the cursor loses its result, columns included, and every later query
  // fails with DatabaseIsNotOpened.
  explicit ENG_Cursor(ENG_DataBase& database);
  ~ENG_Cursor() override;
  ENG_Cursor(const ENG_Cursor&) = delete;
  ENG_Cursor& operator=(const ENG_Cursor&) = delete;

  // ---- The query

  // Drops the result and the error code, and parses the text.
  KRN_Error SetSQL(std::string_view text);
  // Drops the result, and unless there is an error code builds it anew and loads the first row. A
  // build that fails keeps the rows that it had by then.
  KRN_Error Execute();

  // The text as it was given, but with a blank for every CR and LF.
  std::string GetSQLString() const;
  // Stays until the next SetSQL.
  KRN_Error GetErrorCode() const { return mErrorCode; }

  // Whether the FROM list has the base object, or one that inherits from it, or whether it
  // holds the aggregates. Such a cursor must be destroyed before the base object is dropped, or one
  // of its fields deleted, retyped or resized.
  bool UsesTable(const ENG_BaseObject& table) const;

  // ---- Rows and columns

  uint16_t GetFieldCount() const override;
  KRN_BaseField* GetField(uint16_t column) const override;
  uint32_t GetRecordCount() const override;
  // No kind of result can be cut or extended this way, so it does nothing.
  void SetRecordCount(uint32_t /*count*/) {}

  bool FirstRecord() override;
  bool LastRecord() override;
  bool NextRecord() override;
  bool PrevRecord() override;
  bool GoToRecord(uint32_t row) override;
  uint32_t GetCurrentPosition() const override;

  // ---- Editing

  // True for aggregates, on a read-only database, and for rows of several tables that hold one
  // table twice or were joined along a link with a many side.
  bool IsReadOnly() const;

  // These three work on a read-only result too.
  void SetBlank() override;
  // Takes the current row out of the result, and leaves its records alone.
  void DropRecord();
  void ExportText(const ENG_TextFile& file) override;

  // The others are then refused: they change nothing, and set the error code to CannotBeUpdated.
  bool AddRecord() override;
  bool UpdateRecord() override;
  bool DeleteRecord() override;
  bool DeleteAllRecords() override;
  // These two are also refused for rows of several tables.
  void ImportText(const ENG_TextFile& file) override;
  // Writes the changed columns to the records of all rows, and flushes the database. False without
  // a current row, and for several rows when any column is Unique. A column that is Constant, or
  // whose value would be a duplicate, raises before anything is written.
  bool UpdateAllRecords();

 private:
  void Discard() noexcept override;

  void DropTable() noexcept;
  void BuildTable();
  // Makes mText a copy of the text, with a blank behind it and a blank for every CR and LF.
  void CopyText(std::string_view text);
  bool AdmitEdit(bool needsSingleTable = false);

  // The text with a blank behind it. One of a few hundred bytes, as nearly all are, lies in the
  // cursor itself, so that a query takes no memory for it.
  static constexpr size_t kShortText = 256;
  std::string_view mText;
  std::array<char, kShortText> mShortText;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::string mLongText;
  KRN_Error mErrorCode = KRN_Error::None;
  std::optional<SQL_Query> mQuery;
  // The result, if any: the rows of a query without aggregates lie in the cursor itself.
  std::optional<ENG_CursorTable_Indirect> mIndirectTable;
  std::unique_ptr<ENG_CursorTable_Tmp> mAggregates;
  ENG_CursorTable_Base* mTable = nullptr;
};

}  // namespace korrindel
