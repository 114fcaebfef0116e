#include "query/aggregate/aggregate_columns.h"

#include <string>

#include "fields/blob/blob_field.h"
#include "sql/select/query.h"

namespace korrindel {
namespace {

KRN_FieldType GetSumType(KRN_FieldType type) {
  switch (type) {
    using enum KRN_FieldType;
    case Boolean:
    case Byte:
    case Short:
    case Medium:
    case Long:
    case LLong:
      return LLong;
    case UShort:
    case UMedium:
    case ULong:
    case ULLong:
      return ULLong;
    case Float:
    case Double:
      return Double;
    default:
      throw xKRN_Exception(KRN_Error::WrongFieldType);
  }
}

KRN_FieldType GetColumnType(const SQL_SelectExpr& item) {
  switch (item.kind) {
    case SQL_Token::CountStar:
    case SQL_Token::Count:
      return KRN_FieldType::ULong;
    case SQL_Token::Sum:
      return GetSumType(item.field->GetType());
    case SQL_Token::Avg:
      return KRN_FieldType::Double;
    default:
      return KRN_IsRecordNumber(item.field->GetType()) ? KRN_FieldType::ULong
                                                       : item.field->GetType();
  }
}

ENG_FieldParameters GetParameters(const KRN_BaseField* field) {
  if (!field) return {};
  const auto* blob = dynamic_cast<const BF_BLOB*>(field);
  return {.size = blob ? blob->GetSegmentSize() : field->GetMaxLength(),
          .language = field->GetLanguage()};
}

std::string FindFreeName(const ENG_BaseObject& table, const std::string& wanted) {
  std::string name = wanted;
  for (uint32_t suffix = 1; table.FindField(name); ++suffix) name = wanted + std::to_string(suffix);
  return name;
}

}  // namespace

KRN_BaseField& ENG_AddResultColumn(ENG_BaseObject& table, const SQL_SelectExpr& item) {
  KRN_BaseField* column = table.CreateField(FindFreeName(table, item.GetColumnName()),
                                            GetColumnType(item), GetParameters(item.field));
  if (!column) throw xKRN_Exception(KRN_Error::WrongFieldType);

  if (item.IsAggregate() || item.field->IsNullable()) {
    column->SetFlags(KRN_FieldFlags::Nullable, /*store=*/true);
  }
  if (item.field && item.field->GetCiphers()) {
    column->ChangeKeys(KRN_Ciphers(column->GetCiphers()), item.field->GetCiphers());
  }
  return *column;
}

}  // namespace korrindel
