// Regular expressions. The first byte holds the options and how often the text is repeated, the
// second the length of the pattern, which follows; the rest is the text searched, repeated up to
// kLongestText bytes. Every pattern is searched, however deeply its repetitions nest: the search
// bounds its own work by the text, so that a slow input is a fault.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "regex/regex.h"

namespace korrindel {
namespace {

constexpr size_t kLongestPattern = 64;
constexpr size_t kLongestText = 4096;
constexpr uint8_t kOptionBits = RGX_OPT_IGNORE_CASE | RGX_OPT_EXTENDED | RGX_OPT_POSIX_LINE;

using Bytes = std::vector<char>;

Bytes CopyOf(std::string_view text) { return {text.begin(), text.end()}; }

// The text, 2^exponent times, but no longer than kLongestText.
Bytes Repeated(std::string_view text, unsigned exponent) {
  Bytes bytes = CopyOf(text);
  for (unsigned times = 0; times < exponent && !bytes.empty() && bytes.size() < kLongestText;
       ++times) {
    bytes.insert(bytes.end(), bytes.begin(), bytes.end());
  }
  bytes.resize(std::min(bytes.size(), kLongestText));
  return bytes;
}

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
  // Without the registers, the same answer.
  if (RGX_Search(buffer, text, 0, length) != found) __builtin_trap();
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
  const Bytes textBytes = Repeated(input.substr(patternLength), data[0] >> 4);
  const std::string_view text(textBytes.data(), textBytes.size());

  RGX_PatternBuffer buffer;
  buffer.options = data[0] & kOptionBits;
  if (RGX_CompilePattern(pattern, buffer) != nullptr) {
    if (RGX_Search(buffer, text) != kRegexNoMatch) __builtin_trap();
    return 0;
  }
  Search(buffer, text);
  return 0;
}
