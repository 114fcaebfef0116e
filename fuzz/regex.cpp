// Regular expressions. The first byte holds the options, the second the length of the pattern,
// which follows; the rest is the text searched. That is cut to keep the work of the search (see
// pattern_work.h) near a million steps, and a pattern with more than kMostQuantifiers is only
// compiled.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/pattern_work.h"
#include "regex/regex.h"

namespace korrindel {
namespace {

using fuzz::CountQuantifiers;

constexpr size_t kLongestPattern = 64;
constexpr size_t kLongestText = 24;
constexpr size_t kMostQuantifiers = 4;
constexpr double kMostSteps = 1 << 20;

size_t LongestText(size_t quantifiers) {
  const auto ways = static_cast<double>(quantifiers + 1);
  double steps = std::ldexp(1.0, static_cast<int>(quantifiers));
  size_t length = 0;
  while (length < kLongestText && steps * ways <= kMostSteps) {
    steps *= ways;
    ++length;
  }
  return length;
}

using Bytes = std::vector<char>;

Bytes CopyOf(std::string_view text) { return {text.begin(), text.end()}; }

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
  // Each in a buffer of exactly its size, so that the sanitizer sees a read beyond its end.
  const Bytes patternBytes = CopyOf(input.substr(0, patternLength));
  const std::string_view pattern(patternBytes.data(), patternBytes.size());
  const size_t quantifiers = CountQuantifiers(pattern);
  const Bytes textBytes = CopyOf(input.substr(patternLength, LongestText(quantifiers)));
  const std::string_view text(textBytes.data(), textBytes.size());

  RGX_PatternBuffer buffer;
  buffer.options = data[0] & (RGX_OPT_IGNORE_CASE | RGX_OPT_EXTENDED | RGX_OPT_POSIX_LINE);
  if (RGX_CompilePattern(pattern, buffer) != nullptr) {
    if (RGX_Search(buffer, text) != kRegexNoMatch) __builtin_trap();
    return 0;
  }
  if (quantifiers <= kMostQuantifiers) Search(buffer, text);
  return 0;
}
