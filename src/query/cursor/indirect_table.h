// The result of a query without aggregates. It copies no values: a row is a tuple of record
// numbers, one for each result table, and a column is a mirror of a table's field, which reads the
// record that the current row names.
//
//   SELECT b.title, a.name FROM a, b, c ...      result tables   a   b      c is not selected
//                                                row 1           4   17
//                                                row 2           4   0      no partner in b
//
// A record that has been deleted since the query ran shows as blank, like a missing partner.
//
// The rows of a whole table in the order of an index that holds every record are read from the
// index only as far as they are asked for, and all of them before anything needs the whole list.
// The index has them read before it changes, so they are those that it held when the query ran.
//
// Building and reading are in indirect_table.cpp, and editing in indirect_table_edits.cpp.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <vector>

#include "index/secondary/index_reader.h"
#include "index/sort/sort_order.h"
#include "kernel/base/ownership.h"
#include "query/cursor/cursor_table.h"
#include "query/join/ram_join_set.h"

namespace korrindel {

class ENG_BaseObject;

class ENG_CursorTable_Indirect final : public ENG_CursorTable_Base {
 public:
  explicit ENG_CursorTable_Indirect(ENG_DataBase& database) : ENG_CursorTable_Base(database) {}

  // Raises OrderByFieldNotSelected when a key is of no result table; the rows are then unsorted.
  void Build(const SQL_Query& query) override;

  uint16_t GetFieldCount() const override { return static_cast<uint16_t>(mColumns.size()); }
  KRN_BaseField* GetField(uint16_t column) const override;
  uint32_t GetRecordCount() const override {
    return mIndexOrder ? mIndexOrderCount : mRows.GetRowCount();
  }

  bool IsReadOnly() const override { return mReadOnly; }
  bool HasSingleTable() const override { return mTables.size() == 1; }

  void SetBlank() override;
  bool AddRecord() override;
  bool UpdateRecord() override;
  bool UpdateAllRecords() override;
  bool DeleteRecord() override;
  bool DeleteAllRecords() override;
  void DropRecord() override;
  void ImportText(const ENG_TextFile& file) override;
  void ExportText(const ENG_TextFile& file) override;

 private:
  struct Column {
    bool IsToBeWritten() const { return field->GetChangedFlag() && field->IsStored(); }

    KRN_Placed<KRN_BaseField> field;
    KRN_BaseField* source;  // the table's field, through which edits go
    uint32_t slot;          // the result table
    bool inherited;         // the field has the record numbers of an ancestor
  };

  // False when some records have no key, and so are not in the index.
  bool ListInIndexOrder(KRN_BaseField& key, const ENG_BaseObject& table);
  void FillTables(const SQL_Query& query);
  // A formula's column shows no record at once; the others wait for the first row, or for
  // ShowNoRecord where there is none.
  void BuildColumns(const SQL_Query& query);
  void BuildRows(const SQL_Query& query);
  void ShowNoRecord();
  uint32_t FindSlot(uint32_t entry) const;
  bool DecideReadOnly(const SQL_Query& query) const;
  ENG_SortOrder MakeOrderKeys(const SQL_Query& query) const;
  // Returns whether that has left the rows in the given order.
  bool ApplyDistinct(const ENG_SortOrder& order);

  // The records of an existing row. Valid until the rows change, or more of them are read.
  std::span<const RecID> GetRow(uint32_t row) const;
  // The rows, all read, for a change or a pass over all of them.
  ENG_JoinSet_Ram& GetAllRows();
  // The record of a result table in a row; 0 when there is none, or no longer.
  RecID FindRecord(uint32_t slot, uint32_t row) const;
  // The record of the column's own table that is part of a result table's record.
  RecID MapToColumn(const Column& column, RecID record) const;
  RecID GetRecordOf(uint16_t column, uint32_t row) const override;
  void LoadCurrentRecord() override;

  // Whether there is a current row, and none of its records has been deleted.
  bool IsRowIntact() const;
  void PositionTables();
  void DiscardTableEdits();
  void CheckReplacement(const Column& column) const;
  void ReplaceInAllRows(const Column& column);

  // The columns' fields and the lists of a few tables and columns lie in memory of the table's own,
  // which is given back whole when they are gone.
  static constexpr size_t kColumnBytes = 1280;
  KRN_LocalMemory<kColumnBytes> mColumnMemory;

  // of the FROM list, one for each result table
  std::pmr::vector<uint32_t> mEntries{&mColumnMemory};
  std::pmr::vector<ENG_BaseObject*> mTables{&mColumnMemory};  // theirs
  std::pmr::vector<Column> mColumns{&mColumnMemory};
  ENG_JoinSet_Ram mRows;
  // Until the rows are all read: the index they come from, and how many there are. Reading more of
  // them counts as reading (see GetRow).
  mutable std::optional<KRN_IndexReader> mIndexOrder;
  uint32_t mIndexOrderCount = 0;
  bool mReadOnly = true;
};

}  // namespace korrindel
