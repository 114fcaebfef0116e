// The examples of the SQL reference, run in the order of this table over a database that the page's
// own CREATE statements make.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/api/command/command_fixture.h"
#include "tests/platform/temp_folder.h"

namespace korrindel {
namespace {

using namespace test;

// The macro has to be a string literal, since the path is joined at compile time. The page is read
// when the test runs, so an edit to the page alone can make it fail.
constexpr char kReference[] = KORRINDEL_SOURCE_DIR "/docs/sql.md";

// The lines of the page's ```sql blocks, and its indented lines of delimited text.
struct Examples {
  std::vector<std::string> statements;
  std::vector<std::string> delimitedText;
};

// Every line inside a block counts as one whole statement, so a statement spread over two lines on
// the page would be read as two. Indented lines are collected only outside the blocks, because the
// check for inBlock comes first.
Examples ReadExamples() {
  std::ifstream page(kReference);
  EXPECT_TRUE(page) << kReference;
  Examples examples;
  bool inBlock = false;
  for (std::string line; std::getline(page, line);) {
    if (inBlock && line == "```") {
      inBlock = false;
    } else if (inBlock) {
      examples.statements.push_back(line);
    } else if (line == "```sql") {
      inBlock = true;
    } else if (line.starts_with("    ")) {
      examples.delimitedText.push_back(line.substr(4));
    }
  }
  return examples;
}

// A SELECT gives its rows; any other statement its count, or nothing when it writes none.
struct Example {
  std::string text;
  Rows result;
  // Values for :1 and so on. Run hands them to Execute only, not to Select.
  Row binds = {};
};

// Records are numbered in the order of these inserts, which is what the buyers refer to: 1 is Ann,
// 2 is Bob and 5 is Cid.
const std::vector<std::string> kData = {
    "CREATE TABLE adults (name VarChar(80))",
    "INSERT INTO people VALUES ('Ann', 30, 'Oslo')",
    "INSERT INTO people VALUES ('Bob', 17, 'Rome')",
    "INSERT INTO people VALUES ('Eve', 45, 'Rome')",
    "INSERT INTO people VALUES ('Dee', 18, 'Rome')",
    "INSERT INTO people VALUES ('Cid', 45, 'Oslo')",
    "INSERT INTO people (name, age) VALUES ('Al', 20)",
    "INSERT INTO orders VALUES (1, 150)",
    "INSERT INTO orders VALUES (2, 50)",
    "INSERT INTO orders VALUES (5, 300)",
};

// The order matters, as each example works on what the earlier ones left. With O'Brien added, six
// people are 18 or older, all but Bob. The UPDATE then clears the city of Ann and Al, and the
// DELETE takes them and O'Brien, who never had a city, hence 3.
const std::vector<Example> kExamples = {
    {"CREATE TABLE people (name VarChar(80, English) NOT NULL INDEXED, age Byte, city String)", {}},
    {"CREATE TABLE orders (buyer ObjectPtr REFERENCES people ON DELETE CASCADE, total Double)", {}},
    {"ALTER TABLE orders ADD tax Double METHOD(total * 0.2)", {}},
    {"SELECT name, age FROM people WHERE age >= 18 AND NOT name LIKE '^A' ORDER BY age DESC, 1",
     {{"Cid", "45"}, {"Eve", "45"}, {"Dee", "18"}}},
    {"SELECT DISTINCT city FROM people", {{kNull}, {"Oslo"}, {"Rome"}}},
    {"SELECT p.name, o.total FROM people p, orders o WHERE p.RecID *= o.buyer AND o.total > 100",
     {{"Ann", "150"},
      {"Cid", "300"},
      {"Bob", kNull},
      {"Eve", kNull},
      {"Dee", kNull},
      {"Al", kNull}}},
    {"SELECT city, count(*), avg(age) FROM people GROUP BY city ORDER BY 2 DESC",
     {{"Rome", "3", "26.66666666666667"}, {"Oslo", "2", "37.5"}, {kNull, "1", "20"}}},
    {"INSERT INTO people (name, age) VALUES ('O\\'Brien', :1)", {{"1"}}, {"52"}},
    {"INSERT INTO adults (name) SELECT name FROM people WHERE age >= 18", {{"6"}}},
    {"UPDATE people SET city = NULL, age = 0 WHERE name LIKE '^A'", {{"2"}}},
    {"DELETE FROM people WHERE city IS NULL", {{"3"}}},
};

class SqlReference : public testing::Test {
 protected:
  // The test for SELECT respects case, so the examples must spell it in capitals.
  Rows Run(const Example& example) {
    if (example.text.starts_with("SELECT")) return mDb.Select(example.text);
    const uint32_t count = mDb.Execute(example.text, example.binds);
    if (count == TestCommands::kNoCount) return {};
    return {{std::to_string(count)}};
  }

  TestCommands mDb;
};

TEST_F(SqlReference, EveryExampleGivesWhatItShould) {
  const Examples examples = ReadExamples();
  // The set makes the order on the page irrelevant and counts a repeated statement once. Equal
  // sizes plus an erase that succeeds for each example prove that page and table hold the same
  // statements.
  std::set<std::string> shown(examples.statements.begin(), examples.statements.end());
  ASSERT_EQ(shown.size(), kExamples.size());

  for (const Example& example : kExamples) {
    EXPECT_EQ(shown.erase(example.text), 1u) << "not on the page: " << example.text;
    EXPECT_EQ(Run(example), example.result) << example.text;
    // The ALTER is the last example that changes the schema, so both tables are complete here and
    // still empty. The data goes in now, before the first SELECT.
    if (example.text.starts_with("ALTER")) {
      for (const std::string& statement : kData) mDb.Execute(statement);
    }
  }
  EXPECT_EQ(mDb.Select("SELECT name, age, city FROM people"), (Rows{{"Bob", "17", "Rome"},
                                                                    {"Eve", "45", "Rome"},
                                                                    {"Dee", "18", "Rome"},
                                                                    {"Cid", "45", "Oslo"}}));
  // Ann's order of 150 went with her through ON DELETE CASCADE. The tax is worked out by the
  // field's method: 50 * 0.2 = 10 and 300 * 0.2 = 60.
  EXPECT_EQ(mDb.Select("SELECT buyer, total, tax FROM orders"),
            (Rows{{"2", "50", "10"}, {"5", "300", "60"}}));
}

TEST_F(SqlReference, TheLineOfDelimitedTextIsWhatExportWrites) {
  const Examples examples = ReadExamples();
  ASSERT_EQ(examples.delimitedText.size(), 1u);

  mDb.Execute("CREATE TABLE notes (who String, said VarChar, n Long)");
  // The text holds both quotes and the separator, the two characters that delimited text has to
  // treat specially.
  mDb.Execute("INSERT INTO notes VALUES ('Ann', 'says \"hi\", twice', 12)");
  const std::string path = mDb.GetFolder().PathOf("notes.csv");
  mDb->SqlSelect("SELECT * FROM notes")->ExportText(path, ',', '\n', "");
  EXPECT_EQ(ReadFileText(path), examples.delimitedText[0] + '\n');
}

}  // namespace
}  // namespace korrindel
