/*
 * Checks how a database creates, opens, converts, encrypts and closes its volumes, which are up to
 * four files that share the name "base" and differ in extension. Most tests build a TestDataBase
 * in a folder of its own, close it, change the files on disk, and then look at what the next Open
 * does. Refusals are judged by a snapshot: ReadFiles is called before and after, and the bytes
 * must be equal. The database must be closed before its headers are patched. Subclasses override
 * hooks such as LoadSchema and the ConvertFrom methods to refuse, or to record, a certain stage of
 * opening.
 */
#include "kernel/database/database.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kernel/base/scope_exit.h"
#include "kernel/database/database_file.h"
#include "kernel/volume/file_stream.h"
#include "tests/kernel/database_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using test::MakeKey;
using test::StubDataBase;
using test::TestDataBase;
using testing::ElementsAre;
using Header = KRN_DataFileHeader;

constexpr KRN_FileID kNoteID{7, KRN_FileKind::Data, 1};

// The closer opens the file that Create has made, and closes it again at the end of the scope, so
// the note can be read back through another stream.
void WriteNote(KRN_DataFile& volume, KRN_FileID id, std::string_view text) {
  KRN_FileStream file(volume, id);
  file.Create();
  const KRN_FileCloser open(file);
  file.WriteString(text);
}

std::string ReadNote(KRN_DataFile& volume, KRN_FileID id) {
  KRN_FileStream file(volume, id);
  const KRN_FileCloser open(file);
  return file.IsOpen() ? file.ReadString() : "missing";
}

// Works on the raw file and not through a volume: the header is decoded from the first bytes,
// patched, and encoded over the same bytes, and all that follows is written back unchanged. The
// file must be at least as long as Header::Bytes.
void PatchHeader(const std::string& path, const std::function<void(Header&)>& patch) {
  std::vector<uint8_t> file = test::ReadFileBytes(path);
  Header::Bytes bytes;
  std::copy_n(file.begin(), bytes.size(), bytes.begin());
  Header header = Header::Decode(bytes);
  patch(header);
  bytes = header.Encode();
  std::copy(bytes.begin(), bytes.end(), file.begin());
  test::WriteFileBytes(path, file);
}

// Closes the database with a BLOB volume, and then sets or clears every volume's open mark and
// patches its header. A database that was not closed also has a temporary file in its data volume.
void CloseWithFourVolumes(
    TestDataBase& db, bool crashed,
    const std::function<void(std::string_view, Header&)>& patch = [](auto, auto&) {}) {
  db.GetBLOBVolume();
  if (crashed) WriteNote(*db.GetDataVolume(), {1, KRN_FileKind::TemporaryData}, "scratch");
  db.Close();
  // The marks are set after Close, so a crash is simulated on files that are otherwise complete.
  // All four files must exist here, which is why the BLOB volume is asked for first.
  for (const char* extension : {".kor", ".dat", ".blb", ".ind"}) {
    PatchHeader(db.GetLocation() + extension, [&](Header& h) {
      h.openMark = crashed ? 1 : 0;
      patch(extension, h);
    });
  }
}

// Extension, byte order, segment size and mode word.
std::string Describe(const KRN_DataFile* volume) {
  // Cutting five characters takes off "base.", so a file base.dat with native order, segments of
  // 4096 bytes and mode 4 gives "dat N 4096 4". A temporary volume has another kind of name and
  // does not fit.
  return volume->GetName().substr(5) + (volume->IsForeign() ? " F " : " N ") +
         std::to_string(volume->GetSegmentSize()) + " " +
         std::to_string(volume->GetHeader().storageMode);
}

// The order is that of the columns in kVolumes. Asking for the BLOB volume makes its file if the
// mode has one, so a call can change the folder. Roles that share a file appear as repeated
// entries, and a closed database gives four null pointers.
std::vector<KRN_DataFile*> VolumesOf(KRN_DataBase& db) {
  return {db.GetDescriptionVolume(), db.GetDataVolume(), db.GetBLOBVolume(),
          db.GetIndexVolume(true)};
}

