// The formula of a method field, as the field sees it.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fields/expression.h"
#include "sql/formula/item.h"

namespace korrindel {

// Owns a tree of items, and guards it against being entered while it runs: a formula that reaches
// its own field reads NULL there, has a bound of 0, is not changed and depends on nothing.
class ENG_Formula final : public KRN_Expression {
 public:
  // Compiles `text` in the scope. Throws xENG_ParserError.
  ENG_Formula(std::string_view text, std::unique_ptr<const ENG_FormulaScope> scope);

  int32_t GetLong(RecID record) override;
  int64_t GetLLong(RecID record) override;
  double GetDouble(RecID record) override;
  // The terminator follows the overhang of a cipher, if there is one; the result is still the end
  // of the value.
  char* GetStringToBuffer(RecID record, std::span<char> buffer) override;
  std::optional<std::string> GetString(RecID record, uint32_t maxLength) override;
  bool IsNull() const override { return mNull; }

  uint32_t GetLengthBound(RecID record) override;
  bool IsChanged() override;
  bool DependsOnField(const KRN_BaseField& field) const override;

  // False while the formula runs, and at the end of a chain of method fields so long that the stack
  // would not hold it. Meeting that end makes every formula on the chain read NULL.
  bool CanEnter() const;

 private:
  // The result of `action`, or an empty one when the formula cannot be entered.
  template <class Action>
  auto Enter(Action action) const -> decltype(action());

  template <class T>
  T GetNumber(RecID record);

  std::unique_ptr<const ENG_FormulaScope> mScope;
  ENG_ItemPtr mRoot;
  std::string mText;  // keeps its room from one record to the next
  bool mNull = true;
  mutable bool mRunning = false;
};

}  // namespace korrindel
