#include "regex/literal_search.h"

#include <bit>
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
  if (mEscaped) return;
  ChooseLeads();
  if (!mScanned) BuildSkipTable();
}

size_t RGX_LiteralFinder::Find(RGX_Bytes text, size_t from) const {
  if (mEscaped) return SearchLiteral(text, from);
  if (mLiteral.size() == 1 && mTranslate == nullptr) return RGX_FindByte(mLiteral[0], text, from);
  return mScanned ? ScanSearch(text, from) : SkipSearch(text, from);
}

std::optional<std::array<uint8_t, 2>> RGX_LiteralFinder::FindVariants(uint8_t literalByte) const {
  std::array<uint8_t, 2> variants{};
  size_t count = 0;
  for (size_t byte = 0; byte < 256; ++byte) {
    if (!RGX_SameByte(static_cast<uint8_t>(byte), literalByte, mTranslate)) continue;
    if (count == variants.size()) return std::nullopt;
    variants[count++] = static_cast<uint8_t>(byte);
  }
  if (count == 1) variants[1] = variants[0];
  return variants;
}

void RGX_LiteralFinder::ChooseLeads() {
  if (mLiteral.size() > kMaxScannedSize) return;
  const std::optional<std::array<uint8_t, 2>> first = FindVariants(mLiteral[0]);
  if (!first) return;
  const std::optional<std::array<uint8_t, 2>> second =
      mLiteral.size() > 1 ? FindVariants(mLiteral[1]) : std::nullopt;
  mLeads = {*first, second.value_or(*first)};
  mPaired = second.has_value();
  mScanned = true;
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

namespace {

constexpr uint64_t kEveryByte = 0x0101010101010101;
constexpr uint64_t kLowBits = 0x7F * kEveryByte;

// The high bit of each of the eight bytes that equals the byte that `pattern` repeats, and no other
// bit.
uint64_t MarkBytes(uint64_t word, uint64_t pattern) {
  const uint64_t differences = word ^ pattern;
  // A byte's low bits carry into its high bit, and no further, unless they are all clear.
  return ~(((differences & kLowBits) + kLowBits) | differences | kLowBits);
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// How many bytes come before the first marked one in the text, and the marks without that one.
size_t GetFirstMarked(uint64_t marks) {
  return static_cast<size_t>(kLittleEndian ? std::countr_zero(marks) : std::countl_zero(marks)) / 8;
}
uint64_t WithoutFirstMarked(uint64_t marks) {
  return kLittleEndian ? marks & (marks - 1)
                       : marks & ~(uint64_t{1} << (63 - std::countl_zero(marks)));
}

}  // namespace

// Eight positions at a time: those whose byte is a variant of the literal's first, and where that
// is paired with the second, whose next byte is a variant of the second.
size_t RGX_LiteralFinder::ScanSearch(RGX_Bytes text, size_t from) const {
  const size_t size = mLiteral.size();
  if (text.size() < size) return kRegexNowhere;
  const size_t lastStart = text.size() - size;
  const auto repeat = [](const std::array<uint8_t, 2>& bytes) {
    return std::array{bytes[0] * kEveryByte, bytes[1] * kEveryByte};
  };
  const std::array<uint64_t, 2> leads = repeat(mLeads[0]);
  const std::array<uint64_t, 2> seconds = repeat(mLeads[1]);
  const size_t looked = sizeof(uint64_t) + (mPaired ? 1 : 0);
  const auto load = [&](size_t at) {
    uint64_t word = 0;
    std::memcpy(&word, &text[at], sizeof word);
    return word;
  };
  size_t position = from;
  for (; position <= lastStart && text.size() - position >= looked; position += sizeof(uint64_t)) {
    const uint64_t word = load(position);
    uint64_t marks = MarkBytes(word, leads[0]) | MarkBytes(word, leads[1]);
    if (mPaired && marks != 0) {
      const uint64_t next = load(position + 1);
      marks &= MarkBytes(next, seconds[0]) | MarkBytes(next, seconds[1]);
    }
    for (; marks != 0; marks = WithoutFirstMarked(marks)) {
      const size_t start = position + GetFirstMarked(marks);
      if (start > lastStart) return kRegexNowhere;
      if (RGX_SameBytes(text.subspan(start, size), mLiteral, mTranslate)) return start;
    }
  }
  for (; position <= lastStart; ++position) {
    if (RGX_SameBytes(text.subspan(position, size), mLiteral, mTranslate)) return position;
  }
  return kRegexNowhere;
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