TEST(DataBase, EveryModeMakesItsFilesAndSurvivesReopening) {
  // The description, data, BLOB and index volume of a foreign database.
  const std::vector<std::string> kVolumes[] = {
      {"kor F 1024 1", "kor F 1024 1", "kor F 1024 1", "kor F 1024 1"},
      {"kor F 4096 2", "dat F 1024 2", "dat F 1024 2", "dat F 1024 2"},
      {"kor F 4096 3", "dat F 1024 3", "dat F 1024 3", "ind F 1024 3"},
      {"kor F 4096 4", "dat F 1024 4", "blb N 32768 4", "ind F 1024 4"},
      {"kor F 1024 5", "kor F 1024 5", "kor F 1024 5", "ind F 1024 5"},
      {"kor F 1024 6", "kor F 1024 6", "blb N 32768 6", "ind N 1024 6"},
      {"kor F 1024 7", "kor F 1024 7", "blb N 32768 7", "kor F 1024 7"},
      {"kor F 4096 8", "dat F 1024 8", "blb N 32768 8", "dat F 1024 8"},
  };
  for (const KRN_ByteOrder order : test::kBothByteOrders) {
    for (uint8_t mode = 1; mode <= 8; ++mode) {
      SCOPED_TRACE(+mode);
      TestDataBase db(order, KRN_StorageMode{mode});
      // The BLOB file is made on demand, by the call of VolumesOf below, so a new database must
      // not have one in any mode.
      EXPECT_THAT(db.GetFolder().List(), testing::Not(testing::Contains("base.blb")));
      ASSERT_TRUE(db.ChangePassword("", "open sesame"));

      std::set<std::string> names;
      // The role counts from 0 as a column of kVolumes, and is raised before it becomes a file
      // number, so the notes get the numbers 1 to 4. Where roles share one volume, as in mode 1,
      // the notes therefore don't collide.
      for (uint32_t role = 0; KRN_DataFile * volume : VolumesOf(db)) {
        std::string expected = kVolumes[mode - 1][role];
        // Character 4 is the byte order letter, as in "kor F 1024 1". The BLOB files that stand
        // alone are listed with N already, since they are native in a foreign database too.
        if (order == KRN_ByteOrder::Native) expected[4] = 'N';
        EXPECT_EQ(Describe(volume), expected);
        // The set merges roles that share a file: mode 1 leaves just base.kor, and mode 4 leaves
        // four names.
        names.insert("base." + expected.substr(0, 3));
        WriteNote(*volume, {++role, KRN_FileKind::Data}, "note");
      }
      db.Close();
      EXPECT_THAT(db.GetFolder().List(), testing::ElementsAreArray(names));

      // The extension in capitals must be recognized and replaced, and the password must match
      // although its white space differs from that of "open sesame".
      db.Open(db.GetLocation() + ".KOR", "\topensesame ");
      db.SetSchemaVersion(9);
      db.CompactAll();
      db.Close();
      db.Open(db.GetLocation(), "open sesame");
      EXPECT_EQ(db.GetStorageMode(), KRN_StorageMode{mode});
      for (uint32_t role = 0; KRN_DataFile * volume : VolumesOf(db)) {
        EXPECT_EQ(ReadNote(*volume, {++role, KRN_FileKind::Data}), "note");
        EXPECT_EQ(volume->GetHeader().schemaVersion, 9);
        EXPECT_FALSE(volume->WasFoundOpen());
      }
    }
  }
}

