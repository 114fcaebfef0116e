/*
 * Checks how a text is cut into words, and how the words are sorted and freed of duplicates.
 */
#include "fields/text/word_list.h"

#include <gmock/gmock.h>

#include <string>

#include "kernel/text/language.h"

namespace korrindel {
namespace {

using Words = std::vector<std::string_view>;

// The result holds views, so the characters must outlive it.
Words WordsOf(const KRN_WordList& list) { return {list.GetWords().begin(), list.GetWords().end()}; }

TEST(WordList, WordsAreRunsOfAsciiLettersAndDigits) {
  const std::string longWord(300, 'x');
  const std::pair<std::string_view, Words> cases[] = {
      {"", {}},
      {" \t,", {}},
      {"Hello, world! 42", {"Hello", "world", "42"}},
      {"e-mail na\xEFve_", {"e", "mail", "na", "ve"}},
      {{"one\0two", 7}, {"one"}},
      {longWord, {{longWord.data(), 255}}}};
  for (const auto& [text, words] : cases) EXPECT_EQ(WordsOf(KRN_WordList(text)), words) << text;

  // Words of up to two letters are dropped, so only "ccc" remains.
  EXPECT_EQ(WordsOf(KRN_WordList("a bb ccc", 2)), Words{"ccc"});
}

TEST(WordList, SortsByLanguageAndDropsOnlyIdenticalWords) {
  const auto distinct = [](std::string_view language) {
    KRN_WordList list("to be or not To be to");
    // Sorting comes first and brings identical words together. English places "to" beside "To",
    // yet both stay, as they differ in case.
    list.Sort(KRN_GetLanguage(language));
    list.RemoveDuplicates();
    return WordsOf(list);
  };
  EXPECT_EQ(distinct("ASCII"), (Words{"To", "be", "not", "or", "to"}));
  EXPECT_EQ(distinct("English"), (Words{"be", "not", "or", "to", "To"}));
}

}  // namespace
}  // namespace korrindel
