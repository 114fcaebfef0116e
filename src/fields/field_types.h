// The names of the field types, and the families they form.

#pragma once

#include <string_view>

#include "kernel/base/field_type.h"

namespace korrindel {

// Empty for the table pointer, the record number and codes that name nothing.
std::string_view KRN_GetTypeName(KRN_FieldType type);
// Case matters. An unknown name gives code 0. The record number is "ID" here, and the long double
// "LDouble", so those two do not come back from their names.
KRN_FieldType KRN_GetTypeCode(std::string_view name);

// The value is a reference into a BLOB store.
constexpr bool KRN_IsBlobKind(KRN_FieldType type) {
  using enum KRN_FieldType;
  return type == BLOB || type == Text || type == Picture;
}

// The value is an item of a VarChar store.
constexpr bool KRN_IsVarCharKind(KRN_FieldType type) {
  return type == KRN_FieldType::VarChar || type == KRN_FieldType::VarBinary;
}

// The value in memory is a text.
constexpr bool KRN_IsStringKind(KRN_FieldType type) {
  return type == KRN_FieldType::String || type == KRN_FieldType::VarChar;
}

// The value is a text, in memory or in a BLOB store.
constexpr bool KRN_HoldsText(KRN_FieldType type) {
  return KRN_IsStringKind(type) || type == KRN_FieldType::Text;
}

constexpr bool KRN_IsBinaryKind(KRN_FieldType type) {
  return type == KRN_FieldType::FixedBinary || type == KRN_FieldType::VarBinary;
}

// The value names a record.
constexpr bool KRN_IsRecordNumber(KRN_FieldType type) {
  using enum KRN_FieldType;
  return type == ID || type == ObjectPtr || type == TablePtr;
}

constexpr bool KRN_IsDateTimeKind(KRN_FieldType type) {
  using enum KRN_FieldType;
  return type == Date || type == Time || type == DateTime;
}

}  // namespace korrindel
