// Patterns through SQL: whatever the pattern, a search answers or fails soon, and a long text
// matches like a short one.

#include <string>

#include "tests/api/command/command_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;

std::string Repeated(size_t count, std::string_view piece) {
  std::string text;
  text.reserve(count * piece.size());
  while (count-- > 0) text += piece;
  return text;
}

TEST(PatternSearch, NestedRepetitionsAnswerOverManyRows) {
  TestCommands db({"CREATE TABLE t (n Long, v VarChar(60))"});
  for (int row = 1; row <= 200; ++row) {
    db.Execute("INSERT INTO t VALUES (:1, :2)",
               {std::to_string(row), Repeated(30, "a") + std::to_string(row)});
  }
  for (const char* pattern : {"(a+)+b", "(a*)*$b", "((a*)*)*b", "^(a|aa)+c"}) {
    EXPECT_EQ(db.Select(std::string("SELECT n FROM t WHERE v REGEX '") + pattern + "'"), Rows{})
        << pattern;
  }
  EXPECT_EQ(db.Select("SELECT n FROM t WHERE v REGEX '^(a|aa)+(1|2)00$'"),
            (Rows{{"100"}, {"200"}}));
  EXPECT_EQ(db.Select("SELECT n FROM t WHERE v LIKE '(?=(a|aa)+b)'"), Rows{});
  // Only a back reference makes a search run out of work.
  EXPECT_ERROR(KRN_Error::NotEnoughRAM, db.Select("SELECT n FROM t WHERE v LIKE '(a+)+\\1b'"));
}

TEST(PatternSearch, ALongTextMatches) {
  TestCommands db({"CREATE TABLE t (n Long, v Text)"});
  db.Execute("INSERT INTO t VALUES (1, :1)", {Repeated(16 << 20, "ab") + "c"});
  db.Execute("INSERT INTO t VALUES (2, 'ab')");
  EXPECT_EQ(db.Select("SELECT n FROM t WHERE v LIKE '(a|b)*c'"), (Rows{{"1"}}));
  EXPECT_EQ(db.Select("SELECT n FROM t WHERE v LIKE '^([ab])*c$'"), (Rows{{"1"}}));
  EXPECT_EQ(db.Select("SELECT n FROM t WHERE v REGEX '(?:b|c|a)+$'"), (Rows{{"1"}, {"2"}}));
}

}  // namespace
}  // namespace korrindel
