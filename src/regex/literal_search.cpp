#include "regex/literal_search.h"

#include <cstring>

namespace korrindel {

size_t RGX_FindByte(uint8_t byte, RGX_Bytes text, size_t from) {
  if (from >= text.size()) return kRegexNowhere;
  const void* found = std::memchr(&text[from], byte, text.size() - from);
  if (found == nullptr) return kRegexNowhere;
  return static_cast<const uint8_t*>(found) - text.data();
}

RGX_LiteralFinder::RGX_LiteralFinder(RGX_Bytes literal, const RGX_TranslateTable* translate)
    : mLiteral(literal),
      mTranslate(translate),
      mEscaped(RGX_FindByte(kRegexEscape, literal, 0) != kRegexNowhere) {
  if (!mEscaped) BuildSkipTable();
}

size_t RGX_LiteralFinder::Find(RGX_Bytes text, size_t from) const {
  if (mEscaped) return SearchLiteral(text, from);
  if (mLiteral.size() == 1 && mTranslate == nullptr) return RGX_FindByte(mLiteral[0], text, from);
  return SkipSearch(text, from);
}

// An entry is the distance from the byte's last occurrence, the final position aside, to the end of
// the literal.
void RGX_LiteralFinder::BuildSkipTable() {
  const size_t last = mLiteral.size() - 1;
  mSkip.fill(static_cast<uint8_t>(mLiteral.size()));
  for (size_t i = 0; i < last; ++i) {
    for (size_t byte = 0; byte < mSkip.size(); ++byte) {
      if (RGX_SameByte(static_cast<uint8_t>(byte), mLiteral[i], mTranslate)) {
        mSkip[byte] = static_cast<uint8_t>(last - i);
      }
    }
  }
}

size_t RGX_LiteralFinder::SkipSearch(RGX_Bytes text, size_t from) const {
  const size_t last = mLiteral.size() - 1;
  for (size_t end = from + last; end < text.size(); end += mSkip[text[end]]) {
    if (RGX_SameByte(text[end], mLiteral[last], mTranslate) &&
        RGX_SameBytes(text.subspan(end - last, last), mLiteral.first(last), mTranslate)) {
      return end - last;
    }
  }
  return kRegexNowhere;
}

size_t RGX_LiteralFinder::SearchLiteral(RGX_Bytes text, size_t from) const {
  for (size_t position = from; position < text.size(); ++position) {
    if (RGX_MatchLiteralAt(mLiteral, text, position, mTranslate) != kRegexNowhere) return position;
  }
  return kRegexNowhere;
}

}  // namespace korrindel
