/*
 * Runs INSERT, UPDATE and DELETE statements through a test database and checks both the count they
 * return and the records they leave. One test feeds a random script to this engine and to SQLite
 * and compares the two after each step. The others pin down single rules with small tables: how
 * values and names are read, what a refused statement leaves behind, which records count, and how
 * conditions choose them. Several restart the database before reading, so that the result has to
 * survive it.
 */
#include <gmock/gmock.h>

#include <random>
#include <string>

#include "tests/api/command/command_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/query/query_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using namespace std::string_literals;
using testing::StartsWith;

// Statements that mean the same here and in SQLite.
class RandomScript {
 public:
  // Both lists of binds have the same length and order, so one text with its :1, :2 serves both
  // engines. They differ only in how they spell a NULL.
  struct Statement {
    std::string text;
    Row ourBinds = {};
    Row oracleBinds = {};
  };

  explicit RandomScript(uint32_t seed) : mRandom(seed) {}

  Statement Next() {
    // Clears the text and binds of the statement before, because the writers below only append.
    mNext = {};
    // Of 20 kinds, 10 insert a row, 7 update, 2 delete and 1 copies rows, so the table tends to
    // grow.
    const uint32_t kind = mRandom() % 20;
    if (kind < 10) {
      Write({"INSERT INTO t VALUES ("});
      for (size_t column = 0; column < kColumns.size(); ++column) {
        WriteValue(column);
        Write({column + 1 < kColumns.size() ? "," : ")"});
      }
    } else if (kind < 17) {
      // The last column is left out of the draw because the update also sets the column after it:
      // drawing 1 sets b and s.
      const size_t column = mRandom() % (kColumns.size() - 1);
      Write({"update", "t", "set", kColumns[column], "="});
      WriteValue(column);
      Write({",", kColumns[column + 1], "="});
      WriteValue(column + 1);
      // About one update in ten has no condition and changes the whole table.
      if (mRandom() % 10 != 0) WriteCondition();
    } else if (kind < 19) {
      Write({"DELETE", "FROM", "t"});
      WriteCondition();
    } else {
      // Reads the table it inserts into, with a and b exchanged and s copied to v. The new rows
      // get no s.
      Write({"INSERT INTO t (a, b, v, x) SELECT b, a, s, x FROM t"});
      WriteCondition();
    }
    if (mRandom() % 2 != 0) Write({";"});
    return mNext;
  }

 private:
  // Two numbers, and three texts.
  const Row kColumns = {"a", "b", "s", "v", "x"};

  // The list must not be empty, as its size is the divisor.
  std::string Pick(const Row& choices) { return choices[mRandom() % choices.size()]; }
  // Gives -4 to 11. The cast comes before the subtraction, which would wrap around in unsigned
  // arithmetic: a remainder of 3 becomes -1.
  std::string Number() { return std::to_string(static_cast<int>(mRandom() % 16) - 4); }
  // The texts look like syntax to a careless parser. The number added keeps "null" from being the
  // keyword, and no text holds a quote or backslash, so all can stand between plain quotes in both
  // dialects.
  std::string Word() {
    return Pick({"ab", "null", "Nullarbor", "a, b)", ":1", "x WHERE y"}) + Number();
  }

  // A blank of some kind follows each token, so a token must be a piece of text that may be
  // followed by one.
  void Write(const Row& tokens) {
    for (const std::string& token : tokens) mNext.text += token + Pick({" ", "\t", "\n", "\r\n"});
  }

  void WriteValue(size_t column) {
    const bool null = mRandom() % 6 == 0;
    const bool number = column < 2;
    const std::string text = null ? "NULL" : number ? Number() : Word();
    if (mRandom() % 2 == 0) return Write({null || number ? text : "'" + text + "'"});

    // Only bound texts get quotes and backslashes, which the two dialects would escape differently
    // in a literal. The longest has 9 + 2 + 6 = 17 characters and fits the String(30) column.
    mNext.ourBinds.push_back(null || number ? text : text + Pick({"", "'", "\\", "'); --"}));
    // Here the bound text NULL stands for a NULL, while SQLite would store it as a text.
    mNext.oracleBinds.push_back(null ? kNull : mNext.ourBinds.back());
    // Binds count from 1, so the size after the push is the number of the new one.
    Write({":" + std::to_string(mNext.ourBinds.size())});
  }

