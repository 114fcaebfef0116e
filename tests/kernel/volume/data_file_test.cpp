/*
 * Checks a volume that keeps many embedded files in one disk file, through its API and through its
 * raw bytes. Most tests create a volume, add files, and then read the disk with RawVolume, which
 * parses the layout on its own. A segment number leads from a file's record to its chain in the
 * allocation table, and from there to its data. Crashes are imitated by putting back bytes copied
 * while the volume was open, and damage by changing single fields. Closing, flushing and the open
 * mark decide what reaches the disk, so their order matters.
 */
#include "kernel/volume/data_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/kernel/expect_error.h"
#include "tests/kernel/volume/raw_volume.h"
#include "tests/kernel/volume_fixture.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using Bytes = std::vector<uint8_t>;
using Operation = platform::FileOperation;
using test::RawVolume;

constexpr KRN_FileID kFirst{7, KRN_FileKind::Data, 2};
constexpr KRN_FileID kSecond{8, KRN_FileKind::Index, 1};
// The kind JoinSet makes this file temporary: it is dropped by the first open after an unclean
// close, while the two above stay.
constexpr KRN_FileID kScratch{9, KRN_FileKind::JoinSet, 1};

// Overwrites in place and does not grow the target, so the caller must have sized it for offset
// plus part.
void Place(Bytes& bytes, size_t offset, const Bytes& part) {
  std::copy(part.begin(), part.end(), &bytes[offset]);
}

class DataFileTest : public testing::Test {
 protected:
  void CreateAndOpen(uint8_t byteOrderMark = 0) {
    mVolume.Create(1024, 4, byteOrderMark);
    mVolume.Open();
  }

  // Also serves to overwrite and lengthen a file that exists. The closer closes the file even if
  // Write or Flush throws, which the tests of errors rely on.
  void AddFile(KRN_FileID id, const Bytes& bytes = {}) {
    KRN_EmbededFile file(mVolume, id);
    file.Create();
    const KRN_FileCloser closer(file);
    file.Write(bytes);
    file.Flush();
  }

  Bytes ReadFile(KRN_FileID id) {
    KRN_EmbededFile file(mVolume, id);
    const KRN_FileCloser closer(file);
    return test::ReadWholeFile(file);
  }

  Bytes OnDisk() const { return test::ReadFileBytes(mVolume.GetPath()); }
  // Expects a closed volume. Removing the old file first means that the bytes go into a new one,
  // whatever permissions the old one had.
  void Replace(const Bytes& bytes) const {
    std::filesystem::remove(mVolume.GetPath());
    test::WriteFileBytes(mVolume.GetPath(), bytes);
  }

  // A closed volume of format 393 with `count` files, in which file n holds the one byte n.
  void BuildOldVolume(uint8_t byteOrderMark, uint32_t count) {
    // The room is the header, one segment for the allocation table, one for the files table and
    // one for each file, all of 1024 bytes.
    RawVolume raw(Bytes(1024 * (3 + count)));
    raw.GetBytes()[1] = byteOrderMark;
    raw.Put(2, 32, 2);
    size_t at = 0;
    // Fills the header words from offset 4: format, segment size, segments of the allocation
    // table, number of records, and first segment of the files table.
    for (const uint32_t word : {393U, 1024U, 1U, count + 1, 2U}) raw.Put(at += 4, word);
    raw.Put(RawVolume::EntryOffset(1), 1);
    for (uint32_t n = 0; n <= count; ++n) {
      // Old records take 20 bytes with a 4-byte length; the current ones take 24 with an 8-byte
      // length. Record 0 describes the files table itself, so its length is that of all records.
      const size_t record = raw.SegmentOffset(2) + 20 * n;
      // All ones end a chain, so every file here has a chain of one segment.
      raw.Put(RawVolume::EntryOffset(n + 2), 0xFFFFFFFF);
      raw.Put(record, n + 2);
      raw.Put(record + 4, 1);
      raw.Put(record + 8, n == 0 ? 20 * (count + 1) : 1);
      raw.Put(record + 12, n);
      raw.Put(record + 16, n == 0 ? 1 : 3, 2);
      if (n != 0) raw.Put(raw.SegmentOffset(n + 2), n, 1);
    }
    Replace(raw.GetBytes());
  }

  void ExpectOldFiles(uint8_t count) {
    EXPECT_EQ(mVolume.ListFiles().size(), count);
    for (uint8_t n = 1; n <= count; ++n) EXPECT_EQ(ReadFile({n, KRN_FileKind::Data}), Bytes{n});
  }

  test::TempFolder mFolder;
  test::ScopedCaches mCaches;
  KRN_DataFile mVolume{mFolder.PathOf("volume.kor")};
  std::mt19937 mRandom{1};
};

