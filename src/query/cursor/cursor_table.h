#pragma once

#include <cstdint>
#include <vector>

#include "fields/base_field.h"
#include "query/cursor/i_table.h"

namespace korrindel {

class ENG_DataBase;
struct SQL_Query;

// The result of one query. The base keeps the current row, and cannot be edited.
class ENG_CursorTable_Base : public ENG_I_Table {
 public:
  ~ENG_CursorTable_Base() override = default;
  ENG_CursorTable_Base(const ENG_CursorTable_Base&) = delete;
  ENG_CursorTable_Base& operator=(const ENG_CursorTable_Base&) = delete;

  ENG_DataBase& GetDataBase() const { return mDataBase; }

  // Makes the columns and the rows, once; no row is current yet. After a failure the table is still
  // fit for use, with whatever rows it has by then.
  virtual void Build(const SQL_Query& query) = 0;

  bool FirstRecord() final { return MoveTo(1); }
  bool LastRecord() final { return MoveTo(GetRecordCount()); }
  bool NextRecord() final { return MoveTo(mPosition + 1); }
  bool PrevRecord() final { return MoveTo(mPosition - 1); }
  bool GoToRecord(uint32_t row) final;
  uint32_t GetCurrentPosition() const final { return mPosition; }

  // The values of an existing row, one for each column, which all keep their own. Those of the BLOB
  // kinds are left empty and null.
  std::vector<KRN_FieldValue> ReadRowValues(uint32_t row) const;

  // The cursor asks these two before it passes an edit on. ImportText and UpdateAllRecords need
  // rows that are the records of a single table.
  virtual bool IsReadOnly() const { return true; }
  virtual bool HasSingleTable() const { return true; }

  void SetBlank() override {}
  bool AddRecord() override { return false; }
  bool UpdateRecord() override { return false; }
  bool DeleteRecord() override { return false; }
  bool DeleteAllRecords() override { return false; }
  void ImportText(const ENG_TextFile& /*file*/) override {}
  // See ENG_Cursor.
  virtual bool UpdateAllRecords() { return false; }
  virtual void DropRecord() {}

 protected:
  explicit ENG_CursorTable_Base(ENG_DataBase& database) : mDataBase(database) {}

 private:
  // The record of its field's table that an existing column shows in an existing row; 0 for none.
  virtual RecID GetRecordOf(uint16_t column, uint32_t row) const = 0;
  // Reads the values of the current row, which exists, into the columns.
  virtual void LoadCurrentRecord() = 0;

  bool MoveTo(uint32_t row);

  ENG_DataBase& mDataBase;
  uint32_t mPosition = 0;
};

}  // namespace korrindel
