// Search bounds on integer fields. A bound keeps its true value, which may have a fraction or lie
// far outside the field's type, and is then turned into the integers that it admits.

#pragma once

#include <optional>

#include "fields/keys.h"

namespace korrindel {

// Holds every value of every integer type, and more.
using KRN_WideInteger = __int128;

// From `low` to `high`, both inclusive.
struct KRN_IntegerRange {
  KRN_WideInteger low;
  KRN_WideInteger high;
};

// The part of `limits` that the bounds admit; nothing when that is empty. A text without a number
// stands for 0.
std::optional<KRN_IntegerRange> KRN_NarrowRange(KRN_IntegerRange limits,
                                                const KRN_TextBounds& bounds);

}  // namespace korrindel
