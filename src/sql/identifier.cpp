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

// Splits off the first `count` characters; all of them when there are fewer.
std::string_view Take(std::string_view& rest, size_t count) {
  const std::string_view taken = rest.substr(0, count);
  rest.remove_prefix(taken.size());
  return taken;
}

}  // namespace

std::string_view ENG_ScanIdentifier(std::string_view& rest) {
  rest = KRN_SkipSpace(rest);
  if (rest.starts_with('[')) {
    rest.remove_prefix(1);
    const std::string_view name = Take(rest, rest.find(']'));
    Take(rest, 1);
    return name;
  }
  const auto end =
      std::ranges::find_if(rest, [](char c) { return kEndsName[static_cast<uint8_t>(c)]; });
  std::string_view name = Take(rest, end - rest.begin());
  if (name.ends_with(']')) name.remove_suffix(1);
  return name;
}

}  // namespace korrindel
