// Formulas over plain variables instead of fields, for testing the language by itself.

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sql/formula/item.h"

namespace korrindel::test {

// An integer variable converts like a Long Long field, a double like a Double field, and a text
// like a String field of 10 bytes. The name "nil" is a text that is always NULL.
class TestScope final : public ENG_FormulaScope {
 public:
  using Variable =
      std::variant<std::optional<int64_t>, std::optional<double>, std::optional<std::string>>;

  static constexpr uint32_t kTextLength = 10;

  ENG_ItemPtr MakeOperand(std::string_view name) const override;
  const KRN_DateTimeFormat& GetDateTimeFormat() const override { return format; }

  ENG_ItemPtr Parse(std::string_view formula) const;

  // The value of a formula. A NULL text shows as "NULL".
  std::optional<int32_t> Long(std::string_view formula) const;
  std::optional<int64_t> LLong(std::string_view formula) const;
  std::optional<double> Double(std::string_view formula) const;
  std::string Buffer(std::string_view formula, uint32_t limit = 200) const;
  std::string String(std::string_view formula, uint32_t limit = kNoTextLimit) const;

  std::map<std::string, Variable, std::less<>> variables{{"nil", std::optional<std::string>()}};
  KRN_DateTimeFormat format;
  mutable int reads = 0;  // of all variables
};

// A formula, and the text of its value.
struct TextCase {
  std::string_view formula;
  std::string_view expected;
};

// Checks that each formula has that text in both forms.
void ExpectTexts(const TestScope& scope, std::initializer_list<TextCase> cases);

}  // namespace korrindel::test
