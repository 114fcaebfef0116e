#pragma once

#include <memory>
#include <string_view>

namespace korrindel::platform {

// The alphabetical order of one language over texts in one Windows code page.
class Collator {
 public:
  // `locale` is a language tag such as "de". Null when the system lacks the data.
  static std::unique_ptr<Collator> Open(const char* locale, int codePage);

  virtual ~Collator() = default;

  // -1, 0 or 1. Any bytes are accepted. Texts that the language does not tell apart are ordered by
  // their bytes, so the order is total and only identical texts give 0.
  virtual int Compare(std::string_view a, std::string_view b) const = 0;

  // True when a run of characters that sorts as a letter of its own, as ch does in Czech, starts
  // before `at` in `text` and ends after it.
  virtual bool SplitsLetter(std::string_view text, size_t at) const = 0;

  // True when a character that follows `start` may sort in front of some of its characters,
  // otherwise than as part of a letter of its own: a Thai vowel sorts after the consonant that
  // follows it, and the canonical order puts a mark before a mark of a higher class.
  virtual bool MayReorderAfter(std::string_view start) const = 0;
};

}  // namespace korrindel::platform
