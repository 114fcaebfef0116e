/*
 * Evaluates formulas over named variables in place of fields. Parse passes the scope to the
 * parser, MakeOperand turns a known name into a VariableItem, and the value helpers parse their
 * formula anew on each call and read it for record 1. An item refers to its variable and to the
 * shared read counter instead of copying them, so it sees later changes and must not outlive its
 * scope.
 */
#include "tests/sql/formula/test_scope.h"

#include <gtest/gtest.h>

#include "kernel/base/numeric.h"
#include "kernel/text/number_text.h"
#include "sql/formula/constants.h"
#include "sql/formula/parser.h"

namespace korrindel::test {
namespace {

template <class T>
class VariableItem final : public ENG_Item {
 public:
  VariableItem(const std::optional<T>& value, int& reads)
      : ENG_Item(kIsText      ? ENG_ItemType::String
                 : kIsInteger ? ENG_ItemType::Integer
                              : ENG_ItemType::Double,
                 kIsText ? TestScope::kTextLength : 30),
        mValue(value),
        mReads(reads) {}

  std::optional<int32_t> GetLong(RecID) override { return Read<int32_t>(); }
  std::optional<int64_t> GetLLong(RecID) override { return Read<int64_t>(); }
  std::optional<double> GetDouble(RecID) override { return Read<double>(); }

  bool GetText(const ENG_TextRequest& request, std::string& text) override {
    ++mReads;
    // A NULL variable has been counted as a read by now; the base class answers for it.
    if (!mValue) return ENG_Item::GetText(request, text);
    if constexpr (kIsText) {
      ENG_AssignText(request, *mValue, text);
    } else {
      ENG_AssignText(request, KRN_FormatDouble(static_cast<double>(*mValue)), text);
    }
    return true;
  }

 private:
  static constexpr bool kIsText = std::is_same_v<T, std::string>;
  static constexpr bool kIsInteger = std::is_integral_v<T>;

  template <class Result>
  std::optional<Result> Read() {
    ++mReads;
    if (!mValue) return std::nullopt;
    if constexpr (kIsText) {
      // A text becomes a number by way of a string constant, so variables and literals convert
      // alike.
      return ENG_MakeStringConstant(*mValue)->template Get<Result>(kNoRecord);
    } else if constexpr (!kIsInteger && std::is_integral_v<Result>) {
      // A plain cast of a double outside the target's range would be undefined, so this one
      // saturates.
      return KRN_SaturateCast<Result>(*mValue);
    } else {
      // From 64 to 32 bits this keeps the low bits: 4294967297 becomes 1.
      return static_cast<Result>(*mValue);
    }
  }

  const std::optional<T>& mValue;
  int& mReads;
};

std::string TextOf(ENG_Item& item, const ENG_TextRequest& request) {
  // The old content shows up in the result if GetText reports a value without replacing it.
  std::string text = "stale";
  return item.GetText(request, text) ? text : "NULL";
}

}  // namespace

ENG_ItemPtr TestScope::MakeOperand(std::string_view name) const {
  const auto found = variables.find(name);
  if (found == variables.end()) return nullptr;
  return std::visit(
      [&]<class T>(const std::optional<T>& value) -> ENG_ItemPtr {
        // The reference stays valid while the variable is given values of the same type. Switching
        // it to another type or erasing it would leave the item with a dangling reference.
        return std::make_unique<VariableItem<T>>(value, reads);
      },
      found->second);
}

ENG_ItemPtr TestScope::Parse(std::string_view formula) const {
  return ENG_ExprParser::Parse(formula, *this);
}

std::optional<int32_t> TestScope::Long(std::string_view formula) const {
  return Parse(formula)->GetLong(1);
}

std::optional<int64_t> TestScope::LLong(std::string_view formula) const {
  return Parse(formula)->GetLLong(1);
}

std::optional<double> TestScope::Double(std::string_view formula) const {
  return Parse(formula)->GetDouble(1);
}

std::string TestScope::Buffer(std::string_view formula, uint32_t limit) const {
  return TextOf(*Parse(formula), {1, ENG_TextForm::Buffer, limit});
}

std::string TestScope::String(std::string_view formula, uint32_t limit) const {
  return TextOf(*Parse(formula), {1, ENG_TextForm::String, limit});
}

void ExpectTexts(const TestScope& scope, std::initializer_list<TextCase> cases) {
  for (const TextCase& each : cases) {
    EXPECT_EQ(scope.Buffer(each.formula), each.expected) << each.formula;
    EXPECT_EQ(scope.String(each.formula), each.expected) << each.formula;
  }
}

}  // namespace korrindel::test