TEST_F(DataFileTest, ANativeVolumeHasTheGoldenBytes) {
  // The header and each of the two tables take 1024 bytes. In this test the low byte of each
  // number comes first.
  Bytes golden(3072);
  Place(golden, 0, {0, 2, 32, 0, 0x90, 1, 1, 0, 0, 4, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4});
  Place(golden, 1024, {1, 0, 0, 0, 255, 255, 255, 255});
  Place(golden, 2048, {2, 0, 0, 0, 1, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
  mVolume.Create(1024, 4, 0);
  EXPECT_FALSE(mVolume.IsOpen());
  EXPECT_EQ(OnDisk(), golden);

  // The empty file still takes a whole segment, number 3, so the volume grows by 1024 bytes. The
  // files table goes from 24 to 48 bytes for its second record, and the mark at offset 36 says
  // that the volume is open.
  golden.resize(4096);
  golden[16] = 2;
  golden[36] = 1;
  golden[2048 + 8] = 48;
  Place(golden, 1032, {255, 255, 255, 255});
  Place(golden, 2072, {3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 251, 255, 1, 0});
  mVolume.Open();
  AddFile(kScratch);
  // Adding a temporary file does not by itself store the tables, so the flush is needed before the
  // disk is compared.
  mVolume.Flush();
  EXPECT_EQ(OnDisk(), golden);
}

TEST_F(DataFileTest, AForeignVolumeHasTheGoldenBytes) {
  // Holds the same fields as the native volume with the bytes of each number reversed. The 8-byte
  // length of 24 therefore ends at offset 15 of its record instead of starting at offset 8.
  Bytes golden(3072);
  Place(golden, 0, {0, 1, 0, 32, 0, 1, 1, 0x90, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2});
  golden[27] = 4;
  Place(golden, 1024, {0, 0, 0, 1, 255, 255, 255, 255});
  Place(golden, 2048, {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 1, 0, 0});
  mVolume.Create(1024, 4, 1);
  EXPECT_EQ(OnDisk(), golden);

  golden.resize(4096);
  golden[19] = 2;
  golden[39] = 1;
  golden[2048 + 15] = 48;
  Place(golden, 1032, {255, 255, 255, 255});
  Place(golden, 2072, {0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 255, 251, 0, 1});
  mVolume.Open();
  AddFile(kScratch);
  mVolume.Flush();
  EXPECT_EQ(OnDisk(), golden);
}

TEST_F(DataFileTest, TheSegmentSizeIsNormalized) {
  // Sizes are kept between 1024 and 65536, and one between them is rounded down: 5000 becomes
  // 4096.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 1024}, {1023, 1024}, {5000, 4096}, {65537, 65536}, {200000, 65536}};
  for (const auto& [asked, size] : cases) {
    mVolume.Create(asked, 1, 0);
    EXPECT_EQ(RawVolume(OnDisk()).GetSegmentSize(), size);
    // The header keeps its 1024 bytes whatever the segment size, and two segments follow it for
    // the tables.
    EXPECT_EQ(OnDisk().size(), 1024 + 2 * size);
  }
}

TEST_F(DataFileTest, OnlyTheLastCloseClearsTheOpenMarkAndItStoresEverything) {
  CreateAndOpen();
  // Opens are counted, so the first Close below must leave the open mark at offset 36 in place.
  mVolume.Open();
  KRN_EmbededFile file(mVolume, kFirst);
  file.Create();
  file.WriteTo(0, Bytes{1, 2});
  mVolume.GetHeader().schemaVersion = 5;
  mVolume.WriteHeader();
  mVolume.Close();
  EXPECT_EQ(RawVolume(OnDisk()).Get(36), 1U);

  mVolume.Close();
  const RawVolume raw(OnDisk());
  EXPECT_EQ(raw.Get(36), 0U);
  // The schema version is the upper half of this word, and the lower half is the format, 0x190 or
  // 400.
  EXPECT_EQ(raw.Get(4), 0x50190U);
  // The file was not flushed, so the last Close has written its bytes.
  EXPECT_EQ(raw.Parse().at(0).bytes, (Bytes{1, 2}));
}

TEST_F(DataFileTest, TemporaryFilesGoAfterAnUncleanCloseOnly) {
  CreateAndOpen();
  AddFile(kScratch, Bytes(5000, 1));
  AddFile(kFirst, {2});
  AddFile(kScratch.WithKind(KRN_FileKind::Copy));
  mVolume.Flush();
  // Copied while the volume is open, so the open mark is set, as after a crash.
  const Bytes crashed = OnDisk();
  mVolume.Close();
  mVolume.Open();
  // A clean close keeps temporary files, so all three are still listed.
  EXPECT_EQ(mVolume.ListFiles().size(), 3U);
  mVolume.Close();

  Replace(crashed);
  mVolume.Open();
  EXPECT_TRUE(mVolume.WasFoundOpen());
  EXPECT_EQ(mVolume.ListFiles(), std::vector{kFirst});
  EXPECT_EQ(RawVolume(OnDisk()).Parse().at(0).bytes, Bytes{2});
}

TEST_F(DataFileTest, AReadOnlyVolumeIsNeverWritten) {
  CreateAndOpen();
  AddFile(kScratch, {1});
  mVolume.Flush();
  const Bytes crashed = OnDisk();
  mVolume.Close();
  Replace(crashed);
  test::MakeReadOnly(mVolume.GetPath());

  mVolume.Open();
  // On a read-only volume, deleting a temporary file raises no error and changes nothing: the file
  // can still be read.
  KRN_EmbededFile(mVolume, kScratch).Delete();
  EXPECT_EQ(ReadFile(kScratch), Bytes{1});
  EXPECT_ERROR(KRN_Error::SystemAccessDenied, AddFile(kFirst));
  EXPECT_ERROR(KRN_Error::SystemAccessDenied, AddFile(kScratch, {2}));
  mVolume.Close();
  EXPECT_EQ(OnDisk(), crashed);
}

TEST_F(DataFileTest, FreedRecordsAndSegmentsAreReusedAndAFreeTailIsCut) {
  CreateAndOpen();
  AddFile(kFirst, Bytes(2048, 1));
  AddFile(kSecond, Bytes(1025, 2));
  // The first file had segments 3 and 4 and the second has 5 and 6. The scratch file takes the
  // freed record and segment 3, so it is listed first, and the count stays at 6 because the second
  // file still holds the end.
  KRN_EmbededFile(mVolume, kFirst).Delete();
  AddFile(kScratch, {3});
  EXPECT_EQ(mVolume.ListFiles(), (std::vector{kScratch, kSecond}));
  RawVolume raw(OnDisk());
  EXPECT_EQ(raw.GetSegmentCount(), 6U);
  EXPECT_EQ(raw.Get(raw.SegmentOffset(3), 1), 3U);

  KRN_EmbededFile(mVolume, kSecond).Delete();
  raw = RawVolume(OnDisk());
  // Segments 4 to 6 are now free at the end and are cut off. The table keeps two records of 24
  // bytes, its own and the scratch file's.
  EXPECT_EQ(raw.GetSegmentCount(), 3U);
  EXPECT_EQ(raw.Get(raw.SegmentOffset(2) + 8, 8), 48U);
}

// The table grows while it still describes one free segment, into which the files table moves.
TEST_F(DataFileTest, AddingAFileToAFullTableMovesTheFilesTable) {
  CreateAndOpen();
  // One table segment has 1024 / 4 = 256 entries. To grow, the table needs segment 2 beside its
  // first, so the files table moves from there to 256. The end count is 2 for the table, 1 for the
  // files table, 254 for this file and 1 for the next: 258.
  const Bytes content = test::RandomBytes(mRandom, 254 * 1024);
  AddFile(kFirst, content);
  AddFile(kSecond, {1});
  const RawVolume raw(OnDisk());
  EXPECT_EQ(raw.GetTableSegmentCount(), 2U);
  EXPECT_EQ(raw.Get(20), 256U);
  EXPECT_EQ(raw.GetSegmentCount(), 258U);
  EXPECT_EQ(raw.Parse().at(0).bytes, content);
}

TEST_F(DataFileTest, AddingFilesSurvivesTableGrowthAtEveryPoint) {
  // The 42nd file lengthens the files table. Let the volume fill up before, at and after that.
  for (uint32_t segments = 210; segments <= 216; ++segments) {
    CreateAndOpen();
    AddFile(kFirst, Bytes(segments * 1024, 1));
    // The files table has a record for itself, so the 42nd file makes 43 records. At 24 bytes each
    // that is 1032, more than its one segment of 1024.
    for (uint8_t n = 1; n <= 45; ++n) AddFile({n, KRN_FileKind::BLOB}, {n});
    mVolume.Close();
    const std::vector<RawVolume::File> files = RawVolume(OnDisk()).Parse();
    for (uint8_t n = 1; n <= 45; ++n) EXPECT_EQ(files.at(n).bytes, Bytes{n});
  }
}

// Keeps what a volume holds just before each of its writes and resizes, as a crash there leaves it.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final; the base one is protected
class CrashPoints final : public platform::FileHook {
 public:
  explicit CrashPoints(std::string path) : mPath(std::move(path)), mPrevious(SetFileHook(this)) {}
  // The hook is registered by its own address, and a copy would put the previous hook back a
  // second time when destroyed.
  CrashPoints(const CrashPoints&) = delete;
  CrashPoints& operator=(const CrashPoints&) = delete;
  ~CrashPoints() { SetFileHook(mPrevious); }

  const std::vector<Bytes>& GetStates() const { return mStates; }

  // The first state is the disk before any change, and each later one adds one write or resize.
  // What the last of them leaves is not kept, and reads and other operations are skipped.
  void BeforeOperation(Operation operation, platform::FileReach) override {
    if (operation == Operation::Write || operation == Operation::Resize) {
      mStates.push_back(test::ReadFileBytes(mPath));
    }
  }

 private:
  std::string mPath;
  platform::FileHook* mPrevious;
  std::vector<Bytes> mStates;
};

// A file grows across the edge of the allocation table, which moves the files table, and then
// shrinks, and another file goes. Whatever a crash between two writes leaves opens, and each file
// reads as it was before or after the change.
TEST_F(DataFileTest, ACrashBetweenAnyTwoWritesLeavesEveryFileWhole) {
  // These take 250 segments and the second file 3, which with the two tables makes 255. Growing to
  // 300 segments therefore has to pass the 256 that one table segment describes.
  const Bytes first(250 * 1024, 1);
  const Bytes second(3000, 2);
  // The grown file starts with the old content, so whatever length a crash leaves, the bytes can
  // be compared with the start of this one text.
  const Bytes grown = [&] {
    Bytes bytes = first;
    bytes.resize(300 * 1024, 3);
    return bytes;
  }();
  CreateAndOpen();
  AddFile(kFirst, first);
  AddFile(kSecond, second);
  mVolume.Close();
  const Bytes before = OnDisk();

  std::vector<Bytes> states;
  {
    mVolume.Open();
    // Set after the open, so the states cover the changes and the close alone.
    const CrashPoints points(mVolume.GetPath());
    AddFile(kFirst, grown);
    KRN_EmbededFile(mVolume, kSecond).Delete();
    {
      KRN_EmbededFile file(mVolume, kFirst);
      const KRN_FileCloser closer(file);
      file.SetLength(first.size());
      file.Flush();
    }
    mVolume.Close();
    states = points.GetStates();
  }
  ASSERT_GT(states.size(), 20U);
  for (size_t n = 0; n < states.size(); ++n) {
    SCOPED_TRACE("crash before write " + std::to_string(n + 1));
    Replace(states[n]);
    ASSERT_NO_THROW(mVolume.Open());
    // The cache writes the grown file back in pieces, and the length follows each.
    const Bytes read = ReadFile(kFirst);
    EXPECT_TRUE(read.size() >= first.size() && read.size() <= grown.size() &&
                std::equal(read.begin(), read.end(), grown.begin()))
        << read.size();
    const std::vector<KRN_FileID> files = mVolume.ListFiles();
    // The file may be gone already or still be listed. If listed, it must be whole or empty, since
    // a part of it would mean that its chain and its length were stored out of step.
    if (std::ranges::find(files, kSecond) != files.end()) {
      const Bytes read = ReadFile(kSecond);
      EXPECT_TRUE(read.empty() || read == second) << read.size();
    }
    mVolume.Close();
    // No segment is lost: each is free or in exactly one chain, as long as its file needs.
    EXPECT_NO_THROW(RawVolume(OnDisk()).Parse());
  }
  Replace(before);
}

// A temporary file that comes and goes between two stores of the tables, as a query's result table
// does, writes its own bytes only, into segments that the stored tables keep free; its record and
// its chain wait for a store that something else asks for. A crash at any point finds what the last
// store left, a flush stores what storing each change at once would have, and the free tail that
// the file leaves is reused, and cut at the flush.
TEST_F(DataFileTest, ATemporaryFileWaitsForTheNextStoreOfTheTables) {
  const Bytes first(3000, 1);
  const Bytes second(1500, 4);
  CreateAndOpen();
  AddFile(kFirst, first);
  mVolume.Flush();
  const Bytes stored = OnDisk();
  const RawVolume raw(stored);
  const size_t tables = raw.SegmentOffset(3);  // the header, the allocation and the files table

  // Writes 2500 bytes in three segments, then cuts the file to 100 and so to one. This gives the
  // volume segments to free while the file lives, and the rest when it is dropped.
  const auto useScratch = [&](bool drop) {
    KRN_EmbededFile scratch(mVolume, kScratch);
    scratch.Create();
    {
      const KRN_FileCloser closer(scratch);
      scratch.Write(Bytes(2500, 2));
      scratch.Flush();
      scratch.SetLength(100);
      scratch.Flush();
    }
    if (drop) scratch.Delete();
  };
  std::vector<Bytes> quiet;
  std::vector<Bytes> states;
  {
    const CrashPoints points(mVolume.GetPath());
    useScratch(true);
    // The second round must fit into the room that the first one left, which the size check on the
    // last quiet state proves.
    useScratch(true);
    quiet = points.GetStates();
    mVolume.Flush();
    // Nothing of the scratch file remains after the flush: its record, its chain and the three
    // segments at the end are gone, byte for byte.
    EXPECT_EQ(OnDisk(), stored);
    // A store that the first file asks for takes the scratch file along, which is then a file
    // like any other.
    useScratch(false);
    AddFile(kSecond, second);
    KRN_EmbededFile(mVolume, kScratch).Delete();
    mVolume.Close();
    states = points.GetStates();
  }
  ASSERT_GT(quiet.size(), 2U);
  // The bound on the number of writes shows that the two rounds did not store the tables with each
  // change.
  EXPECT_LT(quiet.size(), 10U);
  for (const Bytes& state : quiet) {
    EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + tables, state.begin()));
  }
  // A file of 2500 bytes needs three segments. Two rounds that did not share them would have grown
  // the volume by six.
  EXPECT_EQ(quiet.back().size(), stored.size() + 3 * 1024);

  for (size_t n = 0; n < states.size(); ++n) {
    SCOPED_TRACE("crash before write " + std::to_string(n + 1));
    Replace(states[n]);
    ASSERT_NO_THROW(mVolume.Open());
    EXPECT_EQ(ReadFile(kFirst), first);
    const std::vector<KRN_FileID> files = mVolume.ListFiles();
    // The states come from an open volume, so the open drops the temporary file even where a store
    // had taken it along.
    EXPECT_EQ(std::ranges::find(files, kScratch), files.end());
    if (std::ranges::find(files, kSecond) != files.end()) {
      const Bytes read = ReadFile(kSecond);
      EXPECT_TRUE(read.empty() || read == second) << read.size();
    }
    mVolume.Close();
    EXPECT_NO_THROW(RawVolume(OnDisk()).Parse());
  }
}