TEST(DataBase, PathsFollowTheLocationAndTheExtensions) {
  EXPECT_EQ(KRN_MakeVolumePath("/d/BASE.KOR", KRN_VolumeRole::Description), "/d/BASE.kor");
  // An extension is taken off only at the end of the location, so the ".kor" in the middle stays
  // and ".ind" is appended.
  EXPECT_EQ(KRN_MakeVolumePath("/d/a.kor.b", KRN_VolumeRole::Index), "/d/a.kor.b.ind");
  // The restorer puts the global extension back when the test ends, which later tests depend on.
  // While it is ".DB", a location that ends in ".DB" keeps that ending and gets a second one.
  const KRN_ValueRestorer capitals(KRN_DescExtension, ".DB");
  EXPECT_EQ(KRN_MakeVolumePath("/x.DB", KRN_VolumeRole::Description), "/x.DB.DB");
}

TEST(DataBase, CreateReplacesOnlyTheFilesOfItsMode) {
  TestDataBase db;
  db.GetBLOBVolume();
  db.Close();
  // A single-file database consists of base.kor alone, so the data, BLOB and index files of the
  // earlier database must stay in the folder.
  db.Create(db.GetLocation(), 0, KRN_StorageMode::SingleFile);
  EXPECT_THAT(db.GetFolder().List(), ElementsAre("base.blb", "base.dat", "base.ind", "base.kor"));
  EXPECT_ERROR(KRN_Error::SystemFileInUse, db.Open(db.GetLocation()));
  db.Close();

  EXPECT_ERROR(KRN_Error::SystemPathNotFound,
               db.Create(db.GetLocation() + "/no/such", 0, KRN_StorageMode::Data));
  // Unsuitable arguments are adjusted and not refused: a segment size of 5000 becomes 4096, and
  // mode 9 becomes mode 4. That mode has a BLOB file of its own, so the old base.blb goes, and no
  // new one appears until it is asked for.
  db.Create(db.GetLocation(), 5000, KRN_StorageMode{9});
  EXPECT_EQ(Describe(db.GetDataVolume()), "dat N 4096 4");
  EXPECT_THAT(db.GetFolder().List(), ElementsAre("base.dat", "base.ind", "base.kor"));
}

TEST(DataBase, AClosedDatabaseIsNeutral) {
  // There is no DataBasePlace here and so no caches, which is what Create and Open report. The
  // calls after that must do nothing, or give empty results, without a volume.
  StubDataBase db;
  EXPECT_ERROR(KRN_Error::CacheNotExists, db.Create("x", 0, KRN_StorageMode::Data));
  EXPECT_ERROR(KRN_Error::CacheNotExists, db.Open("x"));
  EXPECT_ERROR(KRN_Error::DatabaseIsNotOpened, db.ChangeStructureEncryption({}, MakeKey("k")));
  EXPECT_ERROR(KRN_Error::AssertionNull, db.OpenDataBaseFile({1, KRN_FileKind::Data}));
  db.SetSchemaVersion(3);
  db.Flush();
  db.Close();
  EXPECT_THAT(VolumesOf(db), testing::Each(nullptr));
  EXPECT_EQ(db.GetName() + db.GetPath(), "");
  EXPECT_EQ(db.GetSchemaVersion() + db.GetSegmentSize(), 0);
  EXPECT_FALSE(db.ChangePassword("", "x") || db.IsStructureEncrypted());
}

TEST(DataBase, MissingVolumesAreMadeWithThePassword) {
  TestDataBase db(KRN_ByteOrder::Foreign, KRN_StorageMode::DataBLOB);
  db.ChangePassword("", "secret");
  db.Close();
  std::filesystem::remove(db.GetLocation() + ".dat");

  // The password is checked before a missing volume is made, so the refused open must not have
  // added base.dat.
  EXPECT_ERROR(KRN_Error::WrongPassword, db.Open(db.GetLocation()));
  EXPECT_THAT(db.GetFolder().List(), ElementsAre("base.kor"));
  // The first round makes the data file and the second opens the file that the first one made.
  // That works only if the new file was given the password of the description volume.
  for (int round = 0; round < 2; ++round) {
    db.Open(db.GetLocation(), "secret");
    EXPECT_EQ(Describe(db.GetDataVolume()), "dat F 32768 3");
    db.Close();
  }
}

