#pragma once

#include <string_view>

namespace korrindel {

// Reads the name at the start of `rest`, after any white space, and moves `rest` past it.
//
// A name in [brackets] may hold anything but ']', and runs to the end of the text when it is never
// closed. Any other name ends before the first blank or punctuation character, so it may be empty.
std::string_view ENG_ScanIdentifier(std::string_view& rest);

}  // namespace korrindel
