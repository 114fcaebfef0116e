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
};

}  // namespace korrindel::platform
