// Comparing and finding the literals of the compiled code.
//
// A literal without escapes is found through a filter on three of its bytes, the first, the second
// and the last, where each is alike with at most one other: the processor's vector instructions
// compare 16 or 32 places of the text at a time with them, and the literal is compared whole only
// where all three match. The widest lanes that the processor has are chosen when the program runs.
//
// Without lanes, or where a byte of the filter is alike with more than one other, a short literal
// whose first byte is alike with at most one other is found by looking at eight bytes of the text
// at a time for those that it may begin with, and comparing it only there. Another literal without
// escapes is found by the Boyer-Moore-Horspool method: a window of its length moves over the text,
// each time by as much as the text byte under its last position allows. Every way gives the same
// answers.
//
// Throughout, `translate` is the table through which bytes are compared, or null to compare them
// exactly.

#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "regex/instruction.h"
#include "regex/regex.h"

namespace korrindel {

using RGX_Bytes = std::span<const uint8_t>;

// The position of what was not found. It lies beyond every text.
inline constexpr size_t kRegexNowhere = SIZE_MAX;

inline bool RGX_SameByte(uint8_t a, uint8_t b, const RGX_TranslateTable* translate) {
  return a == b || (translate != nullptr && (*translate)[a] == (*translate)[b]);
}

// Whether two runs of bytes are alike. They hold no escapes.
inline bool RGX_SameBytes(RGX_Bytes a, RGX_Bytes b, const RGX_TranslateTable* translate) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [=](uint8_t x, uint8_t y) { return RGX_SameByte(x, y, translate); });
}

// Returns where the literal ends if the text holds it at `position`, else kRegexNowhere.
inline size_t RGX_MatchLiteralAt(RGX_Bytes literal, RGX_Bytes text, size_t position,
                                 const RGX_TranslateTable* translate) {
  for (size_t i = 0; i < literal.size(); ++i, ++position) {
    if (position == text.size()) return kRegexNowhere;
    const bool same = literal[i] == kRegexEscape
                          ? literal[++i] == text[position]
                          : RGX_SameByte(literal[i], text[position], translate);
    if (!same) return kRegexNowhere;
  }
  return position;
}

// The first position from `from` on at which the text holds a byte, or kRegexNowhere.
size_t RGX_FindByte(uint8_t byte, RGX_Bytes text, size_t from);

// How many places of a text an instruction compares at once.
enum class RGX_Lanes : uint8_t {
  Words,  // eight, in a general register
  Sse2,   // sixteen
  Avx2,   // thirty-two
};

// The widest lanes that this processor and its system offer.
RGX_Lanes RGX_GetMachineLanes();

// The places of a literal that the lanes compare, and the bytes of a text that stand for the
// literal's there, twice the same where that is one. A place is named twice where the literal is
// shorter than three bytes.
struct RGX_LiteralFilter {
  std::array<uint32_t, 3> places;
  std::array<std::array<uint8_t, 2>, 3> variants;
  bool folded;  // whether a place has two variants
};

// Finds one literal in many texts. It borrows the literal, of 1 to 255 bytes, and the table.
class RGX_LiteralFinder {
 public:
  // `lanes` may be narrower than the machine's, never wider.
  RGX_LiteralFinder(RGX_Bytes literal, const RGX_TranslateTable* translate,
                    RGX_Lanes lanes = RGX_GetMachineLanes());

  // The first position from `from` on at which the text holds the literal, or kRegexNowhere.
  size_t Find(RGX_Bytes text, size_t from) const;

 private:
  // Longer literals skip further in the Horspool method than eight bytes are looked at.
  static constexpr size_t kMaxScannedSize = 15;
  // The places that the narrowest lanes compare at once.
  static constexpr size_t kNarrowestLaneWidth = 16;

  // The bytes of a text that stand for a byte of the literal, twice the same where that is one;
  // none where there are more than two.
  std::optional<std::array<uint8_t, 2>> FindVariants(uint8_t literalByte) const;
  void ChooseFilter();
  void ChooseLeads();
  void BuildSkipTable();
  size_t ScanSearch(RGX_Bytes text, size_t from) const;
  size_t SkipSearch(RGX_Bytes text, size_t from) const;
  size_t SearchLiteral(RGX_Bytes text, size_t from) const;
  // Whether the text holds a step of the narrowest lanes at places where the literal fits.
  bool HoldsLaneStep(RGX_Bytes text) const {
    return text.size() + 1 >= mLiteral.size() + kNarrowestLaneWidth;
  }
  // Requires a filter, and a text that holds a step of the lanes.
  size_t FilterSearch(RGX_Bytes text, size_t from) const;

  RGX_Bytes mLiteral;
  const RGX_TranslateTable* mTranslate;
  RGX_Lanes mLanes;
  bool mEscaped;
  bool mFiltered = false;
  RGX_LiteralFilter mFilter{};
  bool mScanned = false;
  bool mPaired = false;
  // For a scanned literal, the variants of its first byte and, where they have at most two, of its
  // second: a position is looked at only where both match. Else the second are the first again.
  std::array<std::array<uint8_t, 2>, 2> mLeads{};
  // Indexed by the text byte as it stands: the folding is built in.
  std::array<uint8_t, 256> mSkip{};
};

}  // namespace korrindel