TEST_F(DataFileTest, AFullDiskIsReportedUntilThereIsRoomAgain) {
  CreateAndOpen();
  KRN_EmbededFile file(mVolume, kFirst);
  file.Create();
  const Bytes content = test::RandomBytes(mRandom, 20000);
  file.WriteTo(0, content);

  test::FileFaults faults;
  // All writes fail from here on. The file, the cache and the volume must each report it, and none
  // may drop the unwritten bytes.
  faults.FailFrom(Operation::Write);
  EXPECT_ERROR(KRN_Error::SystemDiskFull, file.Flush());
  EXPECT_ERROR(KRN_Error::SystemDiskFull, KRN_MainCache->FlushAll());
  EXPECT_ERROR(KRN_Error::SystemDiskFull, mVolume.Close());
  faults.Heal();
  // The failed Close has to leave the volume open with its data still in the cache, or this second
  // one would have nothing to store.
  mVolume.Close();
  EXPECT_EQ(RawVolume(OnDisk()).Parse().at(0).bytes, content);
}

TEST_F(DataFileTest, AnOldFilesTableIsWidenedOnce) {
  // 50 records outgrow their segment.
  for (const auto& [mark, count] : {std::pair<uint8_t, uint8_t>{2, 2}, {1, 49}}) {
    BuildOldVolume(mark, count);
    // The second pass opens a volume that is already widened and must read it as such, not widen
    // it again.
    for (int i = 0; i < 2; ++i) {
      const KRN_FileCloser closer(mVolume);
      ExpectOldFiles(count);
    }
    const RawVolume raw(OnDisk());
    EXPECT_EQ(raw.Get(2, 2), 64U);
    // The format number stays at 393; the change shows in the field at offset 2, which went from
    // 32 to 64.
    EXPECT_EQ(raw.Get(4), 393U);
    EXPECT_EQ(raw.Parse().size(), count);
  }
}

