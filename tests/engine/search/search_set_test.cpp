/*
 * Checks which records a search finds when its conditions lie on the searched table, on its parent
 * or on tables joined by pointers. The fixture links staff to towns and towns to lands, and Search
 * builds a set from levels, runs it and gives back plain record numbers. Conditions on different
 * fields of a level must all hold, while a record needs to meet just one level.
 */
#include "engine/search/search_set.h"

#include <gtest/gtest.h>

#include "tests/engine/link/link_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;

class SearchSet : public testing::Test {
 protected:
  struct Condition {
    const char* table;
    const char* field;
    const char* text;
  };
  using Levels = std::vector<std::vector<Condition>>;

  // The record numbers of staff differ from those of their rows in people.
  SearchSet() {
    AddRows(db.AddTable("lands", {{"code"}}), {{"31"}, {"49"}});
    // The pointer column must exist before the rows, whose last cell is the record number of the
    // target: town 1 lies in land 2.
    AddPointer(db.AddTable("towns", {{"size"}}), "land", db["lands"]);
    AddRows(db["towns"], {{"10", "2"}, {"20", "1"}, {"30", "2"}});
    AddRows(db.AddTable("people", {{"age"}, {"height"}}), {{"30", "170"}, {"40", "180"}});
    AddPointer(db.AddTable("staff", {{"pay"}}, &db["people"]), "town", db["towns"]);
    // Cells run from the parent's fields down: age, height, pay, town. These rows become 3 to 6 in
    // people.
    AddRows(db["staff"], {{"40", "170", "5", "3"},
                          {"30", "180", "5", "3"},
                          {"30", "170", "6", "2"},
                          {"50", "170", "7", "0"}});
  }

  RecIDs Search(const char* table, const Levels& levels) {
    ENG_SearchSet search;
    for (const auto& conditions : levels) {
      // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): a search set starts with one level
      ENG_SearchLevel& level =
          &conditions == levels.data() ? *search.GetLevel(1) : search.AddLevel();
      for (const Condition& each : conditions) {
        level.SetCondition(FieldOf(db[each.table], each.field), each.text);
      }
    }
    const std::unique_ptr<KRN_BitSet> found = db[table].Search(search);
    return found ? ListOf(*found) : RecIDs{};
  }

  TestEngine db;
};

TEST_F(SearchSet, LevelsAreAlternativesOfConditionsAlongChainAndLinks) {
  // In the third case both conditions name pay and the later one wins, giving record 3. In the
  // last, age 30 leads to towns 2 and 3 and code 49 to towns 1 and 3, so 3 remains.
  const std::tuple<const char*, Levels, RecIDs> cases[] = {
      {"staff", {{}}, {}},
      {"staff", {{{"staff", "pay", "=5"}}, {{"staff", "pay", "=7"}}}, {1, 2, 4}},
      {"staff", {{{"staff", "pay", "=5"}, {"staff", "pay", "=6"}}}, {3}},
      {"staff", {{{"staff", "age", "=30"}}}, {2, 3}},
      {"staff", {{{"staff", "age", "=30"}, {"staff", "pay", "=5"}}}, {2}},
      {"staff", {{{"staff", "age", "=99"}, {"staff", "pay", "=5"}}}, {}},
      {"staff", {{{"towns", "size", "=30"}}}, {1, 2}},
      {"staff", {{{"towns", "size", "=30"}, {"staff", "height", "=180"}}}, {2}},
      {"staff", {{{"towns", "size", "=30"}, {"staff", "height", "=0"}}}, {}},
      {"staff", {{{"towns", "size", "=0"}, {"staff", "height", "=180"}}}, {}},
      {"staff", {{{"towns", "size", ">0"}, {"lands", "code", "=31"}}}, {3}},
      {"towns", {{{"staff", "age", "=30"}, {"lands", "code", "=49"}}}, {3}},
  };
  for (const auto& each : cases) {
    const auto& [table, levels, expected] = each;
    EXPECT_EQ(Search(table, levels), expected) << "case " << &each - cases;
  }
}

TEST_F(SearchSet, NoTextOutlivesAnEarlyStopOrAnError) {
  const auto expectNoLeftover = [&] {
    // A leftover "=1" on height or pay would match no row and empty this result.
    EXPECT_EQ(Search("staff", {{{"staff", "age", "=30"}}}), (RecIDs{2, 3}));
  };
  Search("staff", {{{"staff", "age", "=99"}, {"staff", "height", "=1"}, {"staff", "pay", "=1"}}});
  expectNoLeftover();
  EXPECT_ERROR(KRN_Error::NeedValue,
               Search("staff", {{{"staff", "age", ">"}, {"staff", "pay", "=1"}}}));
  expectNoLeftover();
}

}  // namespace
}  // namespace korrindel
