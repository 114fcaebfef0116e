/*
 * Moves a result's current row, numbered from 1, and reads the values of any row without moving
 * there.
 */
#include "query/cursor/cursor_table.h"

#include "fields/column_reader.h"

namespace korrindel {

// Stepping back from row 1 asks for 0, and from position 0 wraps to 4294967295; a refused row
// leaves the position as it was.
bool ENG_CursorTable_Base::MoveTo(uint32_t row) {
  if (row == 0 || row > GetRecordCount()) return false;
  mPosition = row;
  LoadCurrentRecord();
  return true;
}

bool ENG_CursorTable_Base::GoToRecord(uint32_t row) {
  if (MoveTo(row)) return true;
  mPosition = 0;
  SetBlank();
  return false;
}

std::vector<KRN_FieldValue> ENG_CursorTable_Base::ReadRowValues(uint32_t row) const {
  std::vector<KRN_FieldValue> values(GetFieldCount());
  for (size_t i = 0; i < values.size(); ++i) {
    const auto column = static_cast<uint16_t>(i + 1);
    KRN_BaseField& field = *GetField(column);
    if (KRN_IsBlobKind(field.GetType())) continue;
    values[i] = KRN_ColumnReader(field).Read(
        GetRecordOf(column, row), [](KRN_BaseField& mirror) { return mirror.GetFieldValue(); });
  }
  return values;
}

}  // namespace korrindel
