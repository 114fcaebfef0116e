#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korrindel {

// How a literal that is never closed ends. A query and a formula lose the last character of their
// text, which in a query is the blank that the cursor puts behind it; a field search keeps it.
enum class ENG_UnclosedQuote : uint8_t { LosesLastCharacter, KeepsAll };

// Reads the literal whose opening quote is the first character of `rest`, and moves `rest` past it.
//
// \' stands for a quote; any other backslash is an ordinary character, and '' is no escape. A
// literal that is never closed runs to the end of the text.
std::string ENG_ScanQuotedString(
    std::string_view& rest, ENG_UnclosedQuote unclosed = ENG_UnclosedQuote::LosesLastCharacter);

}  // namespace korrindel