TEST_F(DataFileTest, AnOldVolumeThatCannotBeWidenedKeepsItsFiles) {
  BuildOldVolume(2, 49);
  test::FileFaults faults;
  // The wider table needs one more segment, so the open has to resize the disk file and fails
  // here.
  faults.FailOnce(Operation::Resize);
  EXPECT_ERROR(KRN_Error::SystemDiskFull, mVolume.Open());

  test::MakeReadOnly(mVolume.GetPath());
  const Bytes before = OnDisk();
  // A read-only volume cannot be widened, so the old records are read as they are, which also
  // shows that the failed attempt left them intact.
  mVolume.Open();
  ExpectOldFiles(49);
  mVolume.Close();
  EXPECT_EQ(OnDisk(), before);
}

TEST_F(DataFileTest, ATemporaryVolumeIsItsOwnersAlone) {
  const auto volume = KRN_DataFile::CreateTemporary(nullptr, 32768, 3);
  volume->Open();
  volume->Close();
  EXPECT_TRUE(volume->GetName().starts_with("kol"));
  using std::filesystem::perms;
  // Both bits must be there and no others, so that no other account can open it. The path still
  // exists after the close, so it is up to the owner to delete it.
  EXPECT_EQ(std::filesystem::status(volume->GetPath()).permissions(),
            perms::owner_read | perms::owner_write);
  volume->Delete();
  EXPECT_FALSE(volume->Exists());
}

