/*
 * Turns the shape of a built-in function and its arguments into an item of the formula tree.
 * ItemMaker picks an item class by the type of the shape, and that class joins a family, which
 * derives the other value domains, to the function pointers of the shape. When a getter runs, the
 * item packs itself, the scope, the request and a scratch string into an ENG_Call for the shape's
 * function. Math items read their one argument directly instead, and ENG_OwnShape makes its own
 * item.
 */
#include "sql/formula/function_shapes.h"

#include <algorithm>
#include <utility>

#include "sql/formula/item_families.h"
#include "sql/formula/length_rules.h"
#include "sql/formula/operators.h"

namespace korrindel {
namespace {

constexpr uint32_t kCalendarTextLength = 32;

// An item of a family that computes by a shape.
template <class Family, class Shape>
class ENG_Item_Shaped : public Family {
 public:
  template <class... FamilyArguments>
  ENG_Item_Shaped(const Shape& shape, const ENG_FormulaScope& scope, FamilyArguments... arguments)
      : Family(std::move(arguments)...), mShape(shape), mScope(scope) {}

 protected:
  ENG_Call Call(const ENG_TextRequest& request, ENG_Call::Width width = {}) const {
    return {*this, mScope, request, mScratch, width};
  }

  // Held by value, because ItemMaker passes temporary shapes for calendar and set functions.
  Shape mShape;

 private:
  const ENG_FormulaScope& mScope;
  mutable std::string mScratch;
};

class ENG_Item_Func_Math final : public ENG_Item_Shaped<ENG_Item_Func_Double, ENG_MathShape> {
 public:
  using ENG_Item_Shaped::ENG_Item_Shaped;

  std::optional<double> GetDouble(RecID record) override {
    const std::optional<double> x = GetArgument(0).GetDouble(record);
    // The domain is tested before the computation, so SQRT(-1) and LOG(0) are NULL.
    if (!x || (mShape.isInDomain && !mShape.isInDomain(*x))) return std::nullopt;
    return mShape.compute(*x);
  }
};

class ENG_Item_Func_Real final : public ENG_Item_Shaped<ENG_Item_Func_Double, ENG_DoubleShape> {
 public:
  using ENG_Item_Shaped::ENG_Item_Shaped;

  std::optional<double> GetDouble(RecID record) override { return mShape.compute(Call({record})); }
};

class ENG_Item_Func_Integer final : public ENG_Item_Shaped<ENG_Item_Func_Int, ENG_IntegerShape> {
 public:
  using ENG_Item_Shaped::ENG_Item_Shaped;

  std::optional<int32_t> GetLong(RecID record) override { return mShape.compute(Call({record})); }
  // The result still has 32 bits; only the width told to the function differs. The family reads
  // doubles and text through this getter, so they use the wide form too.
  std::optional<int64_t> GetLLong(RecID record) override {
    return mShape.compute(Call({record}, ENG_Call::Width::LLong));
  }
};

class ENG_Item_Func_Text final : public ENG_Item_Shaped<ENG_Item_Func_String, ENG_TextShape> {
 public:
  ENG_Item_Func_Text(const ENG_TextShape& shape, const ENG_FormulaScope& scope,
                     ENG_ItemList arguments)
      : ENG_Item_Shaped(shape, scope, std::move(arguments)) {
    // Added with |= because the base constructor may already have set the flag for an argument.
    mLimitAltersText |= shape.limit == ENG_TextShape::Limit::Alters;
  }

 private:
  bool BuildText(const ENG_TextRequest& request, std::string& text) override {
    return mShape.build(Call(request), text);
  }

  ENG_LengthKind ComputeLengthKind() override {
    return ENG_FixedIf(mShape.length->isFixed(Call({})));
  }

  uint32_t GetMaxLength(RecID record) override {
    // Clamped before the cast: a REPEAT bound of 100000 * 100000 would otherwise wrap to
    // 1410065408.
    return static_cast<uint32_t>(
        std::min<uint64_t>(mShape.length->bound(Call({record})), kNoTextLimit));
  }
};

struct ItemMaker {
  ENG_ItemList arguments;
  const ENG_FormulaScope& scope;

  template <class Item, class Shape, class... Extra>
  ENG_ItemPtr Make(const Shape& shape, Extra... extra) {
    return std::make_unique<Item>(shape, scope, std::move(arguments), extra...);
  }

  ENG_ItemPtr operator()(const ENG_MathShape& shape) { return Make<ENG_Item_Func_Math>(shape); }
  ENG_ItemPtr operator()(const ENG_DoubleShape& shape) { return Make<ENG_Item_Func_Real>(shape); }
  ENG_ItemPtr operator()(const ENG_TextShape& shape) { return Make<ENG_Item_Func_Text>(shape); }
  ENG_ItemPtr operator()(const ENG_OwnShape& shape) { return shape.make(std::move(arguments)); }

  ENG_ItemPtr operator()(const ENG_IntegerShape& shape) {
    return Make<ENG_Item_Func_Integer>(shape);
  }
  ENG_ItemPtr operator()(const ENG_CalendarShape& shape) {
    // Type None replaces the family's default of Integer, which is what sets the comparison apart.
    return Make<ENG_Item_Func_Integer>(ENG_IntegerShape{shape.compute}, ENG_ItemType::None,
                                       kCalendarTextLength);
  }
  ENG_ItemPtr operator()(const ENG_SetShape& shape) {
    // Must come before the arguments are moved into the item. The index relies on the two
    // arguments that the table demands for HEAD and TAIL.
    const bool complement = ENG_StripNot(arguments[1]);
    return (*this)(
        ENG_TextShape{complement ? shape.withComplement : shape.withSet, &kLengthOfFirstArgument});
  }
};

}  // namespace

ENG_ItemPtr ENG_MakeFunctionItem(const ENG_FunctionShape& shape, ENG_ItemList arguments,
                                 const ENG_FormulaScope& scope) {
  return std::visit(ItemMaker{std::move(arguments), scope}, shape);
}

}  // namespace korrindel
