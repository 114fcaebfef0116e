/*
 * Checks what a dump or a load leaves behind when it is refused, when a file operation fails, or
 * when a stored value is damaged. Where each operation is to fail in turn, a run without faults
 * first counts them, and later runs fail at chosen numbers. The tests then look at the error
 * together with the dump file or the loaded rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/volume/embeded_file.h"
#include "tests/dump/dump_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using enum KRN_FieldFlags;
using Operation = FileFaults::Operation;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

constexpr ENG_DumpType kTypes[] = {ENG_DumpType::SQL, ENG_DumpType::XML};

// More than the cache holds, and more than a writer buffers.
void FillBeyondTheCache(TestDumps& db) {
  ENG_BaseObject& table = db.AddTable("t", {{"s", String, None, {.size = 4000}}});
  // The column points at its own table, so the table has to exist before the column is added.
  AddColumn(table, {"p", ObjectPtr, None, {.target = &table}});
  // The pointers run backwards: record 1 points at 50 and record 25 at 26. A load therefore meets
  // pointers to records that it has not reached yet.
  for (int i = 0; i < 50; ++i) AddRow(table, {std::string(4000, 'x'), std::to_string(50 - i)});
  db->Flush();
}

TEST(DumpFailure, RefusedDumpLeavesTheFileAlone) {
  TestDumps db({.keys = {.data = "key"}});
  AddRow(db.AddTable("t", {{"s", String}}), {"secret"});
  const std::string good = db.Dump(ENG_DumpType::XML);
  EXPECT_THAT(good, HasSubstr("secret"));

  // An unknown type raises no error. The fixture returns whatever the file holds, which is still
  // the text of the good dump.
  for (const int unknown : {0, 3, 255}) EXPECT_EQ(db.Dump(ENG_DumpType(unknown)), good);
  for (const ENG_DumpType type : kTypes) {
    // The pass before ended with the database closed, so each type needs it opened again.
    db.Reopen();
    EXPECT_ERROR(KRN_Error::WrongEncryptionKey, db.Dump(type));
    db->Close();
    EXPECT_ERROR(KRN_Error::DatabaseIsNotOpened, db.Dump(type));
  }
  EXPECT_EQ(ReadFileText(db.GetDumpPath()), good);
}

TEST(DumpFailure, LoadWithoutALoaderOrAFileCreatesNothing) {
  TestDumps db;
  ENG_DataBase& copy = db.GetCopy();
  // Nothing has been dumped yet, so there is no file at the dump path.
  EXPECT_ERROR(KRN_Error::SystemFileNotFound,
               copy.LoadDump(db.GetDumpPath(), db.GetCopyPath(), ENG_DumpType::XML));
  db.Dump(ENG_DumpType::XML);
  copy.LoadDump(db.GetDumpPath(), db.GetCopyPath(), ENG_DumpType::SQL);
  EXPECT_FALSE(platform::FileExists(db.GetCopyPath() + ".kor"));
}

TEST(DumpFailure, FailedWriteEndsTheDumpAtOnce) {
  TestDumps db;
  FillBeyondTheCache(db);
  for (const ENG_DumpType type : kTypes) {
    FileFaults faults;
    const std::string whole = db.Dump(type);
    const uint64_t writes = faults.GetCount(Operation::Write);
    ASSERT_GT(writes, 2u);
    for (uint64_t n = 1; n <= writes; ++n) {
      const uint64_t before = faults.GetCount(Operation::Write);
      faults.FailOnce(Operation::Write, n);
      EXPECT_ERROR(KRN_Error::SystemDiskFull, db.Dump(type));
      // FailOnce counts from the moment of its call. A total of exactly n more writes means that
      // the failed one was the last.
      EXPECT_EQ(faults.GetCount(Operation::Write), before + n);
      // Whatever reached the file has to be an unaltered beginning of the full dump.
      EXPECT_THAT(whole, StartsWith(ReadFileText(db.GetDumpPath())));
    }
    // All writes succeed here, and the failed sync alone has to be reported.
    faults.FailOnce(Operation::Sync);
    EXPECT_ERROR(KRN_Error::SystemDiskFull, db.Dump(type));
  }
}

TEST(DumpFailure, FailedReadsAreReportedOnceTheFileIsComplete) {
  TestDumps db;
  FillBeyondTheCache(db);
  for (const bool lasting : {false, true}) {
    // After a fresh open the rows have to come from the file, so the read faults are sure to be
    // met.
    db.Reopen();
    FileFaults faults;
    (faults.*(lasting ? &FileFaults::FailFrom : &FileFaults::FailOnce))(Operation::Read, 2,
                                                                        FileFaults::Error::Other);
    EXPECT_ERROR(KRN_Error::SystemFailure, db.Dump(ENG_DumpType::XML));
    EXPECT_THAT(ReadFileText(db.GetDumpPath()), EndsWith("</Database>\n"));
  }
}

TEST(DumpFailure, DamagedValueKeepsItsPlaceAndItsNeighbours) {
  TestDumps db;
  ENG_BaseObject& parent = db.AddTable("parent", {{"id"}});
  ENG_BaseObject& child = db.AddTable("child", {{"b", FixedBinary}, {"n"}}, &parent);
  AddRows(child, {{"1", "A", "10"}, {"2", "B", "20"}});
  // The length of the first value.
  FieldOf(child, "b").GetDescription().valueFile->WriteNumber<uint16_t>(0, 999);

  // The damaged length costs only its own value: b becomes NULL, while n of that record and the
  // whole next record are dumped, with "B" as hex 42.
  EXPECT_ERROR(KRN_Error::FieldError, db.Dump(ENG_DumpType::SQL));
  EXPECT_THAT(ReadFileText(db.GetDumpPath()),
              EndsWith("INSERT INTO child (id, b, n) VALUES (1, NULL, 10);\n"
                       "INSERT INTO child (id, b, n) VALUES (2, '42', 20);\n\n"));
  EXPECT_ERROR(KRN_Error::FieldError, db.Dump(ENG_DumpType::XML));
  // In spite of the error the document is whole enough to load, and the damaged value comes back
  // empty.
  EXPECT_EQ(ReadRows(*db.Load(ReadFileText(db.GetDumpPath())).FindBaseObject("child")),
            (Rows{{"1", "", "10"}, {"2", "B", "20"}}));
}

// Only the deletion of a temporary field may fail unnoticed, and then no record is the worse.
TEST(DumpFailure, LoadReportsAFailedFileOperationOrLosesNothing) {
  TestDumps db;
  FillBeyondTheCache(db);
  const std::string dump = db.Dump(ENG_DumpType::XML);
  const Rows rows = ReadRows(db["t"]);

  for (const Operation operation : {Operation::Read, Operation::Write}) {
    db.GetCopy().Close();
    FileFaults faults;
    db.Load(dump);
    const uint64_t count = faults.GetCount(operation);
    uint64_t reported = 0;
    // The step limits this to 25 loads at most: with 100 operations it is 5, and n takes 1, 6 and
    // so on up to 96.
    for (uint64_t n = 1; n <= count; n += count / 25 + 1) {
      SCOPED_TRACE(n);
      // Closing the copy before the fault is set keeps the file operations of the closing out of
      // the count.
      db.GetCopy().Close();
      faults.FailOnce(operation, n);
      const KRN_Error code = ErrorOf([&] { db.Load(dump); });
      // A fault that was not used up would otherwise strike while the rows are read below.
      faults.Heal();
      if (code == KRN_Error::None) {
        Rows loaded = ReadRows(*db.GetCopy().FindBaseObject("t"));
        // A temporary field that could not be deleted adds a cell at the end of each row, which is
        // cut off before the comparison.
        for (Row& row : loaded) row.resize(rows.front().size());
        EXPECT_TRUE(loaded == rows);
      } else {
        ++reported;
        EXPECT_EQ(code, KRN_Error::SystemDiskFull);
        EXPECT_FALSE(db.GetCopy().IsOpen());
      }
    }
    // Without this the test would pass even if hardly any of the faults had led to an error.
    EXPECT_GE(reported, 10u);
  }
}

}  // namespace
}  // namespace korrindel
