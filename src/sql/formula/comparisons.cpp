#include "sql/formula/comparisons.h"

#include <compare>
#include <utility>

#include "sql/formula/item_families.h"

namespace korrindel {
namespace {

bool Holds(ENG_ExprToken relation, std::partial_ordering order) {
  switch (relation) {
    case ENG_ExprToken::Equal:
      return std::is_eq(order);
    case ENG_ExprToken::Less:
      return std::is_lt(order);
    case ENG_ExprToken::LessEqual:
      return std::is_lteq(order);
    case ENG_ExprToken::Greater:
      return std::is_gt(order);
    case ENG_ExprToken::GreaterEqual:
      return std::is_gteq(order);
    default:
      return std::is_neq(order);
  }
}

// A reader turns one operand into a key that <=> puts in the right order; nothing for NULL.

struct DoubleReader {
  std::optional<double> operator()(ENG_Item& operand, RecID record) const {
    return operand.GetDouble(record);
  }
};

// The key's first member lifts the upper half of a ULLong field above all signed values.
struct IntegerReader {
  std::optional<std::pair<bool, int64_t>> operator()(ENG_Item& operand, RecID record) const {
    const std::optional<int64_t> value = operand.GetLLong(record);
    if (!value) return std::nullopt;
    return std::pair(*value < 0 && operand.GetFieldType() == KRN_FieldType::ULLong, *value);
  }
};

// The key is valid until the next call. A text is compared as far as its first zero byte.
struct TextReader {
  ENG_TextForm form;
  std::string text{};  // keeps its room from one record to the next

  std::optional<std::string_view> operator()(ENG_Item& operand, RecID record) {
    const bool present = form == ENG_TextForm::Buffer
                             ? operand.GetBufferContents(record, kNoTextLimit, text).has_value()
                             : operand.GetText({record, form}, text);
    if (!present) return std::nullopt;
    return UpToTerminator(text);
  }
};

// Read as a signed number, a packed date-time is ordered by year, month, day and time. A constant
// is parsed each time, because the database's date format can change.
struct DateReader {
  KRN_FieldType type;
  const ENG_FormulaScope& scope;
  std::string text{};

  std::optional<int64_t> operator()(ENG_Item& operand, RecID record) {
    if (!operand.IsConstant()) return operand.GetPackedValue(record);
    operand.GetText({}, text);
    const KRN_DateTimeFormat& format = scope.GetDateTimeFormat();
    return type == KRN_FieldType::Date ? KRN_PackDateTime(KRN_ParseDate(text, format), 0)
                                       : KRN_ParseDateTime(text, format);
  }
};

template <class Reader>
class ENG_Item_Func_Cmp final : public ENG_Item_Func_Int {
 public:
  ENG_Item_Func_Cmp(ENG_ItemList operands, ENG_ExprToken relation, const Reader& reader)
      : ENG_Item_Func_Int(std::move(operands)),
        mRelation(relation),
        mReadLeft(reader),
        mReadRight(reader) {}

  std::optional<int32_t> GetLong(RecID record) override {
    const auto left = mReadLeft(GetArgument(0), record);
    if (!left) return std::nullopt;
    const auto right = mReadRight(GetArgument(1), record);
    if (!right) return std::nullopt;
    return Holds(mRelation, *left <=> *right);
  }

 private:
  ENG_ExprToken mRelation;
  Reader mReadLeft;
  Reader mReadRight;
};

// Whether `field` is a Date or DateTime field and `other`, a text, can be read as one like it.
bool AreDates(const ENG_Item& field, const ENG_Item& other) {
  const std::optional<KRN_FieldType> type = field.GetFieldType();
  if (type != KRN_FieldType::Date && type != KRN_FieldType::DateTime) return false;
  return other.IsConstant() || other.GetFieldType() == type;
}

}  // namespace

ENG_ItemType ENG_CombineItemTypes(ENG_ItemType a, ENG_ItemType b) {
  return a == b && a != ENG_ItemType::None ? a : ENG_ItemType::Double;
}

ENG_ItemPtr ENG_MakeComparison(ENG_ItemPtr left, ENG_ItemPtr right, ENG_ExprToken relation,
                               const ENG_FormulaScope& scope) {
  const auto compareBy = [&]<class Reader>(const Reader& reader) -> ENG_ItemPtr {
    return std::make_unique<ENG_Item_Func_Cmp<Reader>>(
        ENG_MakeItemList(std::move(left), std::move(right)), relation, reader);
  };

  const ENG_ItemType type = ENG_CombineItemTypes(left->GetResultType(), right->GetResultType());
  if (type == ENG_ItemType::Integer) return compareBy(IntegerReader{});
  if (type == ENG_ItemType::Double) return compareBy(DoubleReader{});

  if (relation != ENG_ExprToken::Equal && relation != ENG_ExprToken::NotEqual) {
    if (AreDates(*left, *right)) return compareBy(DateReader{*left->GetFieldType(), scope});
    if (AreDates(*right, *left)) return compareBy(DateReader{*right->GetFieldType(), scope});
  }
  const bool fixed = left->HasFixedLength() && right->HasFixedLength();
  return compareBy(TextReader{fixed ? ENG_TextForm::Buffer : ENG_TextForm::String});
}

}  // namespace korrindel
