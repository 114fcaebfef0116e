#include "api/command/column_definition.h"

#include <algorithm>
#include <cstdint>

#include "api/base_object.h"
#include "api/command/sql_reader.h"
#include "api/data_base.h"
#include "fields/field_types.h"
#include "fields/varchar/varchar_file.h"
#include "kernel/text/ascii.h"
#include "kernel/text/language.h"
#include "kernel/text/number_text.h"

namespace korrindel {
namespace {

using enum KRN_FieldType;

struct TypeName {
  std::string_view name;
  KRN_FieldType type;
};

// Not the names of KRN_GetTypeName, some of which hold a blank.
constexpr TypeName kColumnTypes[] = {{"Boolean", Boolean},
                                     {"Byte", Byte},
                                     {"Short", Short},
                                     {"UShort", UShort},
                                     {"Medium", Medium},
                                     {"UMedium", UMedium},
                                     {"Long", Long},
                                     {"ULong", ULong},
                                     {"LLong", LLong},
                                     {"ULLong", ULLong},
                                     {"Float", Float},
                                     {"Double", Double},
                                     {"ObjectPtr", ObjectPtr},
                                     {"Date", Date},
                                     {"Time", Time},
                                     {"DateTime", DateTime},
                                     {"String", String},
                                     {"VarChar", VarChar},
                                     {"FixedBinary", FixedBinary},
                                     {"VarBinary", VarBinary},
                                     {"BLOB", BLOB},
                                     {"Text", Text},
                                     {"Picture", Picture}};

struct FlagOption {
  std::string_view keyword;
  KRN_FieldFlags flag;
};

// In the order in which a new field gets them, after Nullable.
constexpr FlagOption kFlagOptions[] = {{"compressed", KRN_FieldFlags::Compressed},
                                       {"unique", KRN_FieldFlags::Unique},
                                       {"words", KRN_FieldFlags::IndexByWords},
                                       {"indexed", KRN_FieldFlags::Indexed}};

// ---- Reading

KRN_FieldType ReadType(APX_SqlReader& reader) {
  const std::string_view written = reader.ReadName();
  for (const auto& [name, type] : kColumnTypes) {
    if (KRN_EqualsNoCase(written, name)) return type;
  }
  throw xKRN_Exception(KRN_Error::WrongFieldType);
}

void ReadLengthAndLanguage(APX_SqlReader& reader, APX_FieldInfo& column) {
  column.parameter = reader.ExpectName(KRN_Error::InvalidFieldLength);
  if (reader.Skip(',')) {
    if (!KRN_HoldsText(column.type)) throw xKRN_Exception(KRN_Error::SyntaxError);
    column.language = &KRN_GetLanguage(reader.ExpectName(KRN_Error::SyntaxError));
  }
  reader.Expect(')', KRN_Error::ExpectedRightParenthesis);
}

void ReadReference(APX_SqlReader& reader, APX_FieldInfo& column) {
  if (column.type != ObjectPtr) throw xKRN_Exception(KRN_Error::WrongFieldType);
  column.parameter = reader.ReadName();
  if (!reader.SkipKeyword("on")) return;

  // What stops short of an action is refused as the column list would refuse it.
  reader.ExpectKeyword("delete", KRN_Error::ExpectedComma);
  if (reader.SkipKeyword("cascade")) {
    column.deletionControl = ENG_DeletionControl::Cascade;
  } else if (reader.SkipKeyword("restrict")) {
    column.deletionControl = ENG_DeletionControl::Restrict;
  } else {
    reader.ExpectKeyword("set", KRN_Error::ExpectedComma);
    reader.ExpectKeyword("null", KRN_Error::ExpectedNull);
    column.deletionControl = ENG_DeletionControl::SetNull;
  }
}

// Any option but METHOD and NULL. False when none stands there.
bool ReadOption(APX_SqlReader& reader, APX_FieldInfo& column) {
  for (const auto& [keyword, flag] : kFlagOptions) {
    if (!reader.SkipKeyword(keyword)) continue;
    column.flags = column.flags | flag;
    return true;
  }
  if (reader.SkipKeyword("not")) {
    reader.ExpectKeyword("null", KRN_Error::ExpectedNull);
    column.flags = column.flags & ~KRN_FieldFlags::Nullable;
    return true;
  }
  if (!reader.SkipKeyword("references")) return false;
  ReadReference(reader, column);
  return true;
}

// ---- Sizes

// The maximum length or the segment size; 0 leaves the latter to the field.
uint32_t GetSize(const APX_FieldInfo& column) {
  if (column.parameter.empty() && APX_SizedField::Covers(column.type)) {
    return KRN_IsVarCharKind(column.type) ? APX_VarChar::kDefaultLength
                                          : APX_String::kDefaultLength;
  }
  const int64_t written = KRN_ScanLLong(column.parameter).value;
  return static_cast<uint32_t>(std::clamp<int64_t>(written, 0, INT32_MAX));
}

}  // namespace

APX_FieldInfo APX_SqlParseColumnDef(APX_SqlReader& reader) {
  APX_FieldInfo column;
  column.name = reader.ExpectName(KRN_Error::SqlFieldNotFound);
  column.type = ReadType(reader);
  if (reader.Skip('(')) ReadLengthAndLanguage(reader, column);
  do {
    if (reader.SkipKeyword("method")) column.method = reader.ReadParenthesized();
    reader.SkipKeyword("null");
  } while (ReadOption(reader, column));
  return column;
}

void APX_SqlCheckColumnLength(const APX_FieldInfo& column) {
  if (!APX_SizedField::Covers(column.type)) return;
  const uint32_t length = GetSize(column);
  const uint32_t limit =
      KRN_IsVarCharKind(column.type) ? KRN_VarCharFile::kMaxValueLength : UINT16_MAX;
  if (length == 0 || length > limit) throw xKRN_Exception(KRN_Error::InvalidFieldLength);
}

void APX_SqlAddColumn(APX_BaseObject& table, const APX_FieldInfo& column) {
  APX_SqlCheckColumnLength(column);
  const APX_FieldParameters parameters{
      .size = GetSize(column),
      .language = column.language,
      .target = table.GetDataBase().FindBaseObject(column.parameter),
      .deletionControl = column.deletionControl,
      .methodText = column.method};
  APX_Field* field = table.FindField(column.name)
                         ? nullptr
                         : table.CreateField(column.name, column.type, parameters);
  if (!field) throw xKRN_Exception(KRN_Error::FieldNameNotUnique);

  const auto setIfAsked = [&](KRN_FieldFlags flag) {
    if (KRN_HasAny(column.flags, flag)) field->SetFlags(flag);
  };
  setIfAsked(KRN_FieldFlags::Nullable);
  for (const FlagOption& option : kFlagOptions) setIfAsked(option.flag);
}

}  // namespace korrindel
