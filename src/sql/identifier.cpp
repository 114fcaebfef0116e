#include "sql/identifier.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "kernel/text/ascii.h"

namespace korrindel {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kDelimiters = " \t\r\n.,()=><*/-+%;:@#^&{}|\0"sv;

// Which characters end a name, as a table, so that a name is scanned with one look at each letter.
constexpr std::array<bool, 256> kEndsName = [] {
  std::array<bool, 256> ends{};
  for (const char delimiter : kDelimiters) ends[static_cast<uint8_t>(delimiter)] = true;
  return ends;
}();

}  // namespace

// The text is walked by pointer: a name is short, and no step of the walk can fail.
std::string_view ENG_ScanIdentifier(std::string_view& rest) {
  rest = KRN_SkipSpace(rest);
  const char* const begin = rest.data();
  const char* const end = begin + rest.size();
  if (begin != end && *begin == '[') {
    const char* const close = std::find(begin + 1, end, ']');
    rest = {close + (close != end), end};
    return {begin + 1, close};
  }
  const char* stop = begin;
  while (stop != end && !kEndsName[static_cast<uint8_t>(*stop)]) ++stop;
  rest = {stop, end};
  return {begin, static_cast<size_t>(stop - begin - (stop != begin && stop[-1] == ']'))};
}

}  // namespace korrindel
