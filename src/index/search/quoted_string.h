#pragma once

#include <string>
#include <string_view>

namespace korrindel {

// Reads the literal whose opening quote is the first character of `rest`, and moves `rest` past it.
//
// \' stands for a quote; any other backslash is an ordinary character, and '' is no escape. A
// literal that is never closed runs to the end of the text and loses its last character.
std::string ENG_ScanQuotedString(std::string_view& rest);

}  // namespace korrindel
