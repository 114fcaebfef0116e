// Regular expressions. The first byte holds the options, the second the length of the pattern,
// which follows; the rest, cut short, is the text searched. Both stay short, as a pattern may take
// time exponential in the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "regex/regex.h"

namespace korrindel {
namespace {

constexpr size_t kLongestPattern = 64;
constexpr size_t kLongestText = 24;

struct Fixture {
  Fixture() {
    for (size_t byte = 0; byte < lowerCase.size(); ++byte) {
      lowerCase[byte] = static_cast<uint8_t>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
    }
    RGX_SetTranslateTable(&lowerCase);
  }
  RGX_TranslateTable lowerCase{};
};

void Search(RGX_PatternBuffer& buffer, std::string_view text) {
  RGX_Registers registers;
  const auto length = static_cast<int32_t>(text.size());
  const int32_t found = RGX_Search(buffer, text, 0, length, &registers);
  if (found == kRegexOutOfMemory) return;
  if (found != kRegexNoMatch && (found < 0 || found > length)) __builtin_trap();
  for (size_t group = 0; group < registers.start.size(); ++group) {
    const int32_t start = registers.start[group];
    const int32_t end = registers.end[group];
    if (start == -1 && end == -1) continue;
    if (start < 0 || start > end || end > length) __builtin_trap();
  }
  RGX_Search(buffer, text, length, -length);
  const int32_t matched = RGX_Match(buffer, text, length / 2);
  if (matched != kRegexNoMatch && matched != kRegexOutOfMemory &&
      (matched < 0 || matched > length - length / 2)) {
    __builtin_trap();
  }
}

}  // namespace
}  // namespace korrindel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korrindel;
  static Fixture fixture;
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t patternLength = std::min(data[1] % (kLongestPattern + 1), input.size());
  const std::string_view pattern = input.substr(0, patternLength);
  const std::string_view text = input.substr(patternLength, kLongestText);

  RGX_PatternBuffer buffer;
  buffer.options = data[0] & (RGX_OPT_IGNORE_CASE | RGX_OPT_EXTENDED | RGX_OPT_POSIX_LINE);
  if (RGX_CompilePattern(pattern, buffer) != nullptr) {
    if (RGX_Search(buffer, text) != kRegexNoMatch) __builtin_trap();
    return 0;
  }
  Search(buffer, text);
  return 0;
}
