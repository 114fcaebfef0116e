#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korrindel {

// Finds one text in others, in time proportional to their lengths. The plain search is the fastest
// for a short needle but quadratic for a long one, which therefore uses Knuth-Morris-Pratt.
class ENG_TextFinder {
 public:
  // The needle must outlive the finder.
  explicit ENG_TextFinder(std::string_view needle);

  // As std::string_view::find.
  size_t Find(std::string_view haystack, size_t from) const;

 private:
  // How many bytes of the needle match after `next`, when `matched` did before it.
  uint32_t Step(uint32_t matched, char next) const;

  std::string_view mNeedle;
  std::vector<uint32_t> mBorders;  // of each prefix of a long needle
};

}  // namespace korrindel
