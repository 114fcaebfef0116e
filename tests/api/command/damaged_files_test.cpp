// Numbers in the files of a database that damage has changed, as a host meets them: each gives a
// code where it is met, or is counted again, and DIAGNOSE reports it. None makes a file grow, nor a
// count go wrong. And what a change that did not finish leaves, which the next open puts right.

#include <gmock/gmock.h>

#include <string>

#include "api/cursor.h"
#include "engine/base_object.h"
#include "engine/object_table.h"
#include "fields/blob/blob_field.h"
#include "fields/blob/blob_file.h"
#include "kernel/database/database_file.h"
#include "tests/api/command/command_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using testing::HasSubstr;
using testing::StartsWith;

class DamagedFiles : public testing::Test {
 protected:
  // Puts the word into the file behind the back of the database, which then opens again.
  void Damage(KRN_EmbededFile& file, uint32_t value) {
    {
      const KRN_FileCloser open(file);
      file.WriteNumber<uint32_t>(0, value);
    }
    mDb.Restart();
  }
  KRN_BLOBFile& Store() {
    return *dynamic_cast<BF_BLOB&>(*Get(mDb["t"], "x").GetKernelField()).GetStore();
  }
  uint64_t MeasureFiles() {
    mDb->Flush();
    uint64_t size = 0;
    for (const auto& [name, bytes] : mDb.ReadFiles()) size += bytes.size();
    return size;
  }

  TestCommands mDb{{"CREATE TABLE t (k Long INDEXED, x Text)", "INSERT INTO t VALUES (1, 'one')",
                    "INSERT INTO t VALUES (2, 'two')", "INSERT INTO t VALUES (3, 'three')"}};
};

// Its blocks, 2.9 GB each, would make the store count none: the next value would go over the first
// old one, behind gigabytes of zeros.
TEST_F(DamagedFiles, ABLOBStoreWhoseBlockSizeItsLengthDoesNotBearIsRefused) {
  Damage(Store(), 0xAB000400);
  const uint64_t size = MeasureFiles();
  EXPECT_ERROR(KRN_Error::FieldError, mDb.Select("SELECT x FROM t"));
  EXPECT_ERROR(KRN_Error::FieldError, mDb.Execute("INSERT INTO t VALUES (4, 'four')"));
  EXPECT_EQ(MeasureFiles(), size);
  EXPECT_EQ(mDb.Select("SELECT k FROM t WHERE k = 2"), (Rows{{"2"}}));
  const std::string report = mDb.Report();
  EXPECT_THAT(report, StartsWith("Problems found!\n\n"));
  EXPECT_THAT(report, HasSubstr("(!) BLOB file does not open: its header is damaged (error 303)."));
}

TEST_F(DamagedFiles, ARecordCountThatTheBitmapDoesNotBearIsCountedAgain) {
  Damage(mDb["t"].GetEngineTable()->GetTable().GetDataFile(), 0xFFFFFFF0);
  const APX_Handle<APX_Cursor> cursor = mDb->SqlSelect("SELECT k FROM t ORDER BY k");
  EXPECT_EQ(cursor->GetRecordCount(), 3U);
  EXPECT_EQ(ReadRows(*cursor), (Rows{{"1"}, {"2"}, {"3"}}));
  EXPECT_THAT(mDb.Report("TABLE t"),
              HasSubstr("(!) Table says it has 4294967280 records but its bitmap has 3\n"));

  EXPECT_EQ(mDb.Execute("INSERT INTO t VALUES (4, 'four')"), 1U);
  EXPECT_EQ(mDb.Select("SELECT k, x FROM t WHERE k > 2"), (Rows{{"3", "three"}, {"4", "four"}}));
  mDb.Restart();
  EXPECT_THAT(mDb.Report(), StartsWith("All right!\n\n"));
}

// A change that met a full disk may have stored a value and not its key. The volume then keeps its
// mark of not having been closed, and the next open builds the index anew.
TEST_F(DamagedFiles, AnIndexThatLacksAStoredValueIsBuiltAgain) {
  KRN_EmbededFile& values = *Get(mDb["t"], "k").GetKernelField()->GetDescription().valueFile;
  {
    const KRN_FileCloser open(values);
    values.WriteNumber<int32_t>(4, 20);  // record 2
    values.GetVolume().NoteFailure();
  }
  mDb.Restart();
  EXPECT_EQ(mDb.Select("SELECT x FROM t WHERE k = 20"), (Rows{{"two"}}));
  EXPECT_EQ(mDb.Select("SELECT x FROM t WHERE k = 2"), Rows());
  EXPECT_THAT(mDb.Report(), StartsWith("All right!\n\n"));
}

}  // namespace
}  // namespace korrindel