TEST(DataBase, ABLOBFileThatCannotBeFinishedIsNotLeftBehind) {
  // Each round lets a later write fail, starting with the first, until the volume is made without
  // reaching the chosen write. This covers every point of failure without knowing how many writes
  // there are.
  for (uint64_t write = 1;; ++write) {
    TestDataBase db;
    db.ChangePassword("", "secret");
    test::FileFaults faults;
    faults.FailOnce(platform::FileOperation::Write, write);
    const KRN_Error error = test::ErrorOf([&] { db.GetBLOBVolume(); });
    // The faults must end before Close, so that the failure hits the making of the BLOB file
    // alone. The open that follows would be refused if a file without the right password digest
    // were left in the folder.
    faults.Heal();
    db.Close();
    db.Open(db.GetLocation(), "secret");
    if (faults.GetFailureCount() == 0) break;
    EXPECT_EQ(error, KRN_Error::SystemDiskFull);
  }
}

TEST(DataBase, ARefusedOpenLeavesItClosedAndUnchanged) {
  // Each case spoils one header field of one volume. Mode 260 is 256 + 4, so its low byte alone
  // would pass as mode 4, and the whole word has to be checked. Versions 399 and 401 lie on both
  // sides of 400, which opens without a conversion, and give different errors.
  const struct {
    const char* extension;
    void (*patch)(Header&);
    KRN_Error error;
  } kCases[] = {
      {".kor", [](Header& h) { h.passwordDigest[0] = 1; }, KRN_Error::WrongPassword},
      {".dat", [](Header& h) { h.passwordDigest[1] = 1; }, KRN_Error::WrongPassword},
      {".blb", [](Header& h) { h.passwordDigest[0] = 1; }, KRN_Error::WrongPassword},
      {".kor", [](Header& h) { h.structureEncrypted = 1; }, KRN_Error::WrongStructureEncryptionKey},
      {".kor", [](Header& h) { h.storageMode = 0; }, KRN_Error::CantReadDomain},
      {".kor", [](Header& h) { h.storageMode = 260; }, KRN_Error::CantReadDomain},
      {".kor", [](Header& h) { h.formatVersion = 399; }, KRN_Error::CantReadDomain},
      {".kor", [](Header& h) { h.formatVersion = 401; }, KRN_Error::CantOpenNewVersion},
      {".ind", [](Header& h) { h.segmentSize = 0; }, KRN_Error::DataFileError},
  };
  // Also when it was not closed, and has a temporary file and open marks to keep.
  for (const bool crashed : {false, true}) {
    for (const auto& c : kCases) {
      TestDataBase db;
      CloseWithFourVolumes(db, crashed, [&](std::string_view extension, Header& h) {
        if (extension == c.extension) c.patch(h);
      });
      // Taken after the patches and before the open, so it holds the spoiled headers and, after a
      // crash, the open marks and the temporary file as well.
      const auto before = db.ReadFiles();

      EXPECT_ERROR(c.error, db.Open(db.GetLocation())) << &c - kCases << crashed;
      EXPECT_EQ(db.GetDescriptionVolume(), nullptr);
      EXPECT_EQ(db.ReadFiles(), before) << &c - kCases << crashed;
    }
  }
}

// The object layer refuses a wrong key or an unreadable schema after the system tables have
// opened, and before it accepts the volumes.
TEST(DataBase, ARefusalByTheSchemaLeavesItClosedAndUnchanged) {
  struct RefusingDataBase : TestDataBase {
    // The constructor of TestDataBase calls Create while this class is not yet constructed, so the
    // override is not in effect then. It first refuses in the Open that the test makes.
    void LoadSchema() override { throw xKRN_WrongEncryptionKey(); }
  };
  for (const bool crashed : {false, true}) {
    RefusingDataBase db;
    CloseWithFourVolumes(db, crashed);
    const auto before = db.ReadFiles();

    EXPECT_ERROR(KRN_Error::WrongEncryptionKey, db.Open(db.GetLocation())) << crashed;
    EXPECT_EQ(db.GetDescriptionVolume(), nullptr);
    EXPECT_EQ(db.ReadFiles(), before) << crashed;
  }
}

