#pragma once

#include <cstdint>
#include <memory>

#include "query/cursor/cursor_table.h"
#include "query/join/ram_join_set.h"

namespace korrindel {

class ENG_BaseObject;

// The result of a query with aggregates. Its values are computed once, into a temporary base object
// "tmp" with a field for each select item and a record for each group, which goes when the result
// does. It cannot be edited.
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

  std::unique_ptr<ENG_BaseObject> mTable;
  ENG_JoinSet_Ram mRowOrder;  // the record that each row shows
};

}  // namespace korrindel