// Segment 2 is the files table, 3 and 4 the second file, 5 to 7 the first.
class DamagedVolumeTest : public DataFileTest {
 protected:
  // Describes one change to a sound volume: value is written over width bytes at offset. The error
  // is what the call under test must then raise.
  struct Damage {
    const char* name = nullptr;
    size_t offset = 0;
    uint64_t value = 0;
    KRN_Error error{};
    size_t width = 4;
    // What the diagnosis says of the first file, after "(!) File ".
    const char* finding = "";
  };

  static constexpr size_t kOwnRecord = 2048;
  // The first file was added last, so its record comes third, after those of the files table and
  // the second file, at 2 * 24 bytes.
  static constexpr size_t kFirstRecord = kOwnRecord + 48;

  Bytes MakeSound(KRN_ByteOrder order) {
    CreateAndOpen(test::ByteOrderMark(order));
    // The order of the two calls fixes the segment numbers that the cases use. The volume ends
    // with segment 7, so 8 is the first number past the end.
    AddFile(kSecond, Bytes(2000, 2));
    AddFile(kFirst, Bytes(3000, 1));
    mVolume.Close();
    return OnDisk();
  }

  void ForEach(std::initializer_list<Damage> damages,
               const std::function<void(const Damage&)>& check) {
    for (const KRN_ByteOrder order : test::kBothByteOrders) {
      const Bytes sound = MakeSound(order);
      for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Each case starts from the sound bytes, so damage does not add up.
        RawVolume raw(sound);
        raw.Put(damage.offset, damage.value, damage.width);
        Replace(raw.GetBytes());
        check(damage);
        // The check itself must leave the volume closed, by a refused open or through a closer.
        // The disk must then hold exactly the damaged bytes.
        EXPECT_FALSE(mVolume.IsOpen());
        EXPECT_EQ(OnDisk(), raw.GetBytes());
      }
    }
  }
};

