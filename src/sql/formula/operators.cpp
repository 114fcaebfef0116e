/*
 * Builds the items that compute operators, logical tests and the choosing functions. An item owns
 * its operands and reads them anew for a record on each request, in the integer or double domain
 * that the caller asks for. The arithmetic itself lies in small stateless functors, which
 * templates turn into item classes by way of one shared evaluation step. The item classes are
 * private to this place, and the functions at the end construct them behind the common item
 * pointer.
 */
#include "sql/formula/operators.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <functional>
#include <limits>
#include <utility>

#include "kernel/base/error.h"
#include "sql/formula/item_families.h"

namespace korrindel {
namespace {

// Applies an operation to integers as unsigned ones, where overflow is defined.
template <class Operation>
struct Wrapping {
  template <std::integral T>
  T operator()(T a, T b) const {
    using Unsigned = std::make_unsigned_t<T>;
    // In 32 bits, 2147483647 + 1 is 2147483648 as an unsigned sum, and the cast back makes it
    // -2147483648.
    return static_cast<T>(Operation()(static_cast<Unsigned>(a), static_cast<Unsigned>(b)));
  }
  double operator()(double a, double b) const { return Operation()(a, b); }
};

using Add = Wrapping<std::plus<>>;
using Subtract = Wrapping<std::minus<>>;
using Multiply = Wrapping<std::multiplies<>>;

// The processor traps when it divides the smallest integer by -1.
struct Divide {
  template <std::integral T>
  T operator()(T a, T b) const {
    // 0 - a wraps, so the smallest integer divided by -1 is itself again.
    if (b == -1) return Subtract()(T{0}, a);
    return b == 0 ? 0 : a / b;
  }
  // The test also holds for -0, so neither sign of zero yields an infinity or a NaN.
  double operator()(double a, double b) const { return b == 0 ? 0 : a / b; }
};

struct Remainder {
  template <std::integral T>
  T operator()(T a, T b) const {
    // Nothing remains after dividing by -1, and computing that with % would overflow for the
    // smallest integer, just as the division does.
    return b == 0 || b == -1 ? 0 : a % b;
  }
  // A remainder of nothing is 0, as in the integers, and not the -0 of a negative dividend.
  double operator()(double a, double b) const {
    if (b == 0) return 0;
    const double remainder = std::fmod(a, b);
    return remainder == 0 ? 0 : remainder;
  }
};

template <bool kLeft>
struct Shift {
  template <std::integral T>
  T operator()(T value, T count) const {
    // Shifting by the width of the type or more is undefined, so the count is masked: in 32 bits,
    // 33 shifts by 1 and -1 shifts by 31.
    count &= std::numeric_limits<T>::digits;  // 31 or 63
    // A right shift copies the sign bit, so -8 >> 1 is -4.
    return kLeft ? value << count : value >> count;
  }
};

struct Abs {
  template <std::integral T>
  T operator()(T x) const {
    // The smallest integer has no positive counterpart. The wrapping subtraction returns it
    // unchanged, so the result can still be negative.
    return x < 0 ? Subtract()(T{0}, x) : x;
  }
  double operator()(double x) const { return std::fabs(x); }
};

struct Square {
  template <class T>
  T operator()(T x) const {
    // Going through Multiply lets an integer square wrap instead of overflowing: 65536 squared is
    // 0 in 32 bits.
    return Multiply()(x, x);
  }
};

// Applies an operation of one or two operands in the domain T. It stops at the first NULL.
template <class T, class Operation>
std::optional<T> Apply(const ENG_Item_Func& item, RecID record) {
  // Operands are read in the domain of the result. The constants 7 / 2 therefore give 3 to a
  // caller that asks for an integer, and 3.5 to one that asks for a double.
  const std::optional<T> left = item.GetArgument(0).Get<T>(record);
  if (!left) return std::nullopt;
  // Abs and Square can be called with one operand and end here. For the other operations, argument
  // 1 must exist.
  if constexpr (std::is_invocable_v<Operation, T>) {
    return Operation()(*left);
  } else {
    const std::optional<T> right = item.GetArgument(1).Get<T>(record);
    if (!right) return std::nullopt;
    return Operation()(*left, *right);
  }
}

// An operation in both integer domains. The family supplies the double and the text.
template <class Family, class Operation>
class ENG_Item_Func_IntegerOper : public Family {
 public:
  using Family::Family;