// A data or an index file that is missing is made only once the keys have passed, so that a
// refusal, or a kill while the keys are checked, leaves no new file.
TEST(DataBase, AMissingFileIsNotMadeBeforeTheKeysPass) {
  struct RefusingDataBase : TestDataBase {
    RefusingDataBase() : TestDataBase(KRN_ByteOrder::Native, KRN_StorageMode::DataIndex) {}
    void LoadSchema() override {
      madeBeforeKeys = std::filesystem::exists(GetLocation() + missing);
      throw xKRN_WrongEncryptionKey();
    }
    std::string missing;
    // Starts as true so that the test also fails if LoadSchema is never reached.
    bool madeBeforeKeys = true;
  };
  for (const char* extension : {".dat", ".ind"}) {
    RefusingDataBase db;
    db.Close();
    db.missing = extension;
    std::filesystem::remove(db.GetLocation() + extension);
    const auto before = db.ReadFiles();
    EXPECT_ERROR(KRN_Error::WrongEncryptionKey, db.Open(db.GetLocation())) << extension;
    EXPECT_FALSE(db.madeBeforeKeys) << extension;
    EXPECT_EQ(db.ReadFiles(), before) << extension;
  }
}

// A refusal that comes after the volumes were accepted, by a conversion, gives them back the marks
// that they had: the open mark, and the layout mark that a volume of an older version has from
// before it was found to be wide. A database that was closed is then as it was.
TEST(DataBase, ARefusalAfterTheVolumesAreAcceptedKeepsTheirMarks) {
  struct RefusingConversion : TestDataBase {
    // Version 390 in the headers selects this conversion, and its false makes Open fail with
    // CantReadDomain.
    bool ConvertFrom390(bool /*readOnly*/) override { return false; }
  };
  for (const bool crashed : {false, true}) {
    RefusingConversion db;
    CloseWithFourVolumes(db, crashed, [](std::string_view, Header& h) { h.formatVersion = 390; });
    const auto before = db.ReadFiles();
    EXPECT_ERROR(KRN_Error::CantReadDomain, db.Open(db.GetLocation())) << crashed;
    // After a crash just the marks are compared, below. The rest of the files is required to be
    // identical only for a database that had been closed.
    if (!crashed) {
      EXPECT_EQ(db.ReadFiles(), before);
    }
    for (const char* extension : {".kor", ".dat", ".blb", ".ind"}) {
      std::vector<uint8_t> file = test::ReadFileBytes(db.GetLocation() + extension);
      Header::Bytes bytes;
      std::copy_n(file.begin(), bytes.size(), bytes.begin());
      const Header header = Header::Decode(bytes);
      EXPECT_EQ(header.openMark, crashed ? 1U : 0U) << extension << crashed;
      EXPECT_EQ(header.layoutMark, Header::kCreatedLayout) << extension << crashed;
    }
  }
}

TEST(DataBase, ASecondOpenerIsRefusedAndChangesNothing) {
  TestDataBase db;
  // Brings the files up to date, so that a later difference can come only from the second opener,
  // which shares the caches of the first.
  db.Flush();
  const auto before = db.ReadFiles();
  StubDataBase second;
  EXPECT_ERROR(KRN_Error::SystemFileInUse, second.Open(db.GetLocation()));
  EXPECT_ERROR(KRN_Error::SystemFileInUse,
               second.Create(db.GetLocation(), 0, KRN_StorageMode::Data));
  second.Close();
  EXPECT_EQ(db.ReadFiles(), before);
}

