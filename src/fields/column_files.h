// The identifiers of a column's files. They all take the number of the table's data file and the
// field's number as their ordinal, and differ in kind:
//
//                        user table   system table   temporary table
//   values                    3            13              -3
//   null map                 10            10             -10
//   BLOB store                7            14              -7
//   VarChar references       12            14             -12

#pragma once

#include "fields/field_types.h"
#include "kernel/volume/file_id.h"

namespace korrindel {

constexpr KRN_FileID KRN_GetValueFileID(KRN_FileID table, uint16_t fieldNumber) {
  return {table.number, table.kind, fieldNumber};
}

constexpr KRN_FileID KRN_GetNullMapID(KRN_FileID values) {
  using enum KRN_FileKind;
  return values.WithKind(values.kind == TemporaryData ? TemporaryNullMap : NullMap);
}

// For the types that have a second file.
constexpr KRN_FileID KRN_GetSecondFileID(KRN_FileID values, KRN_FieldType type) {
  using enum KRN_FileKind;
  const bool blob = KRN_IsBlobKind(type);
  if (values.kind == SystemData) return values.WithKind(SystemStore);
  if (values.kind == TemporaryData) {
    return values.WithKind(blob ? TemporaryBLOB : TemporaryVarCharReference);
  }
  return values.WithKind(blob ? BLOB : VarCharReference);
}

}  // namespace korrindel