  // Each width is computed on its own, and neither narrows the result of the other, so overflow
  // wraps at the width that was asked for.
  std::optional<int32_t> GetLong(RecID record) final {
    return Apply<int32_t, Operation>(*this, record);
  }
  std::optional<int64_t> GetLLong(RecID record) final {
    return Apply<int64_t, Operation>(*this, record);
  }
};

// An operation in all three numeric domains. Its text is that of the double.
template <class Operation>
class ENG_Item_Func_Oper final : public ENG_Item_Func_IntegerOper<ENG_Item_Func_Double, Operation> {
 public:
  using ENG_Item_Func_IntegerOper<ENG_Item_Func_Double, Operation>::ENG_Item_Func_IntegerOper;

  std::optional<double> GetDouble(RecID record) override {
    return Apply<double, Operation>(*this, record);
  }
};

// Shift has no overload for doubles, so these items build on the integer family and not on the
// double one.
template <bool kLeft>
using ENG_Item_Func_Shift = ENG_Item_Func_IntegerOper<ENG_Item_Func_Int, Shift<kLeft>>;

template <class Operation>
ENG_ItemPtr MakeOper(ENG_ItemList operands, ENG_ItemType type = ENG_ItemType::None) {
  return std::make_unique<ENG_Item_Func_Oper<Operation>>(std::move(operands), type);
}

class ENG_Item_Func_Neg final : public ENG_Item_Func_Double {
 public:
  using ENG_Item_Func_Double::ENG_Item_Func_Double;

  std::optional<double> GetDouble(RecID record) override {
    const std::optional<double> value = GetArgument(0).GetDouble(record);
    if (!value) return std::nullopt;
    return *value == 0 ? 0 : -*value;  // never -0
  }
};

class ENG_Item_Func_Cmp_Not final : public ENG_Item_Func_Int {
 public:
  using ENG_Item_Func_Int::ENG_Item_Func_Int;

  std::optional<int32_t> GetLong(RecID record) override {
    // Reading a double makes 0.5 count as true, so its NOT is 0. A NULL operand stays NULL, unlike
    // in a chain of AND or OR.
    const std::optional<double> value = GetArgument(0).GetDouble(record);
    if (!value) return std::nullopt;
    return *value == 0;
  }

  // Moves the operand out and leaves a null pointer in the argument list, so the item must not be
  // evaluated afterwards. The && qualifier makes callers say that they give the item up.
  ENG_ItemPtr TakeOperand() && { return std::move(mArguments.front()); }
};

class ENG_Item_Func_Cmp_IsNull final : public ENG_Item_Func_Int {
 public:
  ENG_Item_Func_Cmp_IsNull(ENG_ItemList operands, bool negated)
      : ENG_Item_Func_Int(std::move(operands)), mNegated(negated) {}

  std::optional<int32_t> GetLong(RecID record) override {
    // An operand with a value gives 0 for IS NULL and 1 for IS NOT NULL. The test itself always
    // has a value.
    return GetArgument(0).GetLong(record).has_value() == mNegated;
  }

 private:
  bool mNegated;
};

// The first operand that is `decisive` is the result: false for AND, true for OR.
class ENG_Item_Func_Cmp_Chain final : public ENG_Item_Func_Int {
 public:
  ENG_Item_Func_Cmp_Chain(ENG_ItemList operands, bool decisive)
      : ENG_Item_Func_Int(std::move(operands)), mDecisive(decisive) {}

