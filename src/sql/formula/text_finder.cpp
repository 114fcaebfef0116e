/*
 * Leaves short needles to the library search, and for long ones builds a table once that lets each
 * search read the haystack without going back.
 */
#include "sql/formula/text_finder.h"

namespace korrindel {
namespace {

constexpr size_t kLongestShortNeedle = 64;

}  // namespace

ENG_TextFinder::ENG_TextFinder(std::string_view needle) : mNeedle(needle) {
  if (needle.size() <= kLongestShortNeedle) return;
  mBorders.resize(needle.size());
  // Step reads only entries before i, so the table serves while it is being filled. A needle that
  // starts with "abab" has the entries 0, 0, 1, 2.
  for (size_t i = 1; i < needle.size(); ++i) mBorders[i] = Step(mBorders[i - 1], needle[i]);
}

size_t ENG_TextFinder::Find(std::string_view haystack, size_t from) const {
  if (mBorders.empty()) return haystack.find(mNeedle, from);
  uint32_t matched = 0;
  for (size_t i = from; i < haystack.size(); ++i) {
    matched = Step(matched, haystack[i]);
    // Returning at a full match also keeps Step from indexing the needle past its end.
    if (matched == mNeedle.size()) return i + 1 - matched;
  }
  return std::string_view::npos;
}

uint32_t ENG_TextFinder::Step(uint32_t matched, char next) const {
  while (matched > 0 && mNeedle[matched] != next) matched = mBorders[matched - 1];
  return mNeedle[matched] == next ? matched + 1 : 0;
}

}  // namespace korrindel