TEST(DataBase, FlushedDataOutlivesTheProcessButTemporaryFilesDoNot) {
  const KRN_FileID scratch{1, KRN_FileKind::TemporaryData};
  TestDataBase db;
  db.Close();
  // Runs in the child process of EXPECT_EXIT. The database is closed in the parent, so the child
  // opens the files itself, and _exit skips the destructors: nothing after Flush reaches the disk,
  // and the volumes keep their open marks.
  const auto flushAndVanish = [&] {
    db.Open(db.GetLocation());
    KRN_FileStream file(*db.GetDataVolume(), kNoteID);
    file.Create();
    file.Open();
    file.WriteString("kept");
    WriteNote(*db.GetIndexVolume(true), scratch, "dropped");
    db.Flush();
    _exit(0);
  };
  EXPECT_EXIT(flushAndVanish(), testing::ExitedWithCode(0), "");

  db.Open(db.GetLocation());
  EXPECT_TRUE(db.GetDataVolume()->WasFoundOpen());
  EXPECT_EQ(ReadNote(*db.GetDataVolume(), kNoteID), "kept");
  EXPECT_EQ(ReadNote(*db.GetIndexVolume(false), scratch), "missing");
}

TEST(DataBase, AFullDiskKeepsItOpenAndOnlyWrittenVolumesAreSynced) {
  TestDataBase db;
  // Leaves nothing to write, so that the single change to the table below accounts for every sync
  // that is counted.
  db.Flush();
  KRN_DataBaseFile& table = db.OpenDataBaseFile({1, KRN_FileKind::Data});
  table.Create();
  table.Open();
  table.SetBit(50000, true);

  test::FileFaults faults;
  faults.FailFrom(platform::FileOperation::Write);
  // A Close that cannot write must keep the database open with its changes, so that they can be
  // written once there is room.
  EXPECT_ERROR(KRN_Error::SystemDiskFull, db.Close());
  ASSERT_TRUE(db.IsOpen());
  faults.Heal();
  db.Flush();
  db.FlushDataVolumes();
  // Flush syncs the one volume that was written, the data volume. FlushDataVolumes then finds
  // nothing new and must not add a second sync.
  EXPECT_EQ(faults.GetCount(platform::FileOperation::Sync), 1);

  db.Reopen();
  EXPECT_EQ(db.OpenDataBaseFile({1, KRN_FileKind::Data}).LastSet(), 50000);
}

TEST(DataBase, AReadOnlyPrimaryFileMakesItReadOnly) {
  for (const char* extension : {".kor", ".dat", ".blb"}) {
    TestDataBase db;
    db.GetBLOBVolume();
    db.Close();
    test::MakeReadOnly(db.GetLocation() + extension);
    const auto before = db.ReadFiles();

    db.Open(db.GetLocation());
    EXPECT_TRUE(db.IsReadOnly()) << extension;
    EXPECT_ERROR(KRN_Error::SystemAccessDenied, db.ChangePassword("", "x"));
    EXPECT_ERROR(KRN_Error::SystemAccessDenied, db.SetSchemaVersion(2));
    db.Close();
    EXPECT_EQ(db.ReadFiles(), before);
  }
}