  std::optional<int32_t> GetLong(RecID record) override {
    for (const ENG_ItemPtr& operand : mArguments) {
      // A NULL operand counts as false. It is passed over by OR and decides an AND: NULL OR 5 is
      // 1, while NULL AND 5 is 0 and never reads the 5.
      if ((operand->GetLong(record).value_or(0) != 0) == mDecisive) return mDecisive;
    }
    // No operand was decisive: all were true for AND, or all false or NULL for OR.
    return !mDecisive;
  }

 private:
  bool mDecisive;
};

// A function whose value is that of one of its last two arguments.
class ENG_Item_Func_Choice : public ENG_Item_Func {
 public:
  explicit ENG_Item_Func_Choice(ENG_ItemList arguments)
      : ENG_Item_Func(std::move(arguments), ENG_ItemType::None) {
    const auto isString = [](const ENG_ItemPtr& item) {
      return item->GetResultType() == ENG_ItemType::String;
    };
    // Needs at least two arguments, since the range starts two before the end. For IF these are
    // the branches without the condition, for IFNULL both arguments. A single branch that is not a
    // string leaves the type at None.
    if (std::all_of(mArguments.end() - 2, mArguments.end(), isString)) {
      mResultType = ENG_ItemType::String;
    }
  }

 private:
  ENG_LengthKind ComputeLengthKind() final { return ENG_FixedIf(HasFixedArguments()); }

  uint32_t GetMaxLength(RecID record) final {
    // The argument that will be returned is not determined here, so the bound covers them all. For
    // IF that includes the condition, which can only make the bound larger.
    uint32_t bound = 0;
    for (const ENG_ItemPtr& item : mArguments)
      bound = std::max(bound, item->GetLengthBound(record));
    return bound;
  }
};

class ENG_Item_Func_If final : public ENG_Item_Func_Choice {
 public:
  using ENG_Item_Func_Choice::ENG_Item_Func_Choice;

  std::optional<int32_t> GetLong(RecID record) override {
    return Compute<int32_t, int32_t>(record);
  }
  std::optional<int64_t> GetLLong(RecID record) override {
    return Compute<int64_t, int64_t>(record);
  }
  std::optional<double> GetDouble(RecID record) override {
    // The condition and the result have separate domains: here the condition is read as a 64-bit
    // integer, and the chosen branch as a double.
    return Compute<int64_t, double>(record);
  }

  bool GetText(const ENG_TextRequest& request, std::string& text) override {
    ENG_Item* branch = Choose<int64_t>(request.record);
    // With a NULL condition there is no branch to ask. The qualified call runs the base item's
    // version; an unqualified one would call this override again.
    return branch ? branch->GetText(request, text) : ENG_Item::GetText(request, text);
  }

 private:
  // Null when the condition is NULL.
  template <class Condition>
  ENG_Item* Choose(RecID record) {
    const std::optional<Condition> condition = GetArgument(0).Get<Condition>(record);
    // The pointer is borrowed from the argument list, which keeps the ownership. Index 2 is read
    // here, so an IF must have three arguments.
    return condition ? &GetArgument(*condition != 0 ? 1 : 2) : nullptr;
  }

  template <class Condition, class T>
  std::optional<T> Compute(RecID record) {
    ENG_Item* branch = Choose<Condition>(record);
    return branch ? branch->Get<T>(record) : std::nullopt;
  }
};

class ENG_Item_Func_IfNull final : public ENG_Item_Func_Choice {
 public:
  using ENG_Item_Func_Choice::ENG_Item_Func_Choice;

  std::optional<int32_t> GetLong(RecID record) override { return Compute<int32_t>(record); }
  std::optional<int64_t> GetLLong(RecID record) override { return Compute<int64_t>(record); }
  std::optional<double> GetDouble(RecID record) override { return Compute<double>(record); }