TEST_F(DamagedVolumeTest, ADamagedHeaderOrFilesTableIsRefusedUnchanged) {
  constexpr KRN_Error kBad = KRN_Error::DataFileError;
  // Some values pass a simple check and need another: 60 bytes fill the segment's room but make
  // two and a half records, and 24 << 50 is a whole number of records but far more than the chain
  // holds.
  ForEach({{"newer format", 4, 401, KRN_Error::CantOpenNewVersion},
           {"no segment size", 8, 0, kBad},
           {"odd segment size", 8, 1500, kBad},
           {"huge segment size", 8, 131072, kBad},
           {"no allocation table", 12, 0, kBad},
           {"allocation table past the end", 12, 8, kBad},
           {"huge allocation table", 12, 0xFFFFFFFF, kBad},
           {"no records", 16, 0, kBad},
           {"too many records", 16, 1000, kBad},
           {"no files table", 20, 0, kBad},
           {"files table in the allocation table", 20, 1, kBad},
           {"files table in a file", 20, 4, kBad},
           {"files table past the end", 20, 8, kBad},
           {"circular files table", RawVolume::EntryOffset(2), 2, kBad},
           {"empty files table", kOwnRecord + 8, 0, kBad, 8},
           {"half a record", kOwnRecord + 8, 60, kBad, 8},
           {"huge files table", kOwnRecord + 8, uint64_t{24} << 50, kBad, 8}},
          [&](const Damage& damage) { EXPECT_ERROR(damage.error, mVolume.Open()); });
}

// The diagnosis names the fault, and finds the other file sound.
TEST_F(DamagedVolumeTest, ADamagedChainFailsItsOwnFileOnly) {
  constexpr KRN_Error kBad = KRN_Error::DataFileError;
  constexpr KRN_Error kShort = KRN_Error::AssertionFail;
  // Segment 6 is the middle of the first file's chain 5, 6, 7, so its entry can end the chain,
  // bend it back or lead it elsewhere.
  const size_t link = RawVolume::EntryOffset(6);
  // A chain with a wrong link gives DataFileError, one that is sound but too short for its length
  // gives AssertionFail. A length of 3073 is one byte more than 3 * 1024 and needs 4 segments. For
  // the largest length the count is 2^54, which must be reached without overflow when rounding up.
  ForEach({{"free segment in the chain", link, 0, kBad, 4, "has segment 6 marked free."},
           {"link into the allocation table", link, 1, kBad, 4,
            "has segment 6 linked to 1, which is no data segment."},
           {"link into the files table", link, 2, kBad, 4,
            "shares segment 2 with another file (number 0, kind 1, ordinal 0)."},
           {"link to itself", link, 6, kBad, 4, "has its segments in a circle at segment 6."},
           {"circle", link, 5, kBad, 4, "has its segments in a circle at segment 5."},
           {"link past the end", link, 8, kBad, 4,
            "has segment 6 linked to 8, which is no data segment."},
           {"link past the allocation table", link, 0xFFFFFFFE, kBad, 4,
            "has segment 6 linked to 4294967294, which is no data segment."},
           {"no first segment", kFirstRecord, 0, kBad, 4,
            "starts at segment 0, which is no data segment."},
           {"chain ends early", link, 0xFFFFFFFF, kShort, 4,
            "needs 3 segments for its length of 3000 bytes, but its chain has 2."},
           {"one byte too long", kFirstRecord + 8, 3073, kShort, 8,
            "needs 4 segments for its length of 3073 bytes, but its chain has 3."},
           {"huge length", kFirstRecord + 8, UINT64_MAX, kShort, 8,
            "needs 18014398509481984 segments for its length of 18446744073709551615 bytes, but "
            "its chain has 3."}},
          [&](const Damage& damage) {
            const KRN_FileCloser closer(mVolume);
            EXPECT_ERROR(damage.error, ReadFile(kFirst));
            EXPECT_ERROR(damage.error, AddFile(kFirst, {9}));
            // Deleting is refused too, since following a bad link would free segments that may
            // belong to another file.
            EXPECT_ERROR(damage.error, KRN_EmbededFile(mVolume, kFirst).Delete());
            EXPECT_EQ(ReadFile(kSecond), Bytes(2000, 2));
            std::string findings;
            EXPECT_FALSE(mVolume.DiagnoseChain(kFirst, "File", findings));
            EXPECT_TRUE(mVolume.DiagnoseChain(kSecond, "File", findings));
            EXPECT_EQ(findings, std::string("(!) File ") + damage.finding + "\n");
          });
}

