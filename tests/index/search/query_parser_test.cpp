/*
 * Runs search texts against a small table and checks the records or the error codes they give.
 * Search stores a text in a field and lets the field search by it, and Check repeats this for a
 * list of texts whose results can be read off the rows added in the constructor. Refused texts
 * must leave neither a search text nor an index behind. The last test lets the table combine the
 * texts of several fields.
 */
#include "index/search/query_parser.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/index/indexed_table_fixture.h"

namespace korrindel {
namespace {

using namespace test;

class SearchText : public testing::Test {
 protected:
  SearchText() {
    table.Append({"10", "smith"});
    table.Append({"15", "smithers"});
    table.Append({"20", "AND"});
    table.Append({std::nullopt, "o'hara"});
    table.Append({"10", "gone"});
    table.Append({"25", std::nullopt});
    // Record 5 also has the amount 10, so a result of 1 and 5 would show that a deleted record is
    // still found.
    table.Erase(5);
  }

  static std::unique_ptr<KRN_BitSet> Search(KRN_BaseField& field, const char* text) {
    field.SetSearchText(text);
    return field.FindBySearchText();
  }
  using Cases = std::initializer_list<std::pair<const char*, Records>>;
  // Found throws on a null result, so a text that imposes no condition cannot be listed among the
  // cases.
  static void Check(KRN_BaseField& field, Cases cases) {
    for (const auto& [text, records] : cases)
      EXPECT_EQ(Found(Search(field, text)), records) << text;
  }

  IndexedTable table;
  KRN_BaseField& amount = table.Add<BF_LONG>("amount", KRN_FieldFlags::Nullable);
  KRN_BaseField& name = table.Add<BF_STRING>("name", 20, KRN_FieldFlags::Nullable);
};

TEST_F(SearchText, SelectsNumbers) {
  // Terms combine from left to right, without precedence. In "10 OR 20 AND > 15" the first two
  // give records 1 and 3, and the last keeps 3; with AND taken first, record 1 would stay. NOT 10
  // includes the NULL of record 4, while NOT NULL and the comparisons leave it out.
  Check(amount, {{"10", {1}},
                 {"=15", {2}},
                 {">15", {3, 6}},
                 {"<= 15", {1, 2}},
                 {"> 10 AND <= 20", {2, 3}},
                 {"<= 20 and >= 15", {2, 3}},
                 {">10<20", {2}},
                 {"null", {4}},
                 {"= NULL OR 10", {1, 4}},
                 {"NOT NULL", {1, 2, 3, 6}},
                 {"NOT 10", {2, 3, 4, 6}},
                 {"10 OR 20 AND > 15", {3}},
                 {"10 OR NOT 10 AND < 20 OR 25", {1, 2, 6}},
                 {"10 OR == 1 OR 20", {1, 3}},
                 {"== 1 AND 10", {}}});
}

TEST_F(SearchText, SelectsTexts) {
  // A bare word finds every text that begins with it, but NOT smith excludes only the whole text,
  // so "smithers" stays in. Quotes turn AND into a value, and a closing quote may be missing. The
  // pattern h.r matches "her" in record 2 and "har" in record 4.
  Check(name, {{"smith", {1, 2}},
               {"= smith", {1}},
               {"'AND'", {3}},
               {"ANDY", {}},
               {"'o\\'h'", {4}},
               {"== 'h.r' OR AN", {2, 3, 4}},
               {"== SMITH", {}},
               {"NOT smith", {2, 3, 4, 6}},
               {"= 'smith", {1}},
               {"= 'AND", {3}},
               {"'o\\'hara", {4}},
               {"= '", {}}});
}

TEST_F(SearchText, IsLenientAboutWhatFollowsATerm) {
  // One surplus word is skipped and the OR after it still counts, while after two surplus words
  // the rest is ignored. An OR with nothing behind it lets in every amount that is not NULL.
  Check(amount, {{"10, 20", {1}},
                 {"10 < 20", {1}},
                 {"10 15 OR 20", {1, 3}},
                 {"10 15 25 OR 20", {1}},
                 {"> 20 10", {6}},
                 {"10 OR", {1, 2, 3, 6}}});
}

TEST_F(SearchText, SomeTextsImposeNoCondition) {
  // Null means that there is no condition, unlike an empty set, which means that no record meets
  // one.
  for (const char* text : {"", " \t\n", "== 1"}) EXPECT_EQ(Search(amount, text), nullptr) << text;
}

TEST_F(SearchText, ABadTextGivesItsCodeAndChangesNothing) {
  using enum KRN_Error;
  const std::pair<const char*, KRN_Error> cases[] = {{">", NeedValue},
                                                     {"=", NeedValue},
                                                     {"==", NeedValue},
                                                     {"== NULL", NeedValue},
                                                     {"NOT", NeedValue},
                                                     {"a OR <= AND", NeedValue},
                                                     {"AND 5", NeedLeftBound},
                                                     {"a OR AND b", NeedLeftBound},
                                                     {"> a AND b", NeedRightBound},
                                                     {">= a AND > b", NeedRightBound},
                                                     {"== '*.txt'", WrongExpression}};
  for (const auto& refusal : cases) {
    EXPECT_ERROR(refusal.second, Search(name, refusal.first)) << refusal.first;
    EXPECT_FALSE(name.HasSearchText());
    EXPECT_FALSE(name.IsIndexed());
  }
}

// | 380 | Need a value | `>`, `NOT`, `== NULL` |
TEST_F(SearchText, EachExampleOfTheReferenceGivesItsCode) {
  std::ifstream page(KORRINDEL_SOURCE_DIR "/docs/searching.md");
  ASSERT_TRUE(page);
  size_t examples = 0;
  for (std::string line; std::getline(page, line);) {
    int32_t code = 0;
    if (std::sscanf(line.c_str(), "| %d |", &code) != 1) continue;
    // In the row quoted above, the second bar is at 6, so the message starts at 8. The next bar is
    // at 21, and 21 - 8 - 1 gives the 12 characters of "Need a value" without the space behind
    // them.
    const size_t message = line.find('|', 1) + 2;
    const size_t cell = line.find('|', message);
    EXPECT_EQ(line.substr(message, cell - message - 1), KRN_ErrorMessage(KRN_Error{code}));
    for (size_t start = line.find('`', cell); start != std::string::npos;
         start = line.find('`', start + 1)) {
      const size_t end = line.find('`', start + 1);
      const std::string text = line.substr(start + 1, end - start - 1);
      EXPECT_ERROR(KRN_Error{code}, Search(name, text.c_str())) << text;
      ++examples;
      // Continuing from the closing quote makes the next one found an opening quote.
      start = end;
    }
  }
  // Without this count, a page whose rows no longer parse would pass with nothing tested.
  EXPECT_EQ(examples, 6u);
}

TEST_F(SearchText, ATableIntersectsTheTextsOfItsFieldsAndUsesThemUp) {
  amount.SetSearchText("> 10");
  name.SetSearchText("smith");
  EXPECT_EQ(Found(table->SearchByFieldQueries()), Records{2});

  // No amount is 11, so the result is an empty set. The search after it finds both texts used up
  // and gives null.
  amount.SetSearchText("11");
  name.SetSearchText("smith");
  EXPECT_EQ(Found(table->SearchByFieldQueries()), Records{});
  EXPECT_EQ(table->SearchByFieldQueries(), nullptr);
}

}  // namespace
}  // namespace korrindel
