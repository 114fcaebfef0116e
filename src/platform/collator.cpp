// Collation by ICU. Texts are decoded to UTF-16 through tables that are read once from ICU's
// converter for the code page, so decoding is fast, has no state and cannot fail.
//
// The code pages of Chinese, Japanese and Korean need two rules more:
//  - No single byte sorts after their two-byte characters. The byte FF, which is no character
//    there, is read as U+FFFF, which ICU sorts last; it can then bound a range of keys.
//  - A key may be cut inside a character. A lead byte without a fitting second byte is skipped, so
//    that the cut key still sorts next to the whole one.
//
// Where the collation sorts a run of characters as one, the run is a letter of its own, as ch is in
// Czech, unless the run sorts exactly as its characters in another order: a Thai vowel that is
// written before its consonant sorts after it. Such a run, and the canonical order of marks, can
// take a text that starts with some characters away from the other texts that start with them.

#include "platform/collator.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korrindel::platform {
namespace {

constexpr char16_t kNoCharacter = 0xFFFD;
constexpr char16_t kLastCharacter = 0xFFFF;

class CodePage {
 public:
  explicit CodePage(UConverter& converter) {
    for (size_t byte = 0; byte < mSingles.size(); ++byte) {
      mSingles[byte] = Convert(converter, {static_cast<char>(byte)});
    }
    if (ucnv_getMaxCharSize(&converter) == 1) return;

    mSingles[0xFF] = kLastCharacter;
    for (size_t lead = 0; lead < mPairs.size(); ++lead) {
      if (mSingles[lead] != kNoCharacter) continue;
      for (size_t trail = 0; trail < 256; ++trail) {
        mPairs[lead].push_back(
            Convert(converter, {static_cast<char>(lead), static_cast<char>(trail)}));
      }
    }
  }

  // The bytes of each character of the code page.
  std::unordered_map<char16_t, std::string> MakeEncoding() const {
    std::unordered_map<char16_t, std::string> bytes;
    ForEachCharacter([&bytes](char16_t character, std::string_view encoded) {
      bytes.try_emplace(character, encoded);
    });
    bytes.erase(kNoCharacter);
    return bytes;
  }

  // The number of bytes of the character at `i`.
  size_t GetCharacterLength(std::string_view text, size_t i) const {
    return mPairs[static_cast<uint8_t>(text[i])].empty() || i + 1 == text.size() ? 1 : 2;
  }

  // Every character of the code page, with its bytes, once.
  template <class Visit>
  void ForEachCharacter(Visit visit) const {
    for (size_t byte = 1; byte < mSingles.size(); ++byte) {
      const auto lead = static_cast<char>(byte);
      if (mPairs[byte].empty()) visit(mSingles[byte], std::string_view(&lead, 1));
      for (size_t trail = 0; trail < mPairs[byte].size(); ++trail) {
        const std::array<char, 2> pair = {lead, static_cast<char>(trail)};
        visit(mPairs[byte][trail], std::string_view(pair.data(), pair.size()));
      }
    }
  }

  // `out` has room for one character for each byte. Returns the part of it that was written.
  std::span<char16_t> Decode(std::string_view text, std::span<char16_t> out) const {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<uint8_t>(text[i]);
      if (mPairs[byte].empty()) {
        out[count++] = mSingles[byte];
      } else if (i + 1 < text.size()) {
        const char16_t character = mPairs[byte][static_cast<uint8_t>(text[i + 1])];
        if (character == kNoCharacter) continue;
        out[count++] = character;
        ++i;
      }
    }
    return out.first(count);
  }

 private:
  // The one character that the bytes stand for.
  static char16_t Convert(UConverter& converter, std::initializer_list<char> bytes) {
    std::array<char16_t, 4> out{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(&converter, out.data(), out.size(), bytes.begin(),
                                         static_cast<int32_t>(bytes.size()), &status);
    return U_SUCCESS(status) && length == 1 ? out[0] : kNoCharacter;
  }

  std::array<char16_t, 256> mSingles{};
  std::array<std::vector<char16_t>, 256> mPairs;  // by lead byte; empty for any other byte
};

class IcuCollator final : public Collator {
 public:
  IcuCollator(icu::LocalUCollatorPointer collator, UConverter& converter)
      : mCollator(std::move(collator)), mCodePage(converter) {
    FindRuns();
    FindMarks();
  }

  int Compare(std::string_view a, std::string_view b) const override {
    const int byteOrder = a.compare(b);
    if (byteOrder == 0) return 0;
    if (const int order = Collate(a, b); order != 0) return order;
    return byteOrder < 0 ? -1 : 1;
  }

  // The runs are taken from the left, the longest first, as the collation takes them.
  bool SplitsLetter(std::string_view text, size_t at) const override {
    for (size_t from = 0; from < at && from < text.size();) {
      const auto run = std::ranges::find_if(mRuns, [&](const Run& candidate) {
        return text.substr(from).starts_with(candidate.bytes);
      });
      if (run == mRuns.end()) {
        from += mCodePage.GetCharacterLength(text, from);
        continue;
      }
      if (run->isLetter && from + run->bytes.size() > at) return true;
      from += run->bytes.size();
    }
    return false;
  }

