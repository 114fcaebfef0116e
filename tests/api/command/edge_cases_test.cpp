// Statements at the edges: broken ones, each of which must be refused and change nothing, and
// well formed ones whose answers are easily got wrong. Every case starts from a database of its
// own.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/api/command/command_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/temp_folder.h"

namespace korrindel {
namespace {

using namespace test;

// A statement for SqlExecute, or a query for SqlSelect.
struct Statement {
  std::string text;
  bool isQuery = false;
};

Statement Query(std::string text) { return {std::move(text), true}; }

struct Case {
  std::vector<std::string> script;  // after the common one
  Statement statement;
  std::variant<int, Rows> expected;  // a code, which must change nothing, or the rows of a query
};

const std::vector<std::string> kTable = {
    "CREATE TABLE t (a Long, v VarChar(20), d Double)", "INSERT INTO t VALUES (1, 'x', 1.5)",
    "INSERT INTO t VALUES (2, 'y', 2.5)", "INSERT INTO t VALUES (3, 'z', 3.5)"};

// p has a record that q's 2 lacks; q2 has more.
const std::vector<std::string> kOuterJoin = {
    "CREATE TABLE p (k Long, n Long NOT NULL, b Boolean NOT NULL, s VarChar(9) NOT NULL)",
    "CREATE TABLE q (k Long)",
    "CREATE TABLE q2 (k Long, g Long)",
    "INSERT INTO p VALUES (1, 0, 0, '')",
    "INSERT INTO q VALUES (1)",
    "INSERT INTO q VALUES (2)"};
const std::vector<std::string> kOuterJoinOrder = {
    "INSERT INTO p VALUES (2, -1, 1, 'a')", "INSERT INTO q2 VALUES (1, 5)",
    "INSERT INTO q2 VALUES (2, 7)", "INSERT INTO q2 VALUES (3, 1)", "INSERT INTO q2 VALUES (4, 9)"};

const std::vector<std::string> kBig = {"CREATE TABLE big (g Long, i LLong, u ULLong)",
                                       "INSERT INTO big VALUES (1, 9223372036854775807, 1)",
                                       "INSERT INTO big VALUES (1, 9223372036854775807, 1)",
                                       "INSERT INTO big VALUES (2, -9223372036854775808, 1)",
                                       "INSERT INTO big VALUES (2, -9223372036854775808, 1)",
                                       "INSERT INTO big VALUES (3, 1, 18446744073709551615)",
                                       "INSERT INTO big VALUES (3, 2, 18446744073709551615)"};

const std::vector<std::string> kTexts = {
    "CREATE TABLE x (k Long, x Text)", "INSERT INTO x VALUES (1, '')",
    "INSERT INTO x VALUES (2, NULL)", "INSERT INTO x VALUES (3, 'b')"};

const std::vector<std::string> kPointers = {
    "CREATE TABLE o (p ObjectPtr REFERENCES t ON DELETE CASCADE, m Long)",
    "INSERT INTO o VALUES (2, 1)", "CREATE TABLE s (k Long)", "INSERT INTO s VALUES (5)"};

const std::vector<std::string> kSelf = {"CREATE TABLE r (p ObjectPtr REFERENCES r, m Long)"};

std::string Long(size_t length, char c) { return std::string(length, c); }

template <class... Parts>
std::vector<std::string> Join(const Parts&... parts) {
  std::vector<std::string> all;
  (all.insert(all.end(), parts.begin(), parts.end()), ...);
  return all;
}

// Method fields that read one another, m1 = a + 1 up to m`length`, which are not Nullable.
std::vector<std::string> MethodChain(int length) {
  std::vector<std::string> script = {"CREATE TABLE c (a Long, m1 Long NOT NULL METHOD(a + 1))",
                                     "INSERT INTO c VALUES (7)"};
  for (int i = 2; i <= length; ++i) {
    script.push_back("ALTER TABLE c ADD m" + std::to_string(i) + " Long NOT NULL METHOD(m" +
                     std::to_string(i - 1) + " + 1)");
  }
  return script;
}

// The numbers are those of the faults they guard against.
const std::vector<Case> kCases = {
    // 1. A list cut behind '(' or ','.
    {{}, {"CREATE TABLE n ("}, 618},
    {{}, {"CREATE TABLE n (a Long,"}, 618},
    {{}, {"INSERT INTO t VALUES ("}, 618},
    {{}, {"INSERT INTO t (a, v) VALUES (7,"}, 618},
    {{}, {"INSERT INTO t VALUES (7, 'x',"}, 618},
    {{}, {"INSERT INTO t (a,"}, 618},
    {{}, {"CREATE TABLE n (p ObjectPtr REFERENCES t ON DELETE)"}, 618},
    {{}, {"CREATE TABLE n (p ObjectPtr REFERENCES t ON)"}, 618},
    // 2. An assignment without its value, or none at all.
    {{}, {"UPDATE t SET"}, 625},
    {{}, {"UPDATE t SET a ="}, 625},
    {{}, {"UPDATE t SET a = 5,"}, 625},
    {{}, {"UPDATE t SET a = 5, v ="}, 625},
    {{}, {"UPDATE t SET v = ;"}, 625},
    {{}, {"UPDATE t SET a = , v = 'z' WHERE a = 1"}, 625},
    // 3. A clause without its key, or a list without its item.
    {{}, Query("SELECT a FROM t ORDER BY"), 604},
    {{}, Query("SELECT a, count(*) FROM t GROUP BY"), 604},
    {{}, Query("SELECT FROM t"), 604},
    {{}, Query("SELECT DISTINCT FROM t"), 604},
    {{}, Query("SELECT a FROM t,"), 602},
    // 4. What ends a column of ALTER TABLE ends it in CREATE TABLE too.
    {{}, {"ALTER TABLE t ADD c Long UNIQE"}, 618},
    {{}, {"ALTER TABLE t ADD c Long INDEXD"}, 618},
    {{}, {"ALTER TABLE t ADD m Double METHO(d * 2)"}, 618},
    // 5. A name over its limit.
    {{"CREATE TABLE " + Long(127, 't') + " (a Long)"}, {"DROP TABLE " + Long(128, 't')}, 604},
    {{"CREATE TABLE w (" + Long(503, 'f') + " Long)"},
     {"ALTER TABLE w DROP " + Long(504, 'f')},
     604},
    {{"CREATE TABLE w (a Long)"}, {"ALTER TABLE w ADD " + Long(503, 'f') + "Long Double"}, 604},
    {{}, {"DROP TABLE [" + Long(128, 'n') + "]"}, 604},
    {{}, {"UPDATE t SET [" + Long(504, 'a') + "] = 1"}, 604},
    // 6. The placeholders of other engines.
    {{}, Query("SELECT a FROM t WHERE a = ?"), 616},
    {{}, Query("SELECT a FROM t WHERE a = $1"), 616},
    {{}, {"DELETE FROM t WHERE a = ?"}, 616},
    {{}, {"UPDATE t SET a = 9 WHERE a = $1"}, 616},
    // 7. The missing side of an outer join is one value with the records that show the same.
    {kOuterJoin, Query("SELECT p.n, count(*) FROM p, q WHERE p.k =* q.k GROUP BY p.n"),
     Rows{{"0", "2"}}},
    {kOuterJoin, Query("SELECT p.b, count(*) FROM p, q WHERE p.k =* q.k GROUP BY p.b"),
     Rows{{"0", "2"}}},
    {kOuterJoin, Query("SELECT p.s, count(*) FROM p, q WHERE q.k *= p.k GROUP BY p.s"),
     Rows{{"", "2"}}},
    {kOuterJoin, Query("SELECT p.n, count(*) FROM p, q WHERE p.k *=* q.k GROUP BY p.n"),
     Rows{{"0", "2"}}},
    {kOuterJoin, Query("SELECT DISTINCT p.n FROM p, q WHERE p.k =* q.k"), Rows{{"0"}}},
    {kOuterJoin, Query("SELECT count(DISTINCT p.n) FROM p, q WHERE p.k =* q.k"), Rows{{"1"}}},
    {Join(kOuterJoin, kOuterJoinOrder),
     Query("SELECT q2.k, p.n, q2.g FROM p, q2 WHERE p.k =* q2.k ORDER BY p.n, q2.g"),
     Rows{{"2", "-1", "7"}, {"3", "0", "1"}, {"1", "0", "5"}, {"4", "0", "9"}}},
    // 8. The average of eight-byte integers is that of their whole sum, which wraps.
    {kBig, Query("SELECT g, avg(i), sum(i), avg(u), sum(u) FROM big GROUP BY g"),
     Rows{{"1", "9.223372036854776E+18", "-2", "1", "2"},
          {"2", "-9.223372036854776E+18", "0", "1", "2"},
          {"3", "1.5", "3", "1.844674407370955E+19", "18446744073709551614"}}},
    // 9. An empty Text is no NULL.
    {kTexts, Query("SELECT k FROM x WHERE x = ''"), Rows{{"1"}}},
    {kTexts, Query("SELECT k FROM x WHERE x >= ''"), Rows{{"1"}, {"3"}}},
    {kTexts, Query("SELECT k FROM x WHERE x < 'a'"), Rows{{"1"}}},
    {kTexts, Query("SELECT k FROM x WHERE x <> ''"), Rows{{"2"}, {"3"}}},
    {kTexts, Query("SELECT k FROM x WHERE x > ''"), Rows{{"3"}}},
    {kTexts, Query("SELECT k FROM x WHERE x <= 'b' ORDER BY x"), Rows{{"1"}, {"3"}}},
    // 10. The end of a chain of methods that is too long reads NULL, as does every field behind it.
    {MethodChain(1001), Query("SELECT a, m1, m1001 FROM c"), Rows{{"7", "8", kNull}}},
    // 11. A pointer at a record that does not exist.
    {kPointers, {"INSERT INTO o (p, m) VALUES (5, 1)"}, 610},
    {kPointers, {"UPDATE o SET p = 4"}, 610},
    {kPointers, {"INSERT INTO o (p, m) SELECT k, k FROM s"}, 610},
    // A new record of a table that points at its own may point at itself, and at no later one.
    {Join(kSelf, std::vector<std::string>{"INSERT INTO r VALUES (1, 1)"}),
     Query("SELECT RecID, p, m FROM r"), Rows{{"1", "1", "1"}}},
    {kSelf, {"INSERT INTO r VALUES (2, 1)"}, 610},
};

// Each field's name, type, flags, method text and target.
Rows ReadSchema(TestCommands& db) {
  Rows schema;
  for (const auto& table : db->GetBaseObjects()) {
    for (uint32_t i = 1; i <= table->GetFieldCount(); ++i) {
      APX_Field& field = *table->GetField(i);
      const KRN_BaseField& kernel = *field.GetKernelField();
      const auto* pointer = field.As<APX_ObjectPtr>();
      schema.push_back({table->GetName(), kernel.GetName(),
                        std::to_string(static_cast<int>(kernel.GetType())),
                        std::to_string(static_cast<int>(kernel.GetFlags())),
                        kernel.GetMethodText().value_or("-"),
                        pointer && pointer->GetTarget() ? pointer->GetTarget()->GetName() : "-"});
    }
  }
  return schema;
}

void Check(const Case& test, const std::string& name) {
  TestCommands db(Join(kTable, test.script));
  const Rows contents = db.ReadEverything();
  const Rows schema = ReadSchema(db);
  const auto run = [&] {
    if (test.statement.isQuery) return ReadRows(*db->SqlSelect(test.statement.text));
    db.Execute(test.statement.text);
    return Rows{};
  };
  if (const auto* rows = std::get_if<Rows>(&test.expected)) {
    EXPECT_EQ(run(), *rows) << name;
    return;
  }
  EXPECT_EQ(static_cast<int>(ErrorOf(run)), std::get<int>(test.expected)) << name;
  EXPECT_EQ(db.ReadEverything(), contents) << name;
  EXPECT_EQ(ReadSchema(db), schema) << name;
  db.Restart();
  EXPECT_EQ(db.ReadEverything(), contents) << name;
  EXPECT_EQ(ReadSchema(db), schema) << name;
}

TEST(EdgeCases, AreRefusedWithoutAChangeOrAnsweredRight) {
  for (const Case& test : kCases) Check(test, test.statement.text.substr(0, 80));
}

// A pointer that a record added later could take is refused by the API too; one at a record that
// exists is kept.
TEST(EdgeCases, APointerNeedsItsRecord) {
  TestCommands db(Join(kTable, kPointers));
  APX_BaseObject& table = db["o"];
  auto& pointer = Get<APX_ObjectPtr>(table, "p");
  table.SetBlank();
  pointer.SetValue(9);
  EXPECT_EQ(ErrorOf([&] { table.AddRecord(); }), KRN_Error::WrongFieldType);
  EXPECT_EQ(db.Execute("INSERT INTO t VALUES (4)"), 1U);
  EXPECT_EQ(db.Execute("UPDATE o SET p = 4"), 1U);
  EXPECT_EQ(db.Execute("DELETE FROM t WHERE a = 4"), 1U);
  EXPECT_EQ(db.Select("SELECT m FROM o"), Rows{});
}

// An import ends at a line whose pointer has no record, and keeps the lines before it.
TEST(EdgeCases, AnImportedPointerNeedsItsRecord) {
  TestCommands db(Join(kTable, kPointers));
  const std::string path = db.GetFolder().PathOf("pointers.txt");
  WriteFileText(path, "1\t7\n5\t8\n3\t9\n");
  EXPECT_EQ(ErrorOf([&] { db->SqlSelect("SELECT p, m FROM o")->ImportText(path, '\t', '\n', ""); }),
            KRN_Error::WrongFieldType);
  EXPECT_EQ(db.Execute("INSERT INTO t VALUES (4)") + db.Execute("INSERT INTO t VALUES (5)"), 2U);
  EXPECT_EQ(db.Select("SELECT p, m FROM o"), (Rows{{"2", "1"}, {"1", "7"}}));
}

}  // namespace
}  // namespace korrindel