TEST_F(DamagedVolumeTest, FilesThatShareASegmentAreBothRefused) {
  // The second file's chain becomes 3, 7, which is still the two segments that 2000 bytes need.
  // The length is therefore right, and just the shared segment gives the damage away.
  ForEach({{"crossed chains", RawVolume::EntryOffset(3), 7, KRN_Error::DataFileError}},
          [&](const Damage& damage) {
            const KRN_FileCloser closer(mVolume);
            EXPECT_ERROR(damage.error, ReadFile(kFirst));
            EXPECT_ERROR(damage.error, ReadFile(kSecond));
            EXPECT_ERROR(damage.error, mVolume.Compact());
            std::string findings;
            EXPECT_FALSE(mVolume.DiagnoseChain(kFirst, "First", findings));
            EXPECT_FALSE(mVolume.DiagnoseChain(kSecond, "Second", findings));
            EXPECT_EQ(
                findings,
                "(!) First shares segment 7 with another file (number 8, kind 5, ordinal 1).\n"
                "(!) Second shares segment 7 with another file (number 7, kind 3, ordinal 2).\n");
          });
}

// A crash can store the allocation table that lengthened a chain without the file's new length. The
// open of a volume that was not closed frees the segments past the length; after a clean close they
// stay, for the diagnosis to report.
TEST_F(DamagedVolumeTest, SegmentsPastTheLengthAreFreedAfterACrash) {
  for (const uint32_t openMark : {0U, 1U}) {
    SCOPED_TRACE(openMark);
    RawVolume raw(MakeSound(KRN_ByteOrder::Native));
    const size_t soundSize = raw.GetBytes().size();
    raw.GetBytes().resize(soundSize + 1024);
    // The chain becomes 5, 6, 7, 8 for a file whose 3000 bytes need three segments.
    raw.Put(RawVolume::EntryOffset(7), 8);
    raw.Put(RawVolume::EntryOffset(8), 0xFFFFFFFF);
    raw.Put(36, openMark);
    Replace(raw.GetBytes());
    {
      const KRN_FileCloser closer(mVolume);
      std::string findings;
      EXPECT_EQ(mVolume.DiagnoseChain(kFirst, "File", findings), openMark == 1);
      EXPECT_EQ(findings, openMark == 1 ? ""
                                        : "(!) File needs 3 segments for its length of 3000 bytes, "
                                          "but its chain has 4.\n");
      EXPECT_EQ(ReadFile(kFirst), Bytes(3000, 1));
    }
    // The freed segment was the last one, so the volume is also cut back to its sound size.
    EXPECT_EQ(OnDisk().size(), openMark == 1 ? soundSize : soundSize + 1024);
  }
}

// A crash can store the allocation table that took segments without the links to them, or the cut
// of a chain without the freeing of its segments. The open of a volume that was not closed frees
// them, unless a chain is damaged or shorter than its file, whose rest they may be; after a clean
// close they stay, and the diagnosis counts them.
TEST_F(DamagedVolumeTest, SegmentsThatNoChainHoldsAreFreedAfterACrash) {
  // The field unheld is the number of segments that are marked as taken but lie in no chain. In
  // the last two cases it is segment 7, which the change to entry 6 cut off.
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> entries;  // segment, entry
    bool freed;                                          // after a crash
    uint32_t unheld;
  };
  const Case cases[] = {
      {"one taken", {{8, 0xFFFFFFFF}}, true, 1},
      {"two taken, one naming the other", {{8, 0xFFFFFFFF}, {9, 8}}, true, 2},
      {"taken for the allocation table", {{8, 8}}, true, 1},
      {"behind a chain that ends early", {{6, 0xFFFFFFFF}}, false, 1},
      {"behind a damaged chain", {{6, 8}}, false, 1},
  };
  for (const Case& c : cases) {
    for (const uint32_t openMark : {0U, 1U}) {
      SCOPED_TRACE(std::string(c.name) + (openMark == 1 ? ", after a crash" : ""));
      RawVolume raw(MakeSound(KRN_ByteOrder::Native));
      const size_t soundSize = raw.GetBytes().size();
      // Adds segments 8 and 9. Their entries are 0, which means free, unless the case sets them.
      raw.GetBytes().resize(soundSize + 2 * 1024);
      for (const auto& [segment, entry] : c.entries)
        raw.Put(RawVolume::EntryOffset(segment), entry);
      raw.Put(36, openMark);
      Replace(raw.GetBytes());
      // Both are needed: the open mark starts the repair, and sound chains of full length allow
      // it.
      const bool frees = openMark == 1 && c.freed;
      {
        const KRN_FileCloser closer(mVolume);
        std::string findings;
        EXPECT_EQ(mVolume.DiagnoseUnheldSegments(findings), frees);
        EXPECT_EQ(findings, frees ? ""
                                  : "(!) Minor problem: exists " + std::to_string(c.unheld) +
                                        " segments that no file holds.\n");
        EXPECT_EQ(ReadFile(kSecond), Bytes(2000, 2));
      }
      if (frees) {
        EXPECT_EQ(OnDisk().size(), soundSize);
        EXPECT_NO_THROW(RawVolume(OnDisk()).Parse());
      } else {
        const RawVolume after(OnDisk());
        // Entries that are not freed must come back exactly as they were set, so that the lost
        // rest of a file can still be found.
        for (const auto& [segment, entry] : c.entries) {
          EXPECT_EQ(after.Get(RawVolume::EntryOffset(segment)), entry) << segment;
        }
      }
    }
  }
}

