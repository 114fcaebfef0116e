#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/base/types.h"
#include "kernel/sets/bit_set.h"
#include "query/cursor/cursor_table.h"
#include "query/join/ram_join_set.h"

namespace korrindel {

class ENG_BaseObject;

// The result of a query with aggregates. Its values are computed once, into a temporary base object
// "tmp" with a field for each select item and a record for each group, which goes when the result
// does. It cannot be edited.
//
// A move to a row gives each field the value of the row's record as ReadRecord would. Where every
// field of the table keeps its values as runs of slots, as numbers, dates and times do, they are
// copied out of the files once, beside a bit for each NULL, and a move only copies each field's
// slot into its value: no file, cache or null map is asked row by row. A result of more than 64 MiB
// is not copied; and should the records change through the table after all, the moves go back to
// the table's own GoToRecord.
class ENG_CursorTable_Tmp final : public ENG_CursorTable_Base {
 public:
  explicit ENG_CursorTable_Tmp(ENG_DataBase& database);
  ~ENG_CursorTable_Tmp() override;
  ENG_CursorTable_Tmp(const ENG_CursorTable_Tmp&) = delete;
  ENG_CursorTable_Tmp& operator=(const ENG_CursorTable_Tmp&) = delete;

  // After a failure there are no rows.
  void Build(const SQL_Query& query) override;

  uint16_t GetFieldCount() const override;
  KRN_BaseField* GetField(uint16_t column) const override;
  uint32_t GetRecordCount() const override { return mRowOrder.GetRowCount(); }

  // In the order of the groups, whatever ORDER BY says.
  void ExportText(const ENG_TextFile& file) override;

 private:
  RecID GetRecordOf(uint16_t column, uint32_t row) const override;
  void LoadCurrentRecord() override;

  void BuildRowOrder(const SQL_Query& query);
  // A result so large that a copy of it would take more memory is read through the table.
  static constexpr uint64_t kMostCopiedBytes = 64 << 20;
  // Fills mCopies, or leaves it empty where some field has no such slots.
  void CopyColumns();
  bool CopyColumn(KRN_BaseField& field, uint32_t recordCount);

  // The values of one field for records 1 to the record count, in native byte order.
  struct ColumnCopy {
    bool IsNull(RecID record) const { return nulls.Contains(record); }
    ByteSpan GetSlot(RecID record) const { return {values.data() + (record - 1) * width, width}; }

    KRN_BaseField* field;
    uint32_t width;
    std::vector<uint8_t> values;
    KRN_BitSet nulls{};  // covering no record where no value is NULL
  };

  std::unique_ptr<ENG_BaseObject> mTable;
  ENG_JoinSet_Ram mRowOrder;  // the record that each row shows
  std::vector<ColumnCopy> mCopies;
  std::vector<KRN_BaseField*> mRecordNumbers;  // which read nothing
  uint64_t mCopiedRevision = 0;
};

}  // namespace korrindel
