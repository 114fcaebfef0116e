// Languages: the orders in which the texts of a field can be sorted.
//
// "ASCII", the default, orders by bytes. Every other language orders alphabetically, through the
// platform's collation. In all of them the order is total and only identical texts are equal.
//
// A language, once made, stays for the life of the process: fields may keep their reference even
// before the kernel starts and after it shuts down.

#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/base/types.h"

namespace korrindel {

namespace platform {
class Collator;
}

// A text key in an index is a length byte and at most this many characters.
inline constexpr size_t kMaxKeyTextLength = 255;

// -1 or 1 at the first unsigned byte that differs; without one, the difference of the lengths, held
// to 16 bits.
inline int KRN_CompareBytes(std::string_view a, std::string_view b) {
  const int order =
      std::char_traits<char>::compare(a.data(), b.data(), std::min(a.size(), b.size()));
  if (order != 0) return order < 0 ? -1 : 1;
  return static_cast<int>(
      std::clamp<ptrdiff_t>(std::ssize(a) - std::ssize(b), INT16_MIN, INT16_MAX));
}

class KRN_Language {
 public:
  // Use KRN_GetLanguage. A name without an identifier orders by bytes.
  explicit KRN_Language(std::string_view name);
  ~KRN_Language();
  KRN_Language(const KRN_Language&) = delete;
  KRN_Language& operator=(const KRN_Language&) = delete;

  const std::string& GetName() const { return mName; }
  uint32_t GetId() const { return mId; }
  // True for "ASCII", whose texts may be sorted and searched as plain bytes.
  bool IsBytewise() const { return mId == 0; }

  // Below 0 when `a` sorts first, 0 when the texts are identical, else above 0. Throws
  // LanguageNotFound on a system that lacks the collation data.
  int Compare(std::string_view a, std::string_view b) const {
    return IsBytewise() ? KRN_CompareBytes(a, b) : CompareLocale(a, b);
  }

  // The character that sorts last.
  uint8_t GetHighest() const { return mHighest; }

  // The inclusive upper bound of the keys that start with `prefix`: the prefix, cut or padded with
  // the highest character to kMaxKeyTextLength. The range follows the collation, so it also takes
  // in variants of case and accent, and it holds every text that begins with the prefix where
  // KeepsInRange says so.
  std::string MakeUpperKey(std::string_view prefix) const;

  // True when the bytes of `text` begin with `prefix` and no letter of its own, as ch is in Czech,
  // runs across the prefix's end: "chata" does not begin with "c" in Czech.
  bool BeginsWith(std::string_view text, std::string_view prefix) const;
  // False when a text that begins with `prefix` may lie outside the range from the prefix to its
  // upper key, as one that begins with a Thai vowel and its consonant sorts by the consonant.
  bool KeepsInRange(std::string_view prefix) const;
  // The longest start of `prefix` whose range holds every text that begins with the prefix: the
  // prefix itself where it keeps them in its range.
  std::string_view FindKeepingStart(std::string_view prefix) const;

 private:
  friend void KRN_DeleteLanguages();
  int CompareLocale(std::string_view a, std::string_view b) const;
  const platform::Collator& GetCollator() const;

  std::string mName;
  uint32_t mId;
  uint8_t mHighest = 0;
  mutable std::unique_ptr<platform::Collator> mCollator;  // opened by the first comparison
};

// The identifier of a language other than "ASCII", by its exact name; 0 for any other name.
uint32_t KRN_LanguageIdByName(std::string_view name);

// The language of exactly that name; the default for an empty or unknown one.
const KRN_Language& KRN_GetLanguage(std::string_view name);
const KRN_Language& KRN_GetDefaultLanguage();

// Steps of the kernel's start-up and shut-down. The second frees the languages' collation data.
void KRN_InitLanguages();
void KRN_DeleteLanguages();

// Writes the key form of `source`: a length byte, then its characters up to a zero byte, the limit,
// kMaxKeyTextLength or the end of `target`, whichever comes first. No terminator follows.
void KRN_CopyToPascalString(std::string_view source, MutableByteSpan target,
                            size_t limit = kMaxKeyTextLength);

// The characters of a text in key form.
inline std::string_view KRN_PascalText(const uint8_t* key) { return AsText({key + 1, key[0]}); }

}  // namespace korrindel
