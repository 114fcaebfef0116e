/*
 * Checks the SQL dump in two ways: against the exact text expected, and by having SQLite run the
 * dump's statements and return the rows. Each test fills tables of a TestDumps and dumps them. The
 * SQLite tests then walk through the dump and hand over the rest of it from each statement on, as
 * only the first statement of a text is run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/dump/dump_fixture.h"
#include "tests/query/query_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using enum KRN_FieldFlags;
using testing::HasSubstr;

// The space before the first line break belongs to the header, which is compared byte for byte.
const std::string kHeader = "# Korrindel dump \n#" + std::string(50, '-') + "\n\n";

TEST(DumpSQL, WritesTheHeaderAndThenEachTable) {
  TestDumps db;
  EXPECT_EQ(db.Dump(ENG_DumpType::SQL), kHeader);

  AddRows(db.AddTable("Person", {{"Name", String}, {"Age", Short, Nullable | Indexed}}),
          {{"Ann", "31"}, {"Bob", kNull}});
  // In a comment line the CR and the LF each become a space, as a line break would end the comment
  // and leave the rest of the name as SQL. In the quoted identifier they stay as they are. A table
  // without fields still has its record written, with empty lists.
  AddRow(db.AddTable("no\r\nfields"), {});
  EXPECT_EQ(db.Dump(ENG_DumpType::SQL),
            kHeader +
                "#\n# Table structure for 'Person'\n#\n\n"
                "CREATE TABLE Person (\n"
                "\tName String(40,'ASCII') NOT NULL,\n"
                "\tAge Short INDEXED\n"
                ");\n\n"
                "#\n# Dumping data for table 'Person'\n#\n\n"
                "INSERT INTO Person (Name, Age) VALUES ('Ann', 31);\n"
                "INSERT INTO Person (Name, Age) VALUES ('Bob', NULL);\n\n"
                "#\n# Table structure for 'no  fields'\n#\n\n"
                "CREATE TABLE \"no\r\nfields\" (\n);\n\n"
                "#\n# Dumping data for table 'no  fields'\n#\n\n"
                "INSERT INTO \"no\r\nfields\" () VALUES ();\n\n");
}

TEST(DumpSQL, EachKindOfFieldHasItsColumnLineAndValue) {
  struct Case {
    Column column;
    std::string cell;
    std::string definition;
    std::string value;
  };
  TestDumps db;
  // The space in the name makes REFERENCES quote it. This table outlives each pass of the loop,
  // while "t" is dropped and made again.
  ENG_BaseObject* target = &db.AddTable("a b");
  // NOT NULL appears for a column that is not Nullable, except for Text, BLOB and METHOD columns.
  // Unique, Boolean and ObjectPtr columns are INDEXED without that flag. Infinity is written as
  // 1e999, which overflows to infinity when read as a double; NaN has no such literal and becomes
  // a quoted text. Binary values are hex in quotes, so "AZ" gives '41 5A'.
  const Case cases[] = {
      {{"f", LLong, Unique}, "-5", "Long Long NOT NULL UNIQUE INDEXED", "-5"},
      {{"f", Boolean}, "1", "Boolean NOT NULL INDEXED", "1"},
      {{"f", Float}, "0.1", "Float NOT NULL", "0.1"},
      {{"f", Float}, "16777216", "Float NOT NULL", "16777216"},
      {{"f", Double}, "0.30000000000000004", "Double NOT NULL", "0.30000000000000004"},
      {{"f", Date}, "3/4/2001", "Date NOT NULL", "'03/04/2001'"},
      {{"f", Time}, "1:02:03", "Time NOT NULL", "'01:02:03'"},
      {{"f", DateTime, Nullable}, "3/4/2001 1:02:03", "DateTime", "'03/04/2001 01:02:03'"},
      {{"f", VarChar, Nullable}, "it's", "VarChar(40,'ASCII')", "'it''s'"},
      {{"f", Double}, "INF", "Double NOT NULL", "1e999"},
      {{"f", Double}, "-INF", "Double NOT NULL", "-1e999"},
      {{"f", Float}, "-INF", "Float NOT NULL", "-1e999"},
      {{"f", Double}, "NAN", "Double NOT NULL", "'NAN'"},
      {{"f", Float}, "-NAN", "Float NOT NULL", "'-NAN'"},
      {{"f", Text, IndexByWords | Compressed}, "", "Text(128,'ASCII') WORDS COMPRESSED", "''"},
      {{"f", VarBinary}, "AZ", "VarBinary(40) NOT NULL", "'41 5A'"},
      {{"f", VarBinary}, "", "VarBinary(40) NOT NULL", "''"},
      {{"f", BLOB}, "", "BLOB(128)", "''"},
      {{"f", BLOB}, "AZ", "BLOB(128)", "'41 5A'"},
      {{"f", FixedBinary, Nullable}, kNull, "FixedBinary(40)", "NULL"},
      {{"f", BLOB}, kNull, "BLOB(128)", "NULL"},
      {{"f", ObjectPtr}, "0", "ObjectPtr NOT NULL INDEXED", "0"},
      {{"f", ObjectPtr, None, {.target = target, .deletionControl = ENG_DeletionControl::Cascade}},
       "0",
       "ObjectPtr REFERENCES \"a b\" ON DELETE CASCADE NOT NULL INDEXED",
       "0"},
      {{"f", Long, Nullable, {.methodText = "6*7"}}, "", "Long METHOD(6*7)", "42"},
      {{"f", Long, None, {.methodText = ""}}, "", "Long METHOD()", "NULL"},
  };
  for (const Case& c : cases) {
    ENG_BaseObject& table = db.AddTable("t", {c.column});
    // A column with a method is given no cell, because its value is calculated: 6*7 is dumped as
    // 42, and an empty method as NULL.
    AddRow(table, c.column.parameters.methodText ? Row{} : Row{c.cell});
    const std::string dump = db.Dump(ENG_DumpType::SQL);
    // The bracket before the name and the line break after the definition pin the whole column
    // line, so a surplus word in it fails too.
    EXPECT_THAT(dump, HasSubstr("(\n\tf " + c.definition + "\n);"));
    EXPECT_THAT(dump, HasSubstr("INSERT INTO t (f) VALUES (" + c.value + ");\n"));
    table.Drop();
  }
}

TEST(DumpSQL, SqliteReadsHostileNamesAndValuesBack) {
  TestDumps db;
  const Rows rows = {{"-2147483648", "'); DROP TABLE x; --", "\"'\"", "0.5"},
                     {kNull, "a\\'b\r\n# c", "''", "-1E+100"},
                     {"7", kNull, "\xE9\x01;", "0"}};
  AddRows(db.AddTable("x\" (a); --", {{"n, m", Long, Nullable},
                                      {"'v')", VarChar, Nullable},
                                      {"\xE9t\xE9_1", Text},
                                      {"\"", Double}}),
          rows);
  SqliteOracle oracle;
  const std::string name = R"("x"" (a); --")";
  // The columns are declared without types, so SQLite converts no value to suit a column. A quote
  // inside a quoted name is doubled, which makes """" the column named by a single quote. The
  // bytes \xE9 need no quoting, as SQLite accepts bytes above 0x7F in a plain identifier.
  oracle.Select("CREATE TABLE " + name + " (\"n, m\", \"'v')\", \xE9t\xE9_1, \"\"\"\")");

  const std::string dump = db.Dump(ENG_DumpType::SQL);
  // SQLite runs the first statement of a text, wherever it finds that to end.
  for (size_t at = 0; (at = dump.find("\nINSERT INTO", at)) != std::string::npos; ++at) {
    // Cutting the dump at each semicolon would not do, since values such as "'); DROP TABLE x; --"
    // contain them.
    oracle.Select(dump.substr(at));
  }
  EXPECT_EQ(oracle.Select("SELECT * FROM " + name), rows);
}

// SQLite runs the whole dump of these, constraints included, and reads every value as one.
TEST(DumpSQL, SqliteReadsSpecialNumbersTimesAndBinaryValuesUnderTheirConstraints) {
  TestDumps db;
  AddRows(db.AddTable("t", {{"d", Double}, {"b", BLOB}, {"v", VarBinary}, {"w", DateTime}}),
          {{"INF", "", "AZ", "3/4/2001 1:02:03"},
           {"-INF", kNull, "", "3/4/2001 1:02:03"},
           {"NAN", "AZ", "a", "3/4/2001 1:02:03"},
           {"-NAN", "", "", "3/4/2001 1:02:03"}});
  const std::string dump = db.Dump(ENG_DumpType::SQL);
  SqliteOracle oracle;
  for (size_t at = 0; (at = dump.find('\n', at)) != std::string::npos; ++at) {
    // Both words have six letters. The search starts after the first line break, so the first line
    // is never tested, but that is the header's.
    if (dump.compare(at + 1, 6, "CREATE") == 0 || dump.compare(at + 1, 6, "INSERT") == 0) {
      oracle.Select(dump.substr(at + 1));
    }
  }
  // typeof tells a real infinity from a text that only looks like one. NaN has to arrive as text:
  // SQLite turns a NaN number into NULL, which the NOT NULL of column d would refuse.
  EXPECT_EQ(oracle.Select("SELECT d, typeof(d), b, v FROM t"), (Rows{{"INF", "real", "", "41 5A"},
                                                                     {"-INF", "real", kNull, ""},
                                                                     {"NAN", "text", "41 5A", "61"},
                                                                     {"-NAN", "text", "", ""}}));
  // The four rows hold the same time, so a single distinct row shows that each was read alike.
  EXPECT_EQ(oracle.Select("SELECT DISTINCT w FROM t"), (Rows{{"03/04/2001 01:02:03"}}));
}

}  // namespace
}  // namespace korrindel
