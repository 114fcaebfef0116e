#pragma once

#include <string_view>

#include "sql/formula/item.h"

namespace korrindel {

// A double. Its text has six significant digits.
ENG_ItemPtr ENG_MakeNumberConstant(double value);

// A text. As a number it is the one that it starts with, or 0; read as a 64-bit integer, that may
// be hexadecimal or octal.
ENG_ItemPtr ENG_MakeStringConstant(std::string_view text);

}  // namespace korrindel
