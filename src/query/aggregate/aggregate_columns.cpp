#include "query/aggregate/aggregate_columns.h"

#include <string>
#include <string_view>
#include <vector>

#include "fields/blob/blob_field.h"
#include "kernel/text/ascii.h"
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

// The number that a name adds to `wanted`, written as std::to_string writes it; 0 when it adds
// anything else.
size_t SuffixOf(std::string_view name, std::string_view wanted) {
  constexpr size_t kLongestSuffix = 5;  // there are fewer fields than that allows
  if (name.size() <= wanted.size() || name.size() > wanted.size() + kLongestSuffix) return 0;
  if (!KRN_EqualsNoCase(name.substr(0, wanted.size()), wanted)) return 0;
  const std::string_view digits = name.substr(wanted.size());
  if (digits[0] == '0') return 0;
  size_t suffix = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return 0;
    suffix = suffix * 10 + static_cast<size_t>(digit - '0');
  }
  return suffix;
}

// The first of wanted, wanted1, wanted2, ... that no field has. The suffixes in use are gathered
// in one pass, since a query may ask for thousands of columns of one name.
std::string FindFreeName(const ENG_BaseObject& table, const std::string& wanted) {
  if (!table.FindField(wanted)) return wanted;
  const uint16_t count = table.GetFieldCount();
  std::vector<bool> taken(size_t{count} + 2);
  for (uint16_t position = 1; position <= count; ++position) {
    const size_t suffix = SuffixOf(table.GetField(position)->GetName(), wanted);
    if (suffix < taken.size()) taken[suffix] = true;
  }
  size_t suffix = 1;
  while (taken[suffix]) ++suffix;
  return wanted + std::to_string(suffix);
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
