// The numeric functions that are more than a call of the C library. Like all built-in functions,
// they read no further argument once one is NULL.

#pragma once

#include <cstdint>
#include <optional>

#include "sql/formula/call.h"

namespace korrindel::functions {

std::optional<int32_t> Sign(const ENG_Call& call);  // 1 for zero
std::optional<double> Pow(const ENG_Call& call);

// Both go through floor: halves are rounded up, and negative numbers are truncated away from zero.
std::optional<double> Round(const ENG_Call& call);
std::optional<double> Truncate(const ENG_Call& call);

}  // namespace korrindel::functions
