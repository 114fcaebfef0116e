#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string_view>

#include "sql/formula/function_shapes.h"

namespace korrindel {

inline constexpr size_t kAnyArgumentCount = std::numeric_limits<size_t>::max();

// A built-in function of the formula language.
struct ENG_Function {
  std::string_view name;
  size_t minArguments;
  size_t maxArguments;
  ENG_FunctionShape shape;
};

std::span<const ENG_Function> ENG_GetFunctions();

// The function of that name, in any letter case; null when there is none.
const ENG_Function* ENG_FindFunction(std::string_view name);

}  // namespace korrindel
