// Collation by ICU. Texts are decoded to UTF-16 through tables that are read once from ICU's
// converter for the code page, so decoding is fast, has no state and cannot fail.
//
// The code pages of Chinese, Japanese and Korean need two rules more:
//  - No single byte sorts after their two-byte characters. The byte FF, which is no character
//    there, is read as U+FFFF, which ICU sorts last; it can then bound a range of keys.
//  - A key may be cut inside a character. A lead byte without a fitting second byte is skipped, so
//    that the cut key still sorts next to the whole one.

#include "platform/collator.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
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
      : mCollator(std::move(collator)), mCodePage(converter) {}

  int Compare(std::string_view a, std::string_view b) const override {
    const int byteOrder = a.compare(b);
    if (byteOrder == 0) return 0;
    if (const int order = Collate(a, b); order != 0) return order;
    return byteOrder < 0 ? -1 : 1;
  }

 private:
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

  icu::LocalUCollatorPointer mCollator;
  CodePage mCodePage;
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