  bool MayReorderAfter(std::string_view start) const override {
    const bool endsInRun = std::ranges::any_of(
        mRearrangedStarts, [&](const std::string& run) { return start.ends_with(run); });
    if (endsInRun || mLowestMarkClass == 0 || start.empty()) return endsInRun;
    // A mark moves in front of every mark of a higher class back to the last character that does
    // not begin with a mark. A character that stands for a letter and marks, as ü does, counts as
    // them.
    std::vector<char16_t> room(start.size());
    int32_t highestClass = 0;
    const std::span<char16_t> wide = mCodePage.Decode(start, room);
    for (size_t i = wide.size(); i > 0; --i) {
      const char16_t character = wide[i - 1];
      highestClass = std::max(
          highestClass, u_getIntPropertyValue(character, UCHAR_TRAIL_CANONICAL_COMBINING_CLASS));
      if (u_getIntPropertyValue(character, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) == 0) break;
    }
    return highestClass > mLowestMarkClass;
  }

 private:
  // Finds the runs of characters that the collation takes as one, and the starts of those that
  // sort as rearranged.
  void FindRuns() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::LocalUSetPointer runs(uset_openEmpty());
    ucol_getContractionsAndExpansions(mCollator.getAlias(), runs.getAlias(), nullptr, false,
                                      &status);
    const std::unordered_map<char16_t, std::string> encoding = mCodePage.MakeEncoding();
    std::array<char16_t, 8> run{};
    for (int32_t item = 0; U_SUCCESS(status) && item < uset_getItemCount(runs.getAlias()); ++item) {
      UChar32 first = 0;
      UChar32 last = 0;
      const int32_t length = uset_getItem(runs.getAlias(), item, &first, &last, run.data(),
                                          static_cast<int32_t>(run.size()), &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
      if (length < 2 || length > static_cast<int32_t>(run.size())) continue;
      AddRun({run.data(), static_cast<size_t>(length)}, encoding);
    }
  }

  void AddRun(std::u16string_view run, const std::unordered_map<char16_t, std::string>& encoding) {
    std::vector<std::string_view> characters;
    for (const char16_t character : run) {
      const auto bytes = encoding.find(character);
      if (bytes == encoding.end()) return;  // no text of the code page holds the run
      characters.push_back(bytes->second);
    }
    const bool isLetter = !SortsAsRearranged(run);
    std::string bytes;
    for (size_t i = 0; i < characters.size(); ++i) {
      if (!isLetter && i > 0) mRearrangedStarts.insert(bytes);
      bytes += characters[i];
    }
    // The longest first.
    const auto place = std::ranges::find_if(
        mRuns, [&](const Run& other) { return other.bytes.size() < bytes.size(); });
    mRuns.insert(place, {std::move(bytes), isLetter});
  }

  // Whether the collation takes the characters of the run in some other order as equal to it.
  bool SortsAsRearranged(std::u16string_view run) const {
    constexpr size_t kMaxLength = 5;  // 120 orders
    if (run.size() > kMaxLength) return false;
    std::u16string other(run);
    std::ranges::sort(other);
    do {
      if (other != run &&
          ucol_strcoll(mCollator.getAlias(), other.data(), static_cast<int32_t>(other.size()),
                       run.data(), static_cast<int32_t>(run.size())) == UCOL_EQUAL) {
        return true;
      }
    } while (std::ranges::next_permutation(other).found);
    return false;
  }

  // Where the collation puts marks in their canonical order, a mark can move in front of one of a
  // higher class.
  void FindMarks() {
    UErrorCode status = U_ZERO_ERROR;
    if (ucol_getAttribute(mCollator.getAlias(), UCOL_NORMALIZATION_MODE, &status) != UCOL_ON) {
      return;
    }
    mCodePage.ForEachCharacter([this](char16_t character, std::string_view /*bytes*/) {
      const int32_t markClass =
          u_getIntPropertyValue(character, UCHAR_LEAD_CANONICAL_COMBINING_CLASS);
      if (markClass != 0 && (mLowestMarkClass == 0 || markClass < mLowestMarkClass)) {
        mLowestMarkClass = markClass;
      }
    });
  }

  int Collate(std::string_view a, std::string_view b) const {
    std::array<char16_t, 512> local{};  // enough for any two index keys
    std::vector<char16_t> large;
    std::span<char16_t> room = local;
    if (a.size() + b.size() > room.size()) {
      large.resize(a.size() + b.size());
      room = large;
    }
    const auto wideA = mCodePage.Decode(a, room);
    const auto wideB = mCodePage.Decode(b, room.subspan(wideA.size()));
    return ucol_strcoll(mCollator.getAlias(), wideA.data(), static_cast<int32_t>(wideA.size()),
                        wideB.data(), static_cast<int32_t>(wideB.size()));
  }

  struct Run {
    std::string bytes;  // of the code page
    bool isLetter;      // rather than rearranged
  };

  icu::LocalUCollatorPointer mCollator;
  CodePage mCodePage;
  std::vector<Run> mRuns;                   // the longest first
  std::set<std::string> mRearrangedStarts;  // the starts of the runs that sort as rearranged
  int32_t mLowestMarkClass = 0;             // of the code page's marks; 0 for no reordering
};

}  // namespace

std::unique_ptr<Collator> Collator::Open(const char* locale, int codePage) {
  // After a failure, the ICU calls that follow do nothing.
  UErrorCode status = U_ZERO_ERROR;
  icu::LocalUCollatorPointer collator(ucol_open(locale, &status));
  // Thai ignores punctuation by default, and ICU's comparison then has cycles.
  ucol_setAttribute(collator.getAlias(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);

  const std::string name = "windows-" + std::to_string(codePage);
  const icu::LocalUConverterPointer converter(ucnv_open(name.c_str(), &status));
  ucnv_setToUCallBack(converter.getAlias(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  if (U_FAILURE(status)) return nullptr;
  return std::make_unique<IcuCollator>(std::move(collator), *converter);
}

}  // namespace korrindel::platform
