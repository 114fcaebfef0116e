// The few shapes that built-in functions have. A shape is plain data: the code that sets one
// function apart from the others of its kind. One item class for each shape does the rest.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "sql/formula/call.h"
#include "sql/formula/item.h"

namespace korrindel {

// A double computed from one double, and NULL for an argument outside the domain.
struct ENG_MathShape {
  double (*compute)(double) = nullptr;
  bool (*isInDomain)(double) = nullptr;  // null: everything is
};

struct ENG_DoubleShape {
  std::optional<double> (*compute)(const ENG_Call&);
};

struct ENG_IntegerShape {
  std::optional<int32_t> (*compute)(const ENG_Call&);
};

// An integer taken from a date or time. Unlike other integers, it is compared as a double.
struct ENG_CalendarShape {
  std::optional<int32_t> (*compute)(const ENG_Call&);
};

// How long the result of a text function can be.
struct ENG_LengthRule {
  uint64_t (*bound)(const ENG_Call&);
  bool (*isFixed)(const ENG_Call&);  // whether that bound is the same for all records
};

struct ENG_TextShape {
  // Builds the result in `text`, which arrives empty and is cut to the limit afterwards. Returns
  // false for NULL.
  using Builder = bool (*)(const ENG_Call&, std::string& text);

  enum class Limit : uint8_t { Cuts, Alters };

  Builder build = nullptr;
  const ENG_LengthRule* length = nullptr;
  Limit limit = Limit::Cuts;  // what a limit does to the result
};

// HEAD and TAIL: a text function whose second argument, a set of bytes, may be written after NOT.
struct ENG_SetShape {
  ENG_TextShape::Builder withSet;
  ENG_TextShape::Builder withComplement;
};

// A function with an item class of its own.
struct ENG_OwnShape {
  ENG_ItemPtr (*make)(ENG_ItemList arguments);
};

using ENG_FunctionShape =
    std::variant<ENG_MathShape, ENG_DoubleShape, ENG_IntegerShape, ENG_CalendarShape, ENG_TextShape,
                 ENG_SetShape, ENG_OwnShape>;

ENG_ItemPtr ENG_MakeFunctionItem(const ENG_FunctionShape& shape, ENG_ItemList arguments,
                                 const ENG_FormulaScope& scope);

}  // namespace korrindel
