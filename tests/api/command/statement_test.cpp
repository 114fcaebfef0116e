// What all statements share: how they are told apart, and how they refuse.

#include <gtest/gtest.h>

#include <string>

#include "tests/api/command/command_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using namespace std::string_literals;

class Statements : public testing::Test {
 protected:
  // Gives 0 when nothing is thrown. Every statement gets two bind values, so :1 and :2 can be
  // filled in and :3 is out of range.
  int CodeOf(const std::string& statement) {
    return static_cast<int>(ErrorOf([&] { mDb.Execute(statement, {"1", "2"}); }));
  }

  TestCommands mDb{{"CREATE TABLE u (k Long UNIQUE, name String(200))",
                    "CREATE TABLE t (a Long, s VarChar, p ObjectPtr REFERENCES u)",
                    "INSERT INTO u VALUES (1, 'one')", "INSERT INTO t VALUES (1, 'x')",
                    "INSERT INTO t VALUES (2, 'y')"}};
  // Must stay below mDb: members are initialized in the order of their declaration, and this one
  // reads the finished database.
  const Rows mContents = mDb.ReadEverything();
};

// Error codes with the statements that must give them. Where a statement has two faults, the code
// shows which check comes first: INSERT INTO nosuch gives 602 with VALUES (1) but 618 with (1 2),
// so the values are read before the table is looked up. Lengths and bind numbers must not wrap at
// 32 bits: 4294967316 is 2^32 + 20 and 4294967297 is 2^32 + 1, and both are refused. The s suffix
// keeps the text behind the \0 in its string, so the reader does get to see it.
const std::vector<std::pair<int, std::vector<std::string>>> kBadStatements = {
    {344, {"INSERT INTO u VALUES (1, 'again')", "INSERT INTO u (k) SELECT a FROM t"}},
    {346,
     {"CREATE TABLE n (a Long, b Long, A Byte)", "CREATE TABLE n (a Long, recid Long)",
      "ALTER TABLE t ADD S Long", "ALTER TABLE t ADD RecID Long"}},
    {501, {"CREATE TABLE T (z Long)"}},
    {601, {"DELETE t WHERE a = 1"}},
    {602,
     {"CREATE TABLE (a Long)", "ALTER TABLE nosuch DROP a", "DROP TABLE", "DELETE FROM",
      "DELETE FROM nosuch", "DELETE FROM [t x]", "DELETE FROM 't WHERE a = 1'",
      "UPDATE [t x] SET a = 1", "INSERT INTO nosuch VALUES (1)", "INSERT INTO (a) VALUES (1)",
      "INSERT INTO [t x] (a) SELECT k FROM u", "INSERT INTO t (a) SELECT k FROM nosuch",
      "CONVERT RDBLINK t.a = nosuch.k INTO p", "CONVERT RDBLINK t.a = u.k INTO u.p",
      "CONVERT RDBLINK t.a = u.k INTO", "REINDEX TABLE nosuch", "DIAGNOSE FIELD nosuch.a"}},
    {603,
     {"CREATE TABLE n ()", "CREATE TABLE n (a Long,)", "ALTER TABLE t ADD (",
      "ALTER TABLE t DROP nosuch", "ALTER TABLE t DROP RecID", "INSERT INTO t () VALUES (1)",
      "INSERT INTO t (a, nosuch) VALUES (1, 2)", "INSERT INTO t (nosuch) SELECT k FROM u",
      "UPDATE t SET = 1", "UPDATE t SET nosuch = 1", "UPDATE t SET [a,s] = 1",
      "UPDATE t SET distinct = 1, a = 5", "UPDATE t SET [k FROM u;] = 1",
      "CONVERT RDBLINK t. a = u.k INTO p", "CONVERT RDBLINK t.a = u.k INTO nosuch",
      "REINDEX FIELD t. a", "DIAGNOSE FIELD t.nosuch"}},
    {604,
     {"UPDATE t SET s='C:\\' WHERE a = 1", "UPDATE t SET s = \"open", "DELETE FROM 't] [x'",
      "UPDATE t SET 'a],[s' = 1", "INSERT INTO t (\"a]\") SELECT k FROM u", "DELETE FROM [t\nx]",
      "DELETE FROM t WHERE a = 1 b", "ALTER TABLE t", "ALTER TABLE t RENAME a",
      "CREATE TABLE n (a Long(4, English))", "CREATE TABLE n (a String(4, ))",
      "CONVERT LINK t.a = u.k INTO p", "REINDEX", "REINDEX INDEX t", "DIAGNOSE TABLES t",
      "CREATE TABLE " + std::string(128, 'n') + " (a Long)"}},
    {606,
     {"CREATE TABLE n (a Long NOT)", "CREATE TABLE n (p ObjectPtr REFERENCES t ON DELETE SET x)"}},
    {607,
     {"CREATE TABLE n", "CREATE TABLE n (a Long METHOD b)", "INSERT t VALUES (1)",
      "INSERT INTO t VALUES 1", "UPDATE t a = 1", "UPDATE SET a = 1", "UPDATE",
      "CONVERT RDBLINK t.a = u.k p"}},
    {608,
     {"CREATE TABLE n (a String(20", "CREATE TABLE n (a String(20, English",
      "CREATE TABLE n (a Long METHOD(b * (c + 1)"}},
    {610,
     {"CREATE TABLE n (a Integer)", "CREATE TABLE n (a Long REFERENCES t)",
      "CONVERT RDBLINK t.a = u.name INTO p", "CONVERT RDBLINK t.a = u.k INTO s"}},
    {613, {"CONVERT RDBLINK t.a = t.a INTO p"}},
    {616,
     {"DELETE FROM t WHERE a = :1", "UPDATE t SET a = :1 WHERE a = :2", "DELETE FROM t WHERE"}},
    {618,
     {"CREATE TABLE n (a Long", "CREATE TABLE n (a Long NULL NULL)",
      "CREATE TABLE n (p ObjectPtr REFERENCES t ON UPDATE CASCADE)",
      "INSERT INTO t (a s) VALUES (1)", "INSERT INTO nosuch VALUES (1 2)",
      "INSERT INTO t VALUES (1", "INSERT INTO t VALUES (1, 'x)", "INSERT INTO t VALUES (:0)",
      "INSERT INTO t VALUES (1, 10:30)", "INSERT INTO t ("}},
    {620, {"CREATE TABLES n (a Long)", "ALTER t DROP a", "DROP t"}},
    {621,
     {"DELETE FROM t WHER a=1", "DELETE FROM t x", "DELETE FROM t; WHERE a = 1",
      "DELETE FROM t\0 WHERE a = 1"s, "UPDATE t SET a = a + 1 WHERE a = 1",
      "UPDATE t SET s='O''B' WHERE a = 1", "UPDATE t SET a = WHERE a = 1",
      "UPDATE t SET a = 1 s = 2", "UPDATE t SET a = 1;;"}},
    {623, {"INSERT INTO t (a) (1)"}},
    {625,
     {"UPDATE t SET a 1", "UPDATE t SET a = 1, WHERE a = 2", "CONVERT RDBLINK t.a u.k INTO p"}},
    {626, {"CONVERT RDBLINK t a = u.k INTO p", "REINDEX FIELD t a", "DIAGNOSE FIELD t"}},
    {627,
     {"CREATE TABLE n (a String())", "CREATE TABLE n (a Long, b String(0))",
      "CREATE TABLE n (a FixedBinary(65536))", "CREATE TABLE n (a VarChar(32765))",
      "CREATE TABLE n (a String(4294967316))", "CREATE TABLE n (a String('-1'))",
      "ALTER TABLE t ADD b VarBinary(32765)", "ALTER TABLE t ADD b String(many)"}},
    {628,
     {"INSERT INTO nosuch VALUES (:1, :3)", "INSERT INTO t VALUES (:-1)",
      "UPDATE t SET a = :4294967297"}},
    {629, {"INSERT INTO t (a, s) SELECT k FROM u", "INSERT INTO t SELECT * FROM t"}},
};