TEST(DataBase, ATemporaryVolumeStandsInForAReadOnlyIndexFile) {
  TestDataBase db;
  db.Close();
  test::MakeReadOnly(db.GetLocation() + ".ind");
  db.Open(db.GetLocation());
  EXPECT_FALSE(db.IsReadOnly());
  // With false the caller gets the read-only base.ind, while true, used below, gives a temporary
  // volume that can be written.
  EXPECT_EQ(db.GetIndexVolume(false)->GetName(), "base.ind");
  db.SetSchemaVersion(2);

  KRN_DataBaseFile& table = db.OpenDataBaseFile({1, KRN_FileKind::TemporaryData});
  table.Create();
  EXPECT_EQ(&table.GetVolume(), db.GetIndexVolume(true));
  EXPECT_THAT(table.GetVolume().GetName(), testing::StartsWith("kol"));
  // Copied before Close, because the volume is gone after it and the test has to look for its
  // file.
  const std::string path = table.GetVolume().GetPath();
  db.Close();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DataBase, TablesShareOneDataFileObject) {
  TestDataBase db(KRN_ByteOrder::Foreign);
  const KRN_FileID id{1, KRN_FileKind::Data};
  KRN_DataBaseFile& file = db.OpenDataBaseFile(id);
  EXPECT_EQ(&db.OpenDataBaseFile(id), &file);
  EXPECT_EQ(&file.GetVolume(), db.GetDataVolume());
  EXPECT_EQ(&db.OpenDataBaseFile({1, KRN_FileKind::SystemData}).GetVolume(),
            db.GetDescriptionVolume());
  EXPECT_ERROR(KRN_Error::AssertionNull, db.OpenDataBaseFile({1, KRN_FileKind::Index}));

  // The file was opened twice under this ID, so one release leaves the shared object usable. The
  // release further down gives up the second use.
  db.ReleaseDataBaseFile(file);
  file.Create();
  file.Open();
  file.GetHeader() = {1, 2};
  file.WriteHeader();
  file.SetBit(2, true);
  // Two header numbers of four bytes come first, with the highest byte in front because the
  // database is foreign, and then the bitmap. Bits count from 1, so bit 2 is the value 0x02 in the
  // first byte.
  EXPECT_THAT(test::ReadWholeFile(file), ElementsAre(0, 0, 0, 1, 0, 0, 0, 2, 0x02));
  db.ReleaseDataBaseFile(file);

  KRN_DataBaseFile& again = db.OpenDataBaseFile(id);
  // A new object starts with an empty header, and the stored 2 appears only after ReadHeader.
  EXPECT_EQ(again.GetHeader().highestRecord, 0);
  again.ReadHeader();
  EXPECT_EQ(again.GetHeader().highestRecord, 2);
}

TEST(DataBase, SettingsReachTheSchema) {
  TestDataBase db;
  db.SetDateFormat(KRN_DateOrder::YearMonthDay);
  db.SetDateSeparator('-');
  db.SetTimeSeparator('.');
  std::string stored;
  for (const int32_t kind : {-100, -101, -102}) {
    stored += db.GetSchema().GetPropertyValue(db.GetDataBaseRecord(), KRN_SchemaKind{kind});
  }
  EXPECT_EQ(stored, "2-.");

  db.SetEncryption(MakeKey(""));
  EXPECT_FALSE(db.IsEncrypted());
  // The property alone decides the answer of IsEncrypted here; no key is set in between.
  db.GetSchema().SetIntProperty(db.GetDataBaseRecord(), KRN_SchemaKind::Encrypted, 1);
  EXPECT_TRUE(db.IsEncrypted());
}

TEST(DataBase, AnEncryptedStructureNeedsItsKey) {
  const test::DataBasePlace place;
  StubDataBase db;
  db.SetStructureEncryption(MakeKey("first"));
  db.Create(place.GetLocation(), 0, KRN_StorageMode::Data);
  for (const char* wrong : {"second", ""}) {
    EXPECT_ERROR(KRN_Error::WrongStructureEncryptionKey,
                 db.ChangeStructureEncryption(MakeKey(wrong), MakeKey("x")));
  }
  db.Close();
  // Closing has made the database forget its keys, so the key must be set again before each open
  // of an encrypted structure.
  EXPECT_ERROR(KRN_Error::WrongStructureEncryptionKey, db.Open(place.GetLocation()));

  db.SetStructureEncryption(MakeKey("first"));
  db.Open(place.GetLocation());
  db.ChangeStructureEncryption(MakeKey("first"), MakeKey(""));
  db.Close();
  db.Open(place.GetLocation());
  EXPECT_FALSE(db.IsStructureEncrypted());

  // The structure is not encrypted at this point, so the old key is not compared and any key will
  // do.
  db.ChangeStructureEncryption(MakeKey("ignored"), MakeKey("second"));
  EXPECT_TRUE(db.GetSchema().GetDecryption()->Equals(*test::Ciphers("second").decryption));
  // Record 1 is the record of the database itself, the first that StubSchema hands out.
  EXPECT_EQ(db.GetSchema().GetIntProperty(1, KRN_SchemaKind::StructureEncrypted), 1);
  db.Close();
  EXPECT_ERROR(KRN_Error::WrongStructureEncryptionKey, db.Open(place.GetLocation()));
}