  void WriteCondition() {
    Write({"WHERE", "a", Pick({"=", "<", ">="}), Number()});
    Write({"AND", Pick({"b = " + Number(), "b IS NULL", "s < 'b'", "v IS NULL"})});
  }

  std::mt19937 mRandom;
  Statement mNext;
};

TEST(RecordStatements, ARandomScriptAgreesWithSqlite) {
  TestCommands db(
      {"CREATE TABLE t (a Long INDEXED, b Short, s String(30), v VarChar INDEXED, x Text(64))"});
  SqliteOracle oracle;
  oracle.Select("CREATE TABLE t (a INTEGER, b INTEGER, s TEXT, v TEXT, x TEXT)");
  RandomScript script(1);
  for (const char* upkeep : {"REINDEX DATABASE", "COMPACT", "DEFRAGMENT", "REINDEX TABLE t"}) {
    // Four rounds of 200 statements each end with a different upkeep statement, so later rounds
    // work on tables that upkeep has already rewritten.
    for (int step = 0; step < 200; ++step) {
      const RandomScript::Statement statement = script.Next();
      oracle.Select(statement.text, statement.oracleBinds);
      // changes() gives the number of rows touched by SQLite's latest statement. The test stops at
      // the first difference, since the tables would no longer be comparable.
      ASSERT_EQ(std::to_string(db.Execute(statement.text, statement.ourBinds)),
                oracle.Select("SELECT changes()")[0][0])
          << statement.text;
    }
    ASSERT_THAT(db.Report(), StartsWith("All right!\n\n"));
    EXPECT_EQ(db.Execute(upkeep), TestCommands::kNoCount);
    db.Restart();
    for (const char* query : {"SELECT * FROM t", "SELECT a, x FROM t WHERE v > 'b'"}) {
      // Neither query asks for an order, so both results are sorted before they are compared.
      ASSERT_EQ(Sorted(db.Select(query)), Sorted(oracle.Select(query))) << upkeep;
    }
  }
  // Makes sure the agreement was not reached on a nearly empty table.
  EXPECT_GT(db["t"].GetRecordCount(), 50);
  EXPECT_THAT(db.Report(), StartsWith("All right!\n\n"));
}

