/*
 * Checks KRN_String and the free text functions beside it. A long random run of edits is mirrored
 * on a std::string, and the two must agree after each step. The other tests fix what a model
 * cannot show: a string without a buffer, zero bytes inside a text, case, decoding and escaping.
 */
#include "kernel/text/string.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace korrindel {
namespace {

using namespace std::string_view_literals;

TEST(String, EditsAgreeWithStdString) {
  std::mt19937 random(1);
  KRN_String string("");
  std::string model;
  for (int step = 0; step < 5000; ++step) {
    const uint32_t position = random() % 40;
    const uint32_t count = random() % 40;
    // KRN_String takes positions past the end as the end, where std::string would throw, so the
    // model gets the clipped one.
    const size_t clipped = std::min<size_t>(position, model.size());
    // Half of the arguments lie in the string itself.
    const bool own = random() % 2;
    // The model works from a copy made before the edit. When own is set, text points into the
    // string's own buffer, so an edit that moves or overwrites that buffer before reading its
    // argument shows up as a difference.
    const std::string copy = own ? model.substr(clipped / 2, count) : std::to_string(random());
    const std::string_view text = own ? string.View().substr(clipped / 2, count) : copy;
    switch (random() % 6) {
      case 0:
        string.Assign(text);
        model = copy;
        break;
      case 1:
        string.AssignConcat(text, text);
        model = copy + copy;
        break;
      case 2:
        string.Append(text);
        model += copy;
        break;
      case 3:
        string.Insert(text, position);
        model.insert(clipped, copy);
        break;
      case 4:
        string.Erase(position, count);
        model.erase(clipped, count);
        break;
      default:
        string.Truncate(position);
        model.resize(clipped);
    }
    ASSERT_EQ(string.View(), model);
    ASSERT_STREQ(string.GetCString(), model.c_str());
    ASSERT_EQ(string.Left(count).View(), model.substr(0, count));
    ASSERT_EQ(string.Right(count).View(),
              model.substr(model.size() - std::min<size_t>(count, model.size())));
  }
}

TEST(String, NoBufferIsNotTheEmptyText) {
  KRN_String none;
  // None of these calls may create a buffer: a null source counts as no text even with a length of
  // 5. No buffer sorts before the empty text, yet a copy of it is the empty text.
  none.Assign(nullptr, 5).Insert("", 0).Truncate(0).ToUpper();
  EXPECT_EQ(none.GetCString(), nullptr);
  EXPECT_EQ(none.Compare(nullptr), 0);
  EXPECT_LT(none.Compare(""), 0);

  const KRN_String copy = none;
  EXPECT_EQ(copy.Compare(""), 0);
  EXPECT_GT(copy.Compare(nullptr), 0);

  KRN_String prefix("abcdef", 3);
  EXPECT_EQ(prefix.Truncate(2).Detach(), "ab");
  EXPECT_FALSE(prefix.HasBuffer());
}

TEST(String, TheRoomMayBeWrittenBeforeTheLengthIsSet) {
  KRN_String string(4u);
  // The room is one larger than the 4 asked for, for the terminator. SetLength(3) then drops the
  // fourth letter and ends the text.
  ASSERT_EQ(string.GetRoom().size(), 5u);
  "abcd"sv.copy(string.GetRoom().data(), 4);
  string.SetLength(3);
  EXPECT_STREQ(string.GetCString(), "abc");
}

TEST(String, ZeroBytesAreKeptButEndASearch) {
  const KRN_String string("abab\0c"sv);
  EXPECT_EQ(string.GetLength(), 6u);
  EXPECT_EQ(string.Compare("abab"), 0);
  // Bytes compare as unsigned, so \xE9 sorts after the letters.
  EXPECT_LT(string.Compare("\xE9"), 0);
  EXPECT_EQ(string.Find("ab", 1), 2);
  EXPECT_EQ(string.Find("c"), KRN_String::kNotFound);
  EXPECT_EQ(string.Find("", 99), 6);
}

TEST(String, NumbersReplaceOrFollowTheText) {
  KRN_String string("x");
  EXPECT_EQ(string.AssignDouble(1234567.0).View(), "1.23457e+06");
  EXPECT_EQ(string.AssignLong(-1).AppendULLong(UINT64_MAX).View(), "-118446744073709551615");
}

TEST(String, OnlyAsciiLettersHaveCase) {
  EXPECT_EQ(KRN_String("az{\xE9").ToUpper().View(), "AZ{\xE9");
  EXPECT_EQ(KRN_String("AZ@\xC9").ToLower().View(), "az@\xC9");
  EXPECT_TRUE(KRN_EqualsNoCase("Name", "nAME"));
  EXPECT_EQ(KRN_CompareNoCase("abX", "ABy", 2), 0);
  EXPECT_LT(KRN_CompareNoCase("ab", "ABC"), 0);
  // This holds if both sides are folded to upper case: A is 65 and _ is 95, while a would be 97.
  EXPECT_LT(KRN_CompareNoCase("a", "_"), 0);
  EXPECT_LT(KRN_CompareNoCase("z", "\xC9"), 0);
}

TEST(String, DecodesTwoByteUTF8WithoutPassingTheEnd) {
  EXPECT_EQ(KRN_String("\xC3\xA9z").DecodeUTF8().View(), "\xE9z");
  EXPECT_EQ(KRN_DecodeUTF8("\xE2\x82\xAC"), "\x82\xAC");
  // The view ends between the two bytes of a pair. The second byte is still there in memory, but
  // must not be read, so the first one is kept as it is.
  EXPECT_EQ(KRN_DecodeUTF8("z\xC3\xA9"sv.substr(0, 2)), "z\xC3");
}

TEST(String, EscapesMarkupButNotQuotes) {
  EXPECT_EQ(KRN_String("a<b&'c\">").EscapeXML().View(), "a&lt;b&amp;'c\"&gt;");
}

}  // namespace
}  // namespace korrindel
