/*
 * Translates between type codes and their names by searching one table in both directions. Types
 * whose names do not serve both ways are left out of it and handled after each search.
 */
#include "fields/field_types.h"

namespace korrindel {
namespace {

using enum KRN_FieldType;

struct TypeName {
  KRN_FieldType type;
  std::string_view name;
};

// The names that serve in both directions.
constexpr TypeName kTypeNames[] = {
    {Enum, "Enum"},           {Boolean, "Boolean"},
    {Byte, "Byte"},           {Short, "Short"},
    {UShort, "UShort"},       {Long, "Long"},
    {ULong, "ULong"},         {Float, "Float"},
    {Double, "Double"},       {String, "String"},
    {Date, "Date"},           {Time, "Time"},
    {DateTime, "DateTime"},   {ObjectPtr, "ObjectPtr"},
    {Text, "Text"},           {Sound, "Sound"},
    {Picture, "Picture"},     {Movie, "Movie"},
    {BLOB, "BLOB"},           {Medium, "Medium"},
    {UMedium, "UMedium"},     {FixedBinary, "FixedBinary"},
    {VarBinary, "VarBinary"}, {VarChar, "VarChar"},
    {LLong, "Long Long"},     {ULLong, "ULong Long"},
};

}  // namespace

std::string_view KRN_GetTypeName(KRN_FieldType type) {
  for (const TypeName& entry : kTypeNames) {
    if (entry.type == type) return entry.name;
  }
  // ID and TablePtr have no entry either, so they end here with the empty text.
  return type == LDouble ? "Long Double" : "";
}

KRN_FieldType KRN_GetTypeCode(std::string_view name) {
  for (const TypeName& entry : kTypeNames) {
    if (entry.name == name) return entry.type;
  }
  if (name == "LDouble") return LDouble;
  // Falling through to TablePtr is also the answer for a near miss: "LLong" gives it, since the
  // table spells that type "Long Long".
  return name == "ID" ? ID : TablePtr;
}

}  // namespace korrindel