TEST(DataBase, ThePasswordDigestNeverChanges) {
  // The digest is stored in the volume headers, so another result for the same password would lock
  // users out of existing databases.
  EXPECT_THAT(KRN_PasswordHash("open sesame"), ElementsAre(0x28B67C7C, 0x42058972));
  EXPECT_THAT(KRN_PasswordHash(""), ElementsAre(0, 0));
  EXPECT_NE(KRN_PasswordHash(" "), KRN_PasswordHash(""));

  TestDataBase db;
  EXPECT_FALSE(db.ChangePassword("wrong", "ab"));
  EXPECT_TRUE(db.ChangePassword("", "ab"));
  EXPECT_FALSE(db.CheckPassword("ba") || db.CheckPassword("AB") || db.CheckPassword(""));
  EXPECT_TRUE(db.ChangePassword("ab", ""));
  db.Reopen();
}

// Writes down which of the object layer's operations run.
class TracingDataBase : public StubDataBase {
 public:
  std::string trace;

 private:
  // Versions 1 and 18 return false without loading, and opening goes on to the next conversion:
  // version 1 leaves "1 18 289 stream". For 292 the false comes after loading and refuses the
  // database.
  bool Convert(uint32_t version) {
    trace += std::to_string(version) + " ";
    // The global version holds while LoadStructure runs and is put back on return, so it does not
    // leak into the next conversion.
    const KRN_ValueRestorer loading(KRN_LoadingFormatVersion, version);
    if (version > 18) LoadStructure();
    return version > 18 && version != 292;
  }

  void LoadSchema() override { trace += "tables"; }
  void ReadStructure(KRN_FileStream& stream) override { trace += stream.ReadString(); }
  bool ConvertFrom1(bool) override { return Convert(1); }
  bool ConvertFrom18(bool) override { return Convert(18); }
  bool ConvertFrom289(bool) override { return Convert(289); }
  bool ConvertFrom292(bool) override { return Convert(292); }
  bool ConvertFrom384(bool) override { return Convert(384); }
  bool ConvertFrom390(bool) override { return Convert(390); }
  bool ConvertFrom393(bool) override { return Convert(393); }
};

TEST(DataBase, TheFormatVersionChoosesTheConversionAfterThePassword) {
  // The trace that each version must leave. Version 391 has no conversion and is refused with
  // nothing run, while 393 loads the tables where the earlier ones read the stream.
  const std::map<uint16_t, std::string> kTraces = {
      {1, "1 18 289 stream"},      {18, "18 289 stream"}, {289, "289 stream"},
      {292, "292 stream refused"}, {384, "384 stream"},   {390, "390 stream"},
      {391, " refused"},           {393, "393 tables"},   {400, "tables"}};
  TestDataBase made(KRN_ByteOrder::Native, KRN_StorageMode::SingleFile);
  WriteNote(*made.GetDescriptionVolume(), kStructureStreamID, "stream");
  made.Close();

  for (const auto& entry : kTraces) {
    PatchHeader(made.GetLocation() + ".kor", [&](Header& header) {
      header.formatVersion = entry.first;
      header.layoutMark = Header::kConvertedLayout;
    });
    TracingDataBase db;
    // The trace is not cleared after this refusal, so a conversion that ran before the password
    // check would show up in the comparison below.
    EXPECT_ERROR(KRN_Error::WrongPassword, db.Open(made.GetLocation(), "wrong"));
    const KRN_Error error = test::ErrorOf([&] { db.Open(made.GetLocation()); });
    EXPECT_EQ(db.trace + (error == KRN_Error::CantReadDomain ? " refused" : ""), entry.second);
    EXPECT_EQ(db.IsOpen(), error == KRN_Error::None);
  }
}

}  // namespace
}  // namespace korrindel