TEST_F(Statements, ABadOneGivesItsCodeAndChangesNothing) {
  for (const auto& [code, statements] : kBadStatements) {
    for (const std::string& statement : statements) {
      // A wrong code lets the loop go on, but changed contents or a cursor left open stop the
      // test, since all later comparisons rely on the same starting state.
      EXPECT_EQ(CodeOf(statement), code) << statement;
      ASSERT_EQ(mDb.ReadEverything(), mContents) << statement;
      ASSERT_TRUE(mDb->GetCursors().empty()) << statement;
    }
  }
  // Compares once more after a restart, in case a refused statement changed the files without
  // showing it in the open database.
  mDb.Restart();
  EXPECT_EQ(mDb.ReadEverything(), mContents);
  EXPECT_EQ(mDb.Diagnose(), "");
}

TEST_F(Statements, AnUnknownFirstWordIsRefusedAndATextWithoutAStatementDoesNothing) {
  // Blank text, one semicolon and lines that are comments throughout count as no statement.
  for (const char* text : {"", " \t\r\n", ";", " ; ", "# DELETE FROM t", "  -- DELETE FROM t\r\n",
                           "-- one\n\n# two\n"}) {
    EXPECT_EQ(mDb.Execute(text), TestCommands::kNoCount) << text;
  }
  // Execute does not take SELECT. A semicolon or a comment line in front of a statement is not
  // skipped but refused, and so is a second semicolon, although a single one passes above.
  for (const char* text :
       {"SELECT * FROM t", "select a FROM t", "DELETED FROM t", "; DELETE FROM t",
        "INSRT INTO t (a) VALUES (1)", "FROBNICATE t", "DELET FROM t", "UPDAT t SET a = 1",
        "-- a comment\nINSERT INTO t VALUES (3)", "- DELETE FROM t", ";;",
        "INSERTINTO t VALUES (3)"}) {
    EXPECT_EQ(CodeOf(text), 604) << text;
  }
  EXPECT_EQ(mDb.ReadEverything(), mContents);
  mDb->Close();
  // The first word is judged before the database is looked at: a closed one gives 604 here, while
  // a known statement gives 327.
  EXPECT_EQ(CodeOf("FROBNICATE t"), 604);
  EXPECT_EQ(mDb.Execute("# closed"), TestCommands::kNoCount);
}

