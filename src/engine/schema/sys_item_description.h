// The system table that names the kinds of records in sysItem: one row for each kind of item, and
// one for each property that an item may have. It is never encrypted.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "engine/base_object.h"
#include "fields/numeric/numeric_field.h"
#include "kernel/database/schema.h"

namespace korrindel {

class BF_TablePTR;
class BF_VarChar;

// Nothing checks the type of a property, or under which item it is put.
struct ENG_SysItemDescriptionRow {
  int32_t kind;
  std::string_view columnName;
  KRN_FieldType columnType{};   // of a property's value
  RecID parentRow = kNoRecord;  // the row of the item that has the property
};

// Row n of these becomes record n of a new table.
std::span<const ENG_SysItemDescriptionRow> ENG_SysItemDescriptions();

class ENG_SysItemDescription final : public ENG_BaseObject {
 public:
  // The table is not open yet.
  explicit ENG_SysItemDescription(ENG_DataBase& database);

  // Requires an empty table.
  void Fill();
  void AddRow(const ENG_SysItemDescriptionRow& row);
  // Adds the rows that are missing, and puts every ParentPtr right.
  void Repair();
  // Whether the record has a kind and a name.
  bool IsComplete(RecID record);

  // The first record for that kind; 0 when there is none.
  RecID FindKind(KRN_SchemaKind kind);

 private:
  RecID FindRow(const ENG_SysItemDescriptionRow& row) { return FindKind(KRN_SchemaKind{row.kind}); }

  BF_LONG* mKind;
  BF_TablePTR* mParentPtr;
  BF_VarChar* mColumnName;
  BF_BYTE* mColumnType;
  std::unordered_map<KRN_SchemaKind, RecID> mRecords;
  std::optional<uint64_t> mRecordsRevision;  // that of the table when they were read from it
};

}  // namespace korrindel
