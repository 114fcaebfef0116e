#pragma once

#include <cstdint>

#include "query/text/text_file.h"

namespace korrindel {

class KRN_BaseField;

// Rows and columns, both counted from 1. The columns are fields that show the current row.
class ENG_I_Table {
 public:
  virtual ~ENG_I_Table() = default;

  virtual uint16_t GetFieldCount() const = 0;
  // Null when there is no such column.
  virtual KRN_BaseField* GetField(uint16_t column) const = 0;
  virtual uint32_t GetRecordCount() const = 0;

  // ---- Navigation. A move that finds its row loads the columns and returns true.

  virtual bool FirstRecord() = 0;
  virtual bool LastRecord() = 0;
  // These two stay where they are at either end. Without a current row, the next is the first.
  virtual bool NextRecord() = 0;
  virtual bool PrevRecord() = 0;
  // When there is no such row, none is current afterwards, and SetBlank is called.
  virtual bool GoToRecord(uint32_t row) = 0;
  // 0 when no row is current.
  virtual uint32_t GetCurrentPosition() const = 0;

  // ---- Editing. The rows are never sorted or filtered again.

  virtual void SetBlank() = 0;
  // Stores the columns' values as a new record in each table. Its row is the last, and current.
  virtual bool AddRecord() = 0;
  // Writes the changed columns. False, and no change, without a current row or when one of its
  // records no longer exists.
  virtual bool UpdateRecord() = 0;
  // Deletes the records of the current row, whose place the next row takes. False as UpdateRecord
  // is, and when a table refuses; the tables before that one have then deleted theirs.
  virtual bool DeleteRecord() = 0;
  // Removes all rows. Their records are deleted only if they are of a single table.
  virtual bool DeleteAllRecords() = 0;

  // Adds a record and a row for each line. If there were rows, all then stand in record order.
  virtual void ImportText(const ENG_TextFile& file) = 0;
  virtual void ExportText(const ENG_TextFile& file) = 0;
};

}  // namespace korrindel
