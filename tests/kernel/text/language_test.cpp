/*
 * Checks how languages order texts and how a prefix search can use that order. Random texts from
 * small alphabets go through Compare in every language, while fixed tables pin down single
 * letters. InRange joins Compare and MakeUpperKey into the range test that a prefix lookup needs,
 * and BeginsWith and FindKeepingStart are checked against it. The generators have fixed seeds, so
 * a failure comes back on the next run.
 */
#include "kernel/text/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kernel/base/kernel.h"
#include "tests/kernel/text/language_names.h"

namespace korrindel {
namespace {

using Texts = std::vector<std::string>;

using test::kLanguageNames;

// Picks a length from 0 to maxLength, both included. The alphabet must not be empty, as its size
// is a divisor; callers that start from a random alphabet, which may come out empty, add high
// bytes to it first.
std::string RandomText(std::string_view alphabet, size_t maxLength, std::mt19937& random) {
  std::string text(random() % (maxLength + 1), '\0');
  for (char& c : text) c = alphabet[random() % alphabet.size()];
  return text;
}

// Checking every pair, both ways round, covers every triple.
void ExpectStrictlyAscending(const KRN_Language& language, const Texts& texts) {
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = 0; j < texts.size(); ++j) {
      // Just the sign of the result counts. Where i equals j, the text must compare equal to
      // itself.
      const int order = language.Compare(texts[i], texts[j]);
      ASSERT_EQ(order <=> 0, i <=> j)
          << language.GetName() << ": " << testing::PrintToString(texts[i]) << " against "
          << testing::PrintToString(texts[j]);
    }
  }
}

// A text that starts with the prefix lies in the prefix's range.
bool InRange(const KRN_Language& language, std::string_view prefix, std::string_view text) {
  return language.Compare(prefix, text) <= 0 &&
         language.Compare(text, language.MakeUpperKey(prefix)) <= 0;
}

TEST(Language, EveryOrderIsTotal) {
  std::mt19937 random(1);
  for (const char* name : kLanguageNames) {
    const KRN_Language& language = KRN_GetLanguage(name);
    ASSERT_EQ(language.GetName(), name);
    for (int round = 0; round < 8; ++round) {
      // Few letters make the 40 texts share beginnings and differ late, where the finer rules of
      // an order decide.
      std::string alphabet = RandomText("aAcChH ,-\x01", 4, random);
      for (int i = 0; i < 3; ++i) alphabet += static_cast<char>(0x80 | random());
      Texts texts(40);
      for (std::string& text : texts) text = RandomText(alphabet, 4, random);
      std::stable_sort(texts.begin(), texts.end(),
                       [&](const auto& a, const auto& b) { return language.Compare(a, b) < 0; });
      // Equal texts are adjacent after sorting, so this leaves distinct ones. If the language
      // calls two distinct texts equal, the check below fails.
      texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
      ExpectStrictlyAscending(language, texts);
    }
  }
}

TEST(Language, EachHasItsAlphabetAndCodePage) {
  // Both long texts share 600 letters, so the last one alone decides: a before B. They sort
  // between "Aa" and "ab" because their second letter is a and they are longer than "Aa".
  const std::string longText(600, 'a');
  const std::pair<const char*, Texts> orders[] = {
      {"ASCII", {"", "A", "a", "ab", "z", "\xE9"}},
      {"English", {"A", "Aa", longText + "a", longText + "B", "ab"}},
      {"German", {"a", "A", "\xE4", "b"}},
      {"Swedish", {"z", "\xE5", "\xE4", "\xF6"}},
      {"Czech", {"cz", "\xE8", "h", "ch", "i"}},
      {"Russian", {"\xE0", "\xC0", "\xE5", "\xB8", "\xE6"}},
      {"Japanese", {"z", "\x83\x41", "\x82\xA2", "\x88\x9F", "\xFF"}},
      // These three form a cycle when punctuation is ignored.
      // NOLINTNEXTLINE(modernize-raw-string-literal): bytes in hex, as in the strings beside it
      {"Thai", {"\x2C\xE7\x4D\xE7", "\x2C\xE7\xE7\x4D", "\x4D"}},
  };
  for (const auto& [name, texts] : orders) ExpectStrictlyAscending(KRN_GetLanguage(name), texts);
}

TEST(Language, APrefixAndItsUpperKeyBoundEveryTextThatStartsWithIt) {
  std::mt19937 random(2);
  std::string anyByte;
  for (int byte = 1; byte < 256; ++byte) anyByte += static_cast<char>(byte);
  for (const char* name : {"ASCII", "English", "Japanese"}) {
    const KRN_Language& language = KRN_GetLanguage(name);
    for (int round = 0; round < 5000; ++round) {
      const std::string prefix = RandomText(anyByte, 3, random);
      // Up to two of the language's highest characters follow the prefix, since such texts come
      // closest to the upper key. Random bytes alone would seldom reach that edge.
      const std::string text = prefix +
                               std::string(random() % 3, static_cast<char>(language.GetHighest())) +
                               RandomText(anyByte, 4, random);
      ASSERT_TRUE(InRange(language, prefix, text))
          << name << testing::PrintToString(std::pair(prefix, text));
    }
    EXPECT_FALSE(InRange(language, "ab", "ac"));
  }
  EXPECT_TRUE(InRange(KRN_GetLanguage("English"), "ab", "ABx"));
  // In Czech, ch is one letter that sorts after h, so "chata" lies beyond the range of "c"
  // although its first byte is c.
  EXPECT_FALSE(InRange(KRN_GetLanguage("Czech"), "c", "chata"));
}