TEST(RecordStatements, ValuesAreReadAsWritten) {
  // Each case pairs a value as written in the statement with the value stored. A backslash goes
  // away only before the quote that encloses the text: between double quotes \" becomes a quote,
  // while \' and \n stay as they are. A bind is taken whole, with its own quotes, unless it reads
  // NULL.
  const Rows cases = {{"nULL", kNull},
                      {":1", kNull},
                      {"'NULL'", "NULL"},
                      {"nullable", "nullable"},
                      {"NUL", "NUL"},
                      {":2", "Nullarbor"},
                      {": +3", "'a\\'"},
                      {"':1'", ":1"},
                      {R"('O\'Brien')", "O'Brien"},
                      {R"("O\'Brien \"B\"")", R"(O\'Brien "B")"},
                      {R"('a\\'b\n')", R"(a\'b\n)"},
                      {"' a\r\n'", " a\r\n"},
                      {"a'+1\t", "a'+1"},
                      {"''", ""}};
  TestCommands db({"CREATE TABLE t (a String, b Text)"});
  const Row binds = {"Null", "Nullarbor", "'a\\'"};
  for (const Row& test : cases) {
    db.Execute("INSERT INTO t VALUES (" + test[0] + ", 'old')", binds);
    // The same value goes through INSERT into a and through UPDATE into b, replacing 'old', and
    // both must read it alike.
    db.Execute("UPDATE t SET b = " + test[0], binds);
    EXPECT_EQ(ReadRows(db["t"]), (Rows{{test[1], test[1]}})) << test[0];
    EXPECT_EQ(db.Execute("DELETE FROM t"), 1);
  }
}

TEST(RecordStatements, BinaryFieldsTakeTheBytes) {
  TestCommands db({"CREATE TABLE t (f FixedBinary(4), v VarBinary(4), b BLOB COMPRESSED)"});
  db.Execute("INSERT INTO t VALUES (:1, :1, :1)", {"a\0\xFF"s});
  // An empty list still makes a record, which the update then fills.
  db.Execute("INSERT INTO t VALUES ()");
  // The six bytes are cut to four in f and v, and stay whole in the BLOB.
  db.Execute("UPDATE t SET f = :1, v = :1, b = :1 WHERE RecID = 2", {"\0bcdef"s});
  db.Restart();
  EXPECT_EQ(ReadRows(db["t"]),
            (Rows{{"a\0\xFF"s, "a\0\xFF"s, "a\0\xFF"s}, {"\0bcd"s, "\0bcd"s, "\0bcdef"s}}));
}

TEST(RecordStatements, InsertPairsValuesWithFieldsAsFarAsBothGo) {
  TestCommands db({"CREATE TABLE t (a Long, twice Long METHOD(a * 2), c Long NOT NULL)"});
  // Surplus values and surplus fields are dropped, even an unknown name that no value reaches. The
  // 99 for the computed field is ignored, giving 2, and so is the RecID given in the last case. A
  // missing c becomes 0.
  for (const char* tail : {"VALUES (1, 99, 3, 4)", "VALUES (2) ignored", "(c, A) values(5,6,7)",
                           "(a, c, nosuch) VALUES (7)", "(RecID, a) VALUES (1, 8)"}) {
    EXPECT_EQ(db.Execute("\n insert INTO T "s + tail), 1) << tail;
  }
  EXPECT_EQ(
      ReadRows(db["t"]),
      (Rows{
          {"1", "2", "3"}, {"2", "4", "0"}, {"6", "12", "5"}, {"7", "14", "0"}, {"8", "16", "0"}}));
}

TEST(RecordStatements, ARefusedInsertLeavesNoEditInTheTable) {
  TestCommands db({"CREATE TABLE t (k Long UNIQUE, n Long)", "INSERT INTO t VALUES (1, 10)",
                   "INSERT INTO t VALUES (2, 20)"});
  EXPECT_ERROR(KRN_Error::FieldIsUnique, db.Execute("INSERT INTO t VALUES (2, 99)"));
  // Would store any value that the refused insert had left behind in the table, such as the 99.
  db["t"].UpdateRecord();
  EXPECT_EQ(ReadRows(db["t"]), (Rows{{"1", "10"}, {"2", "20"}}));
}

TEST(RecordStatements, InsertSelectConvertsAndKeepsWhatCameBeforeAFailure) {
  TestCommands db({"CREATE TABLE s (n String)", "CREATE TABLE t (k Long UNIQUE, x Text)",
                   "INSERT INTO s VALUES (1)", "INSERT INTO s VALUES (2)",
                   "INSERT INTO s VALUES (1)"});
  EXPECT_EQ(db.Execute("INSERT INTO t (k) SELECT n FROM s WHERE n = 5"), 0);
  EXPECT_EQ(db.Execute("INSERT INTO t (k) SELECT count(*) FROM s"), 1);
  // The rows give 1, 2 and 1 again. The third breaks the uniqueness of k, and the first two stay
  // beside the 3 from count(*).
  EXPECT_ERROR(KRN_Error::FieldIsUnique, db.Execute("INSERT INTO t (k, x) SELECT n, n FROM s"));
  EXPECT_EQ(ReadRows(db["t"]), (Rows{{"3", kNull}, {"1", "1"}, {"2", "2"}}));
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(RecordStatements, NamesMayHoldBlanksOrBeKeywords) {
  TestCommands db({"CREATE TABLE t (a Long)", "INSERT INTO t VALUES (1)",
                   "CREATE TABLE [t x] ('a, b' Long, min Long, \"from\" Long)"});
  // The comma in [a, b] is part of the name, so the list has two fields.
  EXPECT_EQ(db.Execute("INSERT INTO 't x' ([a, b], from) SELECT a, a FROM t"), 1);
  EXPECT_EQ(db.Execute("UPDATE \"t x\" SET min = 2, from = 3 WHERE [a, b] = 1"), 1);
  EXPECT_EQ(ReadRows(db["t x"]), (Rows{{"1", "2", "3"}}));
  EXPECT_EQ(db.Execute("DELETE FROM [t x]"), 1);
  EXPECT_EQ(db["t"].GetRecordCount(), 1);
}

TEST(RecordStatements, UpdateGivesAUniqueValueToOneRecordOnly) {
  TestCommands db({"CREATE TABLE t (k Long UNIQUE, a Long)", "INSERT INTO t VALUES (1, 1)",
                   "INSERT INTO t VALUES (2, 2)"});
  // Two records cannot both take 9, so none is changed and no error is raised; a keeps its old
  // values too.
  EXPECT_EQ(db.Execute("UPDATE t SET a = 9, k = 9"), 0);
  // The 1 belongs to the other record. The 9 already assigned to a must not be stored either.
  EXPECT_ERROR(KRN_Error::FieldIsUnique, db.Execute("UPDATE t SET a = 9, k = 1 WHERE k = 2"));
  EXPECT_EQ(db.Execute("UPDATE t SET k = 3 WHERE k = 2"), 1);
  EXPECT_EQ(db.Execute("UPDATE t SET k = 4 WHERE k = 2"), 0);
  EXPECT_EQ(ReadRows(db["t"]), (Rows{{"1", "1"}, {"3", "2"}}));
}

TEST(RecordStatements, UpdatedRecordsDoNotShareTheirLongValues) {
  TestCommands db({"CREATE TABLE t (a Long, x Text(64), v VarBinary)"});
  for (const char* a : {"1", "2", "3"}) db.Execute("INSERT INTO t VALUES (:1, old, old)", {a});
  const std::string text(300, 't');
  const std::string other(300, 'o');
  EXPECT_EQ(db.Execute("UPDATE t SET x = :1, v = :1", {text}), 3);
  // Were the value shared, this deletion would free it for all three records, and the next insert,
  // just as long, could overwrite what 1 and 3 still use.
  db.Execute("DELETE FROM t WHERE a = 2");
  db.Execute("INSERT INTO t VALUES (4, :1, :1)", {other});
  db.Restart();
  EXPECT_EQ(Sorted(ReadRows(db["t"])),
            (Rows{{"1", text, text}, {"3", text, text}, {"4", other, other}}));
  EXPECT_THAT(db.Report(), StartsWith("All right!\n\n"));
}

TEST(RecordStatements, DeleteCountsTheSelectedRecordsThatAreGone) {
  TestCommands db({"CREATE TABLE t (a Long, boss ObjectPtr REFERENCES t ON DELETE CASCADE)",
                   "CREATE TABLE keeper (p ObjectPtr REFERENCES t ON DELETE RESTRICT)"});
  // 1 takes the selected 2 along, and 6, which is not selected. 3 is restricted, and 4 locked.
  AddRows(db["t"], {{"1"}, {"2", "1"}, {"3"}, {"4"}, {"5"}, {"6", "1"}});
  db.Execute("INSERT INTO keeper VALUES (3)");
  ASSERT_TRUE(db["t"].LockRecord(4));
  // The condition selects 1 to 5, of which 1, 2 and 5 go. Record 6 goes too, but is not counted.
  EXPECT_EQ(db.Execute("DELETE FROM t WHERE a < 6"), 3);
  EXPECT_EQ(db.Execute("DELETE FROM t"), 0);
  EXPECT_EQ(db.Select("SELECT a FROM t"), (Rows{{"3"}, {"4"}}));
}

// A test that cannot be evaluated selects nothing, and under NOT the rest of the table, NULLs
// included: the two together select every record.
TEST(RecordStatements, ATestThatCannotBeEvaluatedAndItsNegationSelectEverything) {
  const Row script = {"CREATE TABLE t (a Long, s String, p ObjectPtr REFERENCES t, b BLOB)",
                      "INSERT INTO t VALUES (1, 'x1', NULL, 'b')",
                      "INSERT INTO t VALUES (11, 'x2')", "INSERT INTO t (s) VALUES ('y')",
                      "UPDATE t SET p = 1 WHERE a = 1"};
  for (const char* test : {"a LIKE '1'", "a REGEX '1'", "LEFT(a, 1) = '1'", "a 1", "p LIKE '1'",
                           "b LIKE 'b'", "LEFT(b, 1) = 'b'", "(a LIKE '1' OR a 5)"}) {
    SCOPED_TRACE(test);
    // Each condition needs a new database, because the last statement empties the table.
    TestCommands db(script);
    const std::string where = " WHERE "s + test;
    const std::string negated = " WHERE NOT "s + test;
    EXPECT_EQ(db.Select("SELECT RecID FROM t" + where), Rows{});
    // Records 2 and 3 have NULL in p and b, and record 3 in a as well, yet the negation must
    // select them.
    EXPECT_EQ(db.Select("SELECT RecID FROM t" + negated), (Rows{{"1"}, {"2"}, {"3"}}));
    EXPECT_EQ(db.Execute("UPDATE t SET s = 'u'" + where), 0U);
    EXPECT_EQ(db.Execute("UPDATE t SET s = 'n'" + negated), 3U);
    EXPECT_EQ(db.Execute("DELETE FROM t" + where), 0U);
    EXPECT_EQ(db.Select("SELECT s FROM t"), (Rows{{"n"}, {"n"}, {"n"}}));
    EXPECT_EQ(db.Execute("DELETE FROM t" + negated), 3U);
    EXPECT_EQ(db["t"].GetRecordCount(), 0);
  }
}

// In Thai, a vowel that is written before its consonant sorts after it, and still begins the text:
// ไ, ไก, ไข่ and ไx begin with ไ, and xไก with xไ. In Czech, ch is a letter of its own.
TEST(RecordStatements, LeftFindsTheTextsThatBeginWithThePrefixInTheirLanguage) {
  TestCommands db(
      {"CREATE TABLE t (thai String(10, Thai), czech VarChar(10, Czech))",
       "INSERT INTO t VALUES ('\xE4', 'chata')", "INSERT INTO t VALUES ('\xE4\xA1', 'cz')",
       "INSERT INTO t VALUES ('\xE4\xA2\xE8', 'h')", "INSERT INTO t VALUES ('\xE4x', 'c')",
       "INSERT INTO t VALUES ('x\xE4\xA1', 'C')"});
  // The prefix 'c' also finds 'C', but not 'chata', whose first letter is ch. That letter still
  // takes two characters in LEFT, hence the 2 in the last case.
  const std::pair<const char*, Rows> cases[] = {
      {"LEFT(thai, 1) = '\xE4'", {{"1"}, {"2"}, {"3"}, {"4"}}},
      {"LEFT(thai, 2) = 'x\xE4'", {{"5"}}},
      {"LEFT(czech, 1) = 'c'", {{"2"}, {"4"}, {"5"}}},
      {"LEFT(czech, 2) = 'ch'", {{"1"}}},
  };
  for (const auto& [test, found] : cases) {
    EXPECT_EQ(db.Select("SELECT RecID FROM t WHERE "s + test), found) << test;
  }
}

// The statements of an SQL dump run here and give back its records. Binary values, and quotes or a
// final backslash inside a text, are what they do not read back.
TEST(RecordStatements, TheStatementsOfAnSqlDumpGiveItsRecordsBack) {
  TestCommands db(
      {"CREATE TABLE t (d Double, f Float, n Long, s String(20), x Text, a Date, "
       "b Time, c DateTime)"});
  // Covers values that are easily lost in text form: infinities, signed NaN, negative zero, empty
  // texts, an inner backslash and NULLs.
  AddRows(db["t"], {{"INF", "-INF", "-5", "a b", "", "3/4/2001", "10:20:30", "3/4/2001 1:02:03"},
                    {"NAN", "-NAN", "0", "", "x, y", "12/31/1999", "0:00:00", "1/1/2000 0:00:00"},
                    {"-NAN", "NAN", "7", "1", "a\\b", "1/1/100", "23:59:59", "2/29/2000 12:00:00"},
                    {"-0", "1.5", "8", "-", "#", kNull, kNull, kNull}});
  const std::string path = db.GetFolder().PathOf("dump.sql");
  db->Dump(path, ENG_DumpType::SQL);
  const std::string text = ReadFileText(path);
  std::string_view dump = text;

  TestCommands copy;
  // Cuts the dump at each semicolon that ends a line, which works because no value above contains
  // that pair. The 2 skips the pair itself.
  for (size_t end; (end = dump.find(";\n")) != std::string_view::npos;
       dump.remove_prefix(end + 2)) {
    std::string_view statement = dump.substr(0, end);
    // The comments stand on lines of their own.
    while (statement.starts_with('#') || statement.starts_with('\n')) {
      statement.remove_prefix(std::min(statement.find('\n') + 1, statement.size()));
    }
    copy.Execute(statement);
  }
  EXPECT_EQ(copy.Select("SELECT * FROM t"), db.Select("SELECT * FROM t"));
  // Checks the signs against fixed texts, as the comparison above would also hold if both
  // databases lost them.
  EXPECT_EQ(copy.Select("SELECT d, f FROM t WHERE RecID = 3"), (Rows{{"-NAN", "NAN"}}));
}

}  // namespace
}  // namespace korrindel
