#include "regex/literal_search.h"

#include <bit>
#include <cstring>

#include "kernel/base/vector_instructions.h"

#if KRN_MAY_HAVE_AVX2
#define RGX_HAS_LANES 1
#else
#define RGX_HAS_LANES 0
#endif

namespace korrindel {

size_t RGX_FindByte(uint8_t byte, RGX_Bytes text, size_t from) {
  if (from >= text.size()) return kRegexNowhere;
  const void* found = std::memchr(&text[from], byte, text.size() - from);
  if (found == nullptr) return kRegexNowhere;
  return static_cast<const uint8_t*>(found) - text.data();
}

RGX_LiteralFinder::RGX_LiteralFinder(RGX_Bytes literal, const RGX_TranslateTable* translate,
                                     RGX_Lanes lanes)
    : mLiteral(literal),
      mTranslate(translate),
      mLanes(std::min(lanes, RGX_GetMachineLanes())),
      mEscaped(RGX_FindByte(kRegexEscape, literal, 0) != kRegexNowhere) {
  if (mEscaped) return;
  ChooseFilter();
  ChooseLeads();
  if (!mScanned) BuildSkipTable();
}

size_t RGX_LiteralFinder::Find(RGX_Bytes text, size_t from) const {
  if (mEscaped) return SearchLiteral(text, from);
  if (mLiteral.size() == 1 && mTranslate == nullptr) return RGX_FindByte(mLiteral[0], text, from);
  if (mFiltered && HoldsLaneStep(text)) return FilterSearch(text, from);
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

void RGX_LiteralFinder::ChooseFilter() {
  if (mLanes == RGX_Lanes::Words) return;
  const auto last = static_cast<uint32_t>(mLiteral.size() - 1);
  mFilter.places = {0, std::min(1U, last), last};
  for (size_t i = 0; i < mFilter.places.size(); ++i) {
    const std::optional<std::array<uint8_t, 2>> variants =
        FindVariants(mLiteral[mFilter.places[i]]);
    if (!variants) return;
    mFilter.variants[i] = *variants;
    mFilter.folded |= (*variants)[0] != (*variants)[1];
  }
  mFiltered = true;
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

// ---- The lanes

namespace {

#if RGX_HAS_LANES

// Each holds a filter in vectors, and sets bit i of a step's marks where the place at + i passes
// it.
class Sse2Lanes {
 public:
  static constexpr size_t kWidth = 16;

  explicit Sse2Lanes(const RGX_LiteralFilter& filter) : mPlaces(filter.places) {
    for (size_t i = 0; i < mPlaces.size(); ++i) {
      for (size_t j = 0; j < 2; ++j) {
        mVariants[i][j] = _mm_set1_epi8(static_cast<char>(filter.variants[i][j]));
      }
    }
  }

  template <bool kFolded>
  uint32_t Mark(const uint8_t* at) const {
    const __m128i passed = _mm_and_si128(_mm_and_si128(Same<kFolded>(at, 0), Same<kFolded>(at, 1)),
                                         Same<kFolded>(at, 2));
    return static_cast<uint32_t>(_mm_movemask_epi8(passed));
  }

 private:
  template <bool kFolded>
  __m128i Same(const uint8_t* at, size_t i) const {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + mPlaces[i]));
    const __m128i same = _mm_cmpeq_epi8(text, mVariants[i][0]);
    if constexpr (!kFolded) return same;
    return _mm_or_si128(same, _mm_cmpeq_epi8(text, mVariants[i][1]));
  }

  std::array<uint32_t, 3> mPlaces;
  __m128i mVariants[3][2];  // std::array would drop the vector types' attributes
};

class Avx2Lanes {
 public:
  static constexpr size_t kWidth = 32;

  KRN_AVX2 explicit Avx2Lanes(const RGX_LiteralFilter& filter) : mPlaces(filter.places) {
    for (size_t i = 0; i < mPlaces.size(); ++i) {
      for (size_t j = 0; j < 2; ++j) {
        mVariants[i][j] = _mm256_set1_epi8(static_cast<char>(filter.variants[i][j]));
      }
    }
  }

  template <bool kFolded>
  KRN_AVX2 uint32_t Mark(const uint8_t* at) const {
    const __m256i passed = _mm256_and_si256(
        _mm256_and_si256(Same<kFolded>(at, 0), Same<kFolded>(at, 1)), Same<kFolded>(at, 2));
    return static_cast<uint32_t>(_mm256_movemask_epi8(passed));
  }

 private:
  template <bool kFolded>
  KRN_AVX2 __m256i Same(const uint8_t* at, size_t i) const {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + mPlaces[i]));
    const __m256i same = _mm256_cmpeq_epi8(text, mVariants[i][0]);
    if constexpr (!kFolded) return same;
    return _mm256_or_si256(same, _mm256_cmpeq_epi8(text, mVariants[i][1]));
  }