TEST_F(Statements, AllNeedAnOpenDataBaseAndChangesAWritableOne) {
  // These write to tables or to the schema and so need a writable database. The others below run
  // on a read-only one too.
  const Row changes = {"INSERT INTO t VALUES (3)",        "UPDATE t SET a = 3",   "DELETE FROM t",
                       "CREATE TABLE n (a Long)",         "ALTER TABLE t DROP a", "DROP TABLE t",
                       "CONVERT RDBLINK t.a = u.k INTO p"};
  const Row others = {"REINDEX DATABASE", "COMPACT", "DEFRAGMENT", "DIAGNOSE DATABASE"};
  mDb->Close();
  for (const Row& statements : {changes, others}) {
    for (const std::string& statement : statements) EXPECT_EQ(CodeOf(statement), 327) << statement;
  }

  mDb.RestartReadOnly();
  // Taken after the read-only restart, so that whatever the restart itself does to the files is
  // not counted as a change.
  const auto files = mDb.ReadFiles();
  for (const std::string& statement : changes) EXPECT_EQ(CodeOf(statement), 605) << statement;
  // REINDEX, COMPACT and the rest must report success here and still leave the files as they were,
  // which the comparison at the end checks.
  for (const std::string& statement : others) EXPECT_EQ(CodeOf(statement), 0) << statement;
  EXPECT_EQ(mDb.Select("SELECT name FROM u WHERE k = 1"), (Rows{{"one"}}));
  mDb->Close();
  auto after = mDb.ReadFiles();
  // The report is the one file that may appear; everything else has to match.
  after.erase("Diagnose report.txt");
  EXPECT_TRUE(after == files);
}

TEST_F(Statements, WhatIsOnlyDeclaredTakesNoValuesButHoldsItsName) {
  // Declare makes the table and the field known to the program without putting them into the
  // database. For INSERT they do not exist, hence 602 and 603, yet their names are taken, so
  // CREATE and ALTER refuse them with 501 and 346.
  mDb->NewBaseObject("later").Declare<APX_Long>("a");
  mDb["t"].Declare<APX_Long>("surplus");
  EXPECT_EQ(CodeOf("INSERT INTO later VALUES (1)"), 602);
  EXPECT_EQ(CodeOf("INSERT INTO t (surplus) VALUES (1)"), 603);
  EXPECT_EQ(CodeOf("CREATE TABLE later (a Long)"), 501);
  EXPECT_EQ(CodeOf("ALTER TABLE t ADD surplus Long"), 346);
}

// Every prefix ends somewhere inside a token, where a reader is most likely to run past the text.
TEST_F(Statements, MayBreakOffAnywhere) {
  for (const std::string statement :
       {R"(insert into [t] ('a', "s") values (:1, 'it\'s'))", "insert into t (a) select k from u",
        "update t set a = :2, s = \"x\" where a = 1;", "convert rdblink t.a = u.k into t.p",
        "alter table t add b String(5, English) method(left(s, (1))) null not null unique words",
        "create table n (p ObjectPtr references t on delete set null)", "reindex field t.a",
        "delete from t where a > 1"}) {
    // Runs from the empty text up to the whole statement, hence the <=. The code is ignored, as
    // many prefixes are refused and some are complete statements that really run: "delete from t"
    // empties the table. What is asked is that each call returns and that the database is sound at
    // the end.
    for (size_t length = 0; length <= statement.size(); ++length)
      CodeOf(statement.substr(0, length));
  }
  EXPECT_EQ(mDb.Diagnose(), "");
}

}  // namespace
}  // namespace korrindel
