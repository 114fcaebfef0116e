#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korrindel {

// Whether the character ends a name that is not in brackets: a blank or a punctuation character.
constexpr bool ENG_EndsName(char c) {
  using namespace std::string_view_literals;
  return " \t\r\n.,()=><*/-+%;:@#^&{}|\0"sv.find(c) != std::string_view::npos;
}

// Reads the name at the start of `rest`, after any white space, and moves `rest` past it.
//
// A name in [brackets] may hold anything but ']', and runs to the end of the text when it is never
// closed. Any other name ends before the first blank or punctuation character, so it may be empty.
std::string_view ENG_ScanIdentifier(std::string_view& rest);

// The same for a `rest` that starts where the name does, for a caller that has skipped the white
// space already. The text is walked by pointer: a name is short, and no step of the walk can fail.
inline std::string_view ENG_ReadIdentifier(std::string_view& rest) {
  // A table, so that a name is scanned with one look at each letter.
  static constexpr std::array<bool, 256> kEndsName = [] {
    std::array<bool, 256> ends{};
    for (size_t c = 0; c < ends.size(); ++c) ends[c] = ENG_EndsName(static_cast<char>(c));
    return ends;
  }();
  const char* const begin = rest.data();
  const char* const end = begin + rest.size();
  if (begin != end && *begin == '[') {
    const char* close = begin + 1;
    while (close != end && *close != ']') ++close;
    rest = {close + (close != end), end};
    return {begin + 1, close};
  }
  const char* stop = begin;
  while (stop != end && !kEndsName[static_cast<uint8_t>(*stop)]) ++stop;
  rest = {stop, end};
  return {begin, static_cast<size_t>(stop - begin - (stop != begin && stop[-1] == ']'))};
}

}  // namespace korrindel