  std::array<uint32_t, 3> mPlaces;
  __m256i mVariants[3][2];
};

// The first place from `from` on where the text holds the literal. Requires a text that holds at
// least one step of places at which the literal fits. Inlined into a function that has the lanes'
// instructions, and so are the lanes' own functions then.
template <class Lanes, bool kFolded>
[[gnu::always_inline]] inline size_t SearchByLanes(const RGX_LiteralFilter& filter,
                                                   RGX_Bytes literal,
                                                   const RGX_TranslateTable* translate,
                                                   RGX_Bytes text, size_t from) {
  constexpr size_t kWidth = Lanes::kWidth;
  const Lanes lanes(filter);
  const size_t fits = text.size() - literal.size() + 1;  // the places at which the literal fits
  const auto confirm = [&](size_t step, uint64_t marks) {
    for (; marks != 0; marks &= marks - 1) {
      const size_t place = step + static_cast<size_t>(std::countr_zero(marks));
      if (RGX_SameBytes(text.subspan(place, literal.size()), literal, translate)) return place;
    }
    return kRegexNowhere;
  };
  size_t step = from;
  for (; step + kWidth <= fits; step += kWidth) {
    if (const uint32_t marks = lanes.template Mark<kFolded>(&text[step])) {
      if (const size_t found = confirm(step, marks); found != kRegexNowhere) return found;
    }
  }
  if (step >= fits) return kRegexNowhere;
  // The rest, in a step that ends at the last place and begins among places already looked at.
  const size_t last = fits - kWidth;
  const uint64_t marks = lanes.template Mark<kFolded>(&text[last]);
  return confirm(last, marks >> (step - last) << (step - last));
}

size_t SearchBySse2(const RGX_LiteralFilter& filter, RGX_Bytes literal,
                    const RGX_TranslateTable* translate, RGX_Bytes text, size_t from) {
  return filter.folded ? SearchByLanes<Sse2Lanes, true>(filter, literal, translate, text, from)
                       : SearchByLanes<Sse2Lanes, false>(filter, literal, translate, text, from);
}

KRN_AVX2 size_t SearchByAvx2(const RGX_LiteralFilter& filter, RGX_Bytes literal,
                             const RGX_TranslateTable* translate, RGX_Bytes text, size_t from) {
  return filter.folded ? SearchByLanes<Avx2Lanes, true>(filter, literal, translate, text, from)
                       : SearchByLanes<Avx2Lanes, false>(filter, literal, translate, text, from);
}

#endif

}  // namespace

RGX_Lanes RGX_GetMachineLanes() {
#if RGX_HAS_LANES
  return KRN_ProcessorHasAvx2() ? RGX_Lanes::Avx2 : RGX_Lanes::Sse2;
#else
  return RGX_Lanes::Words;
#endif
}

size_t RGX_LiteralFinder::FilterSearch(RGX_Bytes text, size_t from) const {
#if RGX_HAS_LANES
  static_assert(Sse2Lanes::kWidth == kNarrowestLaneWidth);
  if (mLanes == RGX_Lanes::Avx2 && text.size() + 1 >= mLiteral.size() + Avx2Lanes::kWidth) {
    return SearchByAvx2(mFilter, mLiteral, mTranslate, text, from);
  }
  return SearchBySse2(mFilter, mLiteral, mTranslate, text, from);
#else
  return SearchLiteral(text, from);  // never: there is no filter without lanes
#endif
}

size_t RGX_LiteralFinder::SearchLiteral(RGX_Bytes text, size_t from) const {
  for (size_t position = from; position < text.size(); ++position) {
    if (RGX_MatchLiteralAt(mLiteral, text, position, mTranslate) != kRegexNowhere) return position;
  }
  return kRegexNowhere;
}

}  // namespace korrindel