TEST_F(DamagedVolumeTest, ATruncatedVolumeGivesAnErrorAndIsNotPaddedBack) {
  Bytes bytes = MakeSound(KRN_ByteOrder::Native);
  // The last segment is now one byte short. Opening still works, but adding a file must fail
  // instead of filling the gap.
  bytes.pop_back();
  Replace(bytes);
  mVolume.Open();
  EXPECT_ERROR(KRN_Error::DataFileError, AddFile(kScratch));
  mVolume.Close();

  // The sound volume has 8192 bytes. Even 8191 is refused for the first file, although its own
  // last byte lies before offset 8120. Below 44 bytes the header cannot be read whole, which gives
  // the other error.
  for (const size_t size : {8191, 5120, 3071, 2048, 1024, 44, 43, 0}) {
    bytes.resize(size);
    Replace(bytes);
    EXPECT_ERROR(size < 44 ? KRN_Error::EndOfFile : KRN_Error::DataFileError, {
      const KRN_FileCloser closer(mVolume);
      ReadFile(kFirst);
    }) << size;
    EXPECT_EQ(OnDisk(), bytes);
  }
}

// Random damage to the header and both tables: a refused volume stays closed and unchanged, and an
// accepted one fails only with its errors.
TEST(DamagedVolume, RandomDamageIsRefusedUnchangedOrContained) {
  for (KRN_ByteOrder order : test::kBothByteOrders) {
    test::TempFolder folder;
    test::ScopedCaches caches;
    const std::string path = folder.PathOf("v.kor");
    Bytes sound;
    {
      KRN_DataFile volume(path);
      volume.Create(1024, 1, test::ByteOrderMark(order));
      volume.Open();
      std::mt19937 r(1);
      for (uint32_t n = 1; n <= 12; ++n) {
        KRN_EmbededFile f(volume, {n, KRN_FileKind::Data, 1});
        f.Create();
        f.Open();
        f.Write(test::RandomBytes(r, r() % 5000));
        f.Flush();
        f.Close();
      }
      // Leaves a free record and free segments among those in use, so that damage can strike these
      // too.
      KRN_EmbededFile(volume, {3, KRN_FileKind::Data, 1}).Delete();
      volume.Close();
      sound = test::ReadFileBytes(path);
    }
    std::mt19937 r(2);
    int opened = 0;
    for (int round = 0; round < 1500; ++round) {
      Bytes bytes = sound;
      for (uint32_t flips = 1 + r() % 4; flips != 0; --flips) {
        // The header, the allocation table and the files table.
        constexpr std::pair<size_t, size_t> kAreas[] = {{0, 48}, {1024, 1024}, {2048, 400}};
        const auto [from, size] = kAreas[r() % std::size(kAreas)];
        // All ones are written more often than chance would, as they end chains and make numbers
        // huge.
        bytes[from + r() % size] = r() % 3 == 0 ? 0xFF : static_cast<uint8_t>(r());
      }
      if (r() % 10 == 0) bytes.resize(r() % bytes.size());
      std::filesystem::remove(path);
      test::WriteFileBytes(path, bytes);
      KRN_DataFile volume(path);
      try {
        volume.Open();
      } catch (const xKRN_Exception&) {
        ASSERT_FALSE(volume.IsOpen());
        // A refusal must come before any write, so the disk is compared with the bytes put there.
        ASSERT_TRUE(test::ReadFileBytes(path) == bytes) << round;
        continue;
      }
      ++opened;
      for (const KRN_FileID id : volume.ListFiles()) {
        KRN_EmbededFile f(volume, id);
        try {
          const KRN_FileCloser c(f);
          // A damaged record can claim any length, so the buffer is capped at 1 MiB.
          Bytes content(std::min<uint64_t>(f.GetLength(), 1 << 20));
          f.ReadFrom(0, content);
          f.WriteTo(content.size(), Bytes(3000, 1));
          f.Flush();
          // Reading, writing past the content, flushing and cutting all run on the damaged volume.
          // The library's own exception is accepted; any other kind ends the test as a failure.
          f.SetLength(10);
        } catch (const xKRN_Exception&) {
        }
      }
      try {
        KRN_EmbededFile f(volume, {99, KRN_FileKind::Data, 1});
        f.Create();
        // Compacting goes through all the chains, and the new file makes the tables change first.
        volume.Compact();
      } catch (const xKRN_Exception&) {
      }
      try {
        volume.Close();
      } catch (const xKRN_Exception&) {
      }
    }
    // Guards the test itself: if nearly all damaged volumes were refused, the part that works on
    // opened ones would hardly run.
    EXPECT_GT(opened, 100);
  }
}

}  // namespace
}  // namespace korrindel