// A text that begins with a prefix lies in the range of the prefix's keeping start; and a letter of
// its own across the prefix's end takes out only texts that sort elsewhere.
TEST(Language, EveryTextThatBeginsWithAPrefixLiesInTheRangeOfItsKeepingStart) {
  std::mt19937 random(3);
  for (const char* name : kLanguageNames) {
    const KRN_Language& language = KRN_GetLanguage(name);
    for (int round = 0; round < 40; ++round) {
      // Most letters and marks of the code pages lie in their upper half.
      std::string alphabet = RandomText("aAcChHsSzZ ", 4, random);
      for (int i = 0; i < 8; ++i) alphabet += static_cast<char>(0x80 | random());
      for (int i = 0; i < 200; ++i) {
        const std::string prefix = RandomText(alphabet, 4, random);
        const std::string text = prefix + RandomText(alphabet, 4, random);
        const std::string_view start = language.FindKeepingStart(prefix);
        // Every text here starts with the bytes of its prefix. If the language agrees that it
        // begins with it, the keeping start must bound it, an empty start meaning no bound at all;
        // if not, the prefix's own range must leave the text out.
        ASSERT_TRUE(language.BeginsWith(text, prefix)
                        ? start.empty() || InRange(language, start, text)
                        : !InRange(language, prefix, text))
            << name << testing::PrintToString(std::pair(prefix, text));
      }
    }
  }
}

TEST(Language, ALetterOfItsOwnIsNoContinuationButARearrangedVowelIs) {
  // The field keepingStart is the part of prefix whose range holds the text. For Thai "x\xE4" it
  // is "x", because the vowel changes places with a consonant that follows it; for "\xE4" alone
  // nothing is left to search by.
  struct Case {
    const char* language;
    std::string_view prefix, text;
    bool begins;
    std::string_view keepingStart;
  };
  const Case cases[] = {
      {"Czech", "c", "chata", false, "c"},
      {"Czech", "c", "cz", true, "c"},
      {"Czech", "ch", "chata", true, "ch"},
      {"Danish", "a", "aabb", false, "a"},
      {"Danish", "aa", "aaa(", true, "aa"},
      {"Hungarian", "c", "csak", false, "c"},
      {"English", "c", "chata", true, "c"},
      {"English", "ab", "a", false, "ab"},
      {"Thai", "\xE4", "\xE4\xA1", true, ""},  // a vowel before its consonant
      {"Thai", "x\xE4", "x\xE4\xA1", true, "x"},
      {"Thai", "\xE4\xA1", "\xE4\xA1\xE8", true, "\xE4\xA1"},
      {"Thai", "\xA1\xD8", "\xA1\xD8\xDA", true, "\xA1"},  // marks in canonical order
      {"Thai", "\xA1\xD8\xDA", "\xA1\xD8\xDA\xDA", true, "\xA1"},
      {"Vietnamese", "\xFC", "\xFC\xF2", true, ""},  // u, diaeresis and then the dot below it
      {"ASCII", "\xE4", "\xE4\xA1", true, "\xE4"},
  };
  for (const Case& c : cases) {
    const KRN_Language& language = KRN_GetLanguage(c.language);
    EXPECT_EQ(language.BeginsWith(c.text, c.prefix), c.begins) << c.language << " " << c.text;
    EXPECT_EQ(language.FindKeepingStart(c.prefix), c.keepingStart) << c.language << " " << c.prefix;
    // A prefix keeps its texts in range exactly when its keeping start is the whole prefix.
    EXPECT_EQ(language.KeepsInRange(c.prefix), c.keepingStart == c.prefix) << c.language;
  }
}

TEST(Language, UnknownNamesGiveTheDefault) {
  for (const char* name : {"", "german", "Klingon", "ASCII"}) {
    EXPECT_EQ(&KRN_GetLanguage(name), &KRN_GetDefaultLanguage());
  }
  EXPECT_EQ(KRN_GetDefaultLanguage().GetHighest(), 255);
  EXPECT_EQ(KRN_LanguageIdByName("French Canadian"), 196620u);
}

TEST(Language, AReferenceOutlivesShutDown) {
  // Callers may hold the reference across a shutdown: it must still compare, and a later lookup
  // must give the same object.
  const KRN_Language& german = KRN_GetLanguage("German");
  KRN_ShutDownKernel();
  EXPECT_LT(german.Compare("a", "B"), 0);
  EXPECT_EQ(&KRN_GetLanguage("German"), &german);
}

TEST(Language, ALengthDifferenceKeepsItsSign) {
  EXPECT_EQ(KRN_CompareBytes("abc", "abz"), -1);
  EXPECT_EQ(KRN_CompareBytes("abcd", "ab"), 2);
  // The result stops at the 16-bit limit. Cut to 16 bits, the length difference of 65536 would
  // become 0 and make the texts look equal.
  EXPECT_EQ(KRN_CompareBytes(std::string(65536, 'a'), ""), INT16_MAX);
}

TEST(Language, KeysAreCutAtTheLimitTheBufferOr255Characters) {
  // The room includes the length byte in front, so 3 bytes of room hold "ab". That byte can count
  // no further than 255, whatever the room and limit, and a zero byte ends the text early.
  const auto keyOf = [](std::string_view text, size_t room, size_t limit) {
    std::vector<uint8_t> key(room);
    KRN_CopyToPascalString(text, key, limit);
    return std::string(KRN_PascalText(key.data()));
  };
  EXPECT_EQ(keyOf(std::string(300, 'a'), 400, 1000), std::string(255, 'a'));
  EXPECT_EQ(keyOf("abcdef", 256, 3), "abc");
  EXPECT_EQ(keyOf("abcdef", 3, 255), "ab");
  EXPECT_EQ(keyOf({"a\0b", 3}, 256, 255), "a");
}

}  // namespace
}  // namespace korrindel
