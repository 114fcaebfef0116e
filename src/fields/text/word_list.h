#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace korrindel {

class KRN_Language;

// The words of a text, for indexing by words. A word is a longest run of ASCII letters and digits,
// cut to the length of an index key. The words point into the text, which must outlive the list.
class KRN_WordList {
 public:
  // Collects the words longer than `minLength`, in text order. A zero byte ends the text.
  explicit KRN_WordList(std::string_view text, uint8_t minLength = 0);

  void Sort(const KRN_Language& language);
  // Keeps one of each run of identical words.
  void RemoveDuplicates();

  std::span<const std::string_view> GetWords() const { return mWords; }

 private:
  std::vector<std::string_view> mWords;
};

}  // namespace korrindel
