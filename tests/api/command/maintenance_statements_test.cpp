/*
 * Runs the statements that diagnose, reindex, compact and defragment a database, and judges them
 * by the report text, by what a query finds and by the total size of the files. Each test starts
 * from a fixture database in which t holds one record and u none. The tests first bring about
 * damage or free space, then run the statement on it.
 */
#include <gmock/gmock.h>

#include <string>

#include "kernel/volume/embeded_file.h"
#include "tests/api/command/command_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using testing::StartsWith;

class MaintenanceStatements : public testing::Test {
 protected:
  // Changes the stored value of t.a behind the back of its index, and returns the new one.
  int32_t SpoilIndex() {
    auto& a = Get<APX_Long>(mDb["t"], "a");
    // The first record must be current before its value is read; the starting value 1 makes the
    // first call store and return 2.
    mDb["t"].FirstRecord();
    a.SetValue(a.GetValue() + 1);
    a.GetKernelField()->WriteRecord(1);
    return a.GetValue();
  }

  size_t MeasureFiles() {
    // Without the flush, writes still pending would be missing from the sum.
    mDb->Flush();
    size_t size = 0;
    for (const auto& [name, bytes] : mDb.ReadFiles()) size += bytes.size();
    return size;
  }

  TestCommands mDb{{"CREATE TABLE t (a Long INDEXED, b Long INDEXED)", "CREATE TABLE u (x BLOB)",
                    "INSERT INTO t VALUES (1, 1)"}};
};

TEST_F(MaintenanceStatements, TheReportIsAVerdictAndTheFindings) {
  const auto findingsOf = [](auto& subject) {
    std::string findings;
    subject.Diagnose(findings, /*verbose=*/true);
    return findings;
  };
  EXPECT_EQ(mDb.Report("database now"), "All right!\n\n" + findingsOf(mDb->GetEngine()));
  EXPECT_EQ(mDb.Report("TABLE t"), "All right!\n\n" + findingsOf(*mDb["t"].GetEngineTable()));
  const std::string last = mDb.Report("FIELD t.a");
  EXPECT_EQ(last, "All right!\n\n" + findingsOf(*Get(mDb["t"], "a").GetKernelField()));

  // The refused statement must leave the report file as the last successful one wrote it.
  EXPECT_ERROR(KRN_Error::SqlTableNotFound, mDb.Execute("DIAGNOSE TABLE nosuch"));
  EXPECT_EQ(ReadFileText(mDb.GetReportPath()), last);
}

TEST_F(MaintenanceStatements, ProblemsGoToTheReportAndAreNoError) {
  // The damage to one field must show in its table and in the database, but not in its neighbour b
  // or in u.
  Get(mDb["t"], "a").GetKernelField()->GetDescription().valueFile->SetLength(40);
  for (const char* subject : {"FIELD t.a", "TABLE t", "DATABASE"}) {
    EXPECT_THAT(mDb.Report(subject), StartsWith("Problems found!\n\n")) << subject;
  }
  for (const char* subject : {"FIELD t.b", "TABLE u"}) {
    EXPECT_THAT(mDb.Report(subject), StartsWith("All right!\n\n")) << subject;
  }
}

// What a deletion or an update lets go of stays in the files until the table is stored; the
// diagnosis of a field alone must not take it for a lost block.
TEST_F(MaintenanceStatements, AFieldIsSoundRightAfterADeletionOrAnUpdate) {
  const std::string big(5000, 'x');
  mDb.Execute("INSERT INTO u VALUES (:1)", {big});
  mDb.Execute("INSERT INTO u VALUES (:1)", {big});
  mDb->Flush();
  APX_BaseObject& u = mDb["u"];
  ASSERT_TRUE(u.FirstRecord());
  Get<APX_BLOB>(u, "x").DeleteData();
  Get<APX_BLOB>(u, "x").WriteRawData(AsBytes(std::string_view("short")));
  u.UpdateRecord();
  EXPECT_THAT(mDb.Report("FIELD u.x"), StartsWith("All right!\n\n"));
  // The second record still has its long value, so the deletion lets go of a block of its own.
  ASSERT_TRUE(u.LastRecord());
  ASSERT_TRUE(u.DeleteRecord());
  EXPECT_THAT(mDb.Report("FIELD u.x"), StartsWith("All right!\n\n"));
}

TEST_F(MaintenanceStatements, ReindexRebuildsTheIndexesOfItsSubjectOnly) {
  for (const std::string subject : {"FIELD t.a", "TABLE t", "DATABASE"}) {
    // Each pass spoils the index anew, since the pass before repaired it. First a goes from 1 to 2
    // while the index still holds 1.
    const std::string query = "SELECT b FROM t WHERE a = " + std::to_string(SpoilIndex());
    for (const char* other : {"REINDEX FIELD t.b", "REINDEX FIELD u.x", "REINDEX TABLE u"}) {
      mDb.Execute(other);
    }
    // Finding nothing shows that the search relies on the index and that the three other
    // statements left it alone.
    EXPECT_EQ(mDb.Select(query), Rows()) << subject;
    mDb.Execute("REINDEX " + subject);
    EXPECT_EQ(mDb.Select(query), (Rows{{"1"}})) << subject;
  }
}

TEST_F(MaintenanceStatements, CompactAndDefragmentGiveBackFreeSpace) {
  const std::string big(200'000, 'x');
  for (const char* statement : {"COMPACT", "DEFRAGMENT everything"}) {
    mDb.Execute("CREATE TABLE big (x BLOB)");
    mDb.Execute("INSERT INTO big VALUES (:1)", {big});
    mDb.Execute("INSERT INTO u VALUES (kept)");
    const size_t before = MeasureFiles();
    mDb.Execute("DROP TABLE big");
    mDb.Execute(statement);
    // Half of the 200,000 bytes is enough of a margin to prove that the space of the dropped table
    // was given back.
    EXPECT_LT(MeasureFiles(), before - big.size() / 2) << statement;
  }
  mDb.Restart();
  EXPECT_EQ(ReadRows(mDb["u"]), (Rows{{"kept"}, {"kept"}}));
}

}  // namespace
}  // namespace korrindel
