/*
 * Shapes the temporary table of an aggregate query: each select item becomes a column whose type
 * follows from the aggregate and whose size, language, nullability and keys follow from the item's
 * field. Items are added in order with one FreeNames for them all, so a name is checked against
 * the columns that came before it. An item without a field, as COUNT(*) is, passes through every
 * step here, which is why the field is tested, or the aggregate's kind, before it is used.
 */
#include "query/aggregate/aggregate_columns.h"

#include <string>
#include <unordered_map>

#include "fields/blob/blob_field.h"
#include "kernel/database/schema.h"
#include "kernel/text/ascii.h"
#include "sql/select/query.h"

namespace korrindel {
namespace {

// Every type with a sum gets a column of eight bytes, which is the width that the aggregator
// writes for sums.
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
  // A BLOB takes its segment size here, where other fields give their greatest length.
  return {.size = blob ? blob->GetSegmentSize() : field->GetMaxLength(),
          .language = field->GetLanguage()};
}

// Names compare without regard to case. Each name remembers the suffix to try next, so that a
// name that is selected many times does not try all the taken ones again.
class FreeNames {
 public:
  explicit FreeNames(const ENG_BaseObject& table) : mTable(table) {}

  // With "RecID" taken, the first request tries the bare name, then number 1, and leaves 2 to try
  // next; a second request starts at 2.
  std::string Find(const std::string& wanted) {
    uint32_t& suffix = mNextSuffix[KRN_ToLower(wanted)];
    std::string name = suffix == 0 ? wanted : KRN_NumberedName(wanted, suffix);
    while (mTable.FindField(name)) name = KRN_NumberedName(wanted, ++suffix);
    ++suffix;
    return name;
  }

 private:
  const ENG_BaseObject& mTable;
  std::unordered_map<std::string, uint32_t> mNextSuffix;
};

void AddResultColumn(ENG_BaseObject& table, const SQL_SelectExpr& item, FreeNames& names) {
  KRN_BaseField* column = table.CreateField(names.Find(item.GetColumnName()), GetColumnType(item),
                                            GetParameters(item.field));
  if (!column) throw xKRN_Exception(KRN_Error::WrongFieldType);

  // The order matters: an aggregate may have no field to ask.
  if (item.IsAggregate() || item.field->IsNullable()) {
    column->SetFlags(KRN_FieldFlags::Nullable, /*store=*/true);
  }
  if (item.field && item.field->GetCiphers()) {
    column->ChangeKeys(KRN_Ciphers(column->GetCiphers()), item.field->GetCiphers());
  }
}

}  // namespace

void ENG_AddResultColumns(ENG_BaseObject& table, std::span<const SQL_SelectExpr> items) {
  FreeNames names(table);
  for (const SQL_SelectExpr& item : items) AddResultColumn(table, item, names);
}

}  // namespace korrindel
