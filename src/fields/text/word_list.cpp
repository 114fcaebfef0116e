/*
 * Splits a text into views of its alphanumeric runs; Sort has to come before RemoveDuplicates if
 * equal words from different places are to meet.
 */
#include "fields/text/word_list.h"

#include <algorithm>

#include "kernel/text/ascii.h"
#include "kernel/text/language.h"

namespace korrindel {

KRN_WordList::KRN_WordList(std::string_view text, uint8_t minLength) {
  text = UpToTerminator(text);
  for (auto end = text.begin(); end != text.end();) {
    const auto start = std::find_if(end, text.end(), KRN_IsAlnum);
    end = std::find_if_not(start, text.end(), KRN_IsAlnum);
    const std::string_view word(start, end);
    // The whole run is measured before it is cut. Separators at the end of the text give an empty
    // word, which never passes.
    if (word.size() > minLength) mWords.push_back(word.substr(0, kMaxKeyTextLength));
  }
}

void KRN_WordList::Sort(const KRN_Language& language) {
  std::sort(mWords.begin(), mWords.end(),
            [&](std::string_view a, std::string_view b) { return language.Compare(a, b) < 0; });
}

void KRN_WordList::RemoveDuplicates() {
  mWords.erase(std::unique(mWords.begin(), mWords.end()), mWords.end());
}

}  // namespace korrindel