  bool GetText(const ENG_TextRequest& request, std::string& text) override {
    // False from the first argument means NULL, and only then is the second one evaluated, with
    // the same request.
    return GetArgument(0).GetText(request, text) || GetArgument(1).GetText(request, text);
  }

 private:
  template <class T>
  std::optional<T> Compute(RecID record) {
    const std::optional<T> value = GetArgument(0).Get<T>(record);
    return value ? value : GetArgument(1).Get<T>(record);
  }
};

}  // namespace

ENG_ItemPtr ENG_MakeArithmetic(ENG_ItemPtr left, ENG_ItemPtr right, ENG_ExprToken operation) {
  ENG_ItemList operands = ENG_MakeItemList(std::move(left), std::move(right));
  switch (operation) {
    case ENG_ExprToken::Plus:
      return MakeOper<Add>(std::move(operands));
    case ENG_ExprToken::Minus:
      return MakeOper<Subtract>(std::move(operands));
    case ENG_ExprToken::Times:
      return MakeOper<Multiply>(std::move(operands));
    case ENG_ExprToken::Divide:
      return MakeOper<Divide>(std::move(operands));
    case ENG_ExprToken::Remainder:
      return MakeOper<Remainder>(std::move(operands));
    case ENG_ExprToken::ShiftLeft:
      return std::make_unique<ENG_Item_Func_Shift<true>>(std::move(operands));
    case ENG_ExprToken::ShiftRight:
      return std::make_unique<ENG_Item_Func_Shift<false>>(std::move(operands));
    // The parser passes only tokens that have a precedence, and each of those has a case above.
    default:
      throw xKRN_Exception(KRN_Error::SyntaxError);
  }
}

ENG_ItemPtr ENG_MakeNegation(ENG_ItemPtr operand) {
  return std::make_unique<ENG_Item_Func_Neg>(ENG_MakeItemList(std::move(operand)));
}

ENG_ItemPtr ENG_MakeNot(ENG_ItemPtr operand) {
  return std::make_unique<ENG_Item_Func_Cmp_Not>(ENG_MakeItemList(std::move(operand)));
}

bool ENG_StripNot(ENG_ItemPtr& item) {
  // The cast also fails for a null item, which then stays as it is.
  auto* negation = dynamic_cast<ENG_Item_Func_Cmp_Not*>(item.get());
  if (!negation) return false;
  // The operand is returned by value before the assignment destroys the NOT that held it. Only the
  // outermost NOT is removed; one directly inside it needs another call.
  item = std::move(*negation).TakeOperand();
  return true;
}

ENG_ItemPtr ENG_MakeNullTest(ENG_ItemPtr operand, bool negated) {
  return std::make_unique<ENG_Item_Func_Cmp_IsNull>(ENG_MakeItemList(std::move(operand)), negated);
}

ENG_ItemPtr ENG_MakeLogicalChain(ENG_ExprToken link, ENG_ItemList operands) {
  // Whatever is not Or builds an AND, so callers must pass one of these two.
  return std::make_unique<ENG_Item_Func_Cmp_Chain>(std::move(operands), link == ENG_ExprToken::Or);
}

ENG_ItemPtr ENG_MakeIf(ENG_ItemList arguments) {
  return std::make_unique<ENG_Item_Func_If>(std::move(arguments));
}

ENG_ItemPtr ENG_MakeIfNull(ENG_ItemList arguments) {
  return std::make_unique<ENG_Item_Func_IfNull>(std::move(arguments));
}

ENG_ItemPtr ENG_MakeAbs(ENG_ItemList arguments) {
  // Double is the declared result type, but a caller that asks for an integer still gets one
  // computed in integers.
  return MakeOper<Abs>(std::move(arguments), ENG_ItemType::Double);
}

ENG_ItemPtr ENG_MakeSquare(ENG_ItemList arguments) {
  return MakeOper<Square>(std::move(arguments), ENG_ItemType::Double);
}

}  // namespace korrindel
