/*
 * Tests platform::File and the path functions beside it on real files. An action that should fail
 * runs inside FailureOf, which turns the thrown FileError into a number to compare. Full disks and
 * short writes come from a small tmpfs and from the FileFaults hook, which sees an operation
 * before it happens and can make it fail.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/platform/file_faults.h"
#include "tests/platform/small_disk.h"
#include "tests/platform/temp_folder.h"

namespace korrindel {
namespace {

using platform::ErrorNumber;
using platform::File;

// Gives the default ErrorNumber when nothing was thrown, which the tests take for success. Other
// exception types pass through and fail the test.
template <class Action>
ErrorNumber FailureOf(Action action) {
  try {
    action();
  } catch (const platform::FileError& error) {
    return error.GetNumber();
  }
  return {};
}

TEST(PlatformFile, ReadsAndWritesBeyondFourGigabytes) {
  const test::TempFolder folder;
  File file = File::Create(folder.PathOf("sparse"));
  // 5 GiB, past what 32 bits can address.
  const uint64_t far = uint64_t{5} << 30;
  file.Write(far, std::vector<uint8_t>{1, 2});
  EXPECT_EQ(file.GetSize(), far + 2);

  std::vector<uint8_t> bytes(4, 9);
  // The read starts on the last byte of the gap, which must be 0, and finds three bytes before the
  // end of the file; the fourth place of the buffer keeps its 9.
  EXPECT_EQ(file.Read(far - 1, bytes), 3U);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 2, 9}));
}

TEST(PlatformFile, AFileOpenForWritingIsNobodyElses) {
  const test::TempFolder folder;
  const std::string path = folder.PathOf("file");
  test::WriteFileText(path, "mine");
  File file = File::Open(path);
  EXPECT_EQ(FailureOf([&] { File::Open(path); }), ErrorNumber::InUse);
  EXPECT_EQ(FailureOf([&] { File::Create(path); }), ErrorNumber::InUse);
  EXPECT_EQ(FailureOf([&] { platform::RemoveFile(path); }), ErrorNumber::InUse);
  // The refused Create must not have emptied the file before it found the file in use.
  EXPECT_EQ(test::ReadFileText(path), "mine");

  file.Close();
  EXPECT_EQ(File::Create(path).GetSize(), 0U);
  platform::RemoveFile(path);
  EXPECT_FALSE(platform::FileExists(path));
}

TEST(PlatformFile, AFileWithoutWriteBitsIsSharedAndNeverChanged) {
  const test::TempFolder folder;
  const std::string path = folder.PathOf("file");
  test::WriteFileText(path, "ours");
  test::MakeReadOnly(path);
  File file = File::Open(path);
  // The first handle is still open, so without write bits two can coexist.
  EXPECT_TRUE(File::Open(path).IsReadOnly());
  EXPECT_EQ(FailureOf([&] { file.Write(0, std::vector<uint8_t>{1}); }), ErrorNumber::Denied);
  EXPECT_EQ(FailureOf([&] { file.Resize(0); }), ErrorNumber::Denied);
  EXPECT_EQ(FailureOf([&] { File::Create(path); }), ErrorNumber::Denied);
  EXPECT_EQ(test::ReadFileText(path), "ours");
}

TEST(PlatformFile, BadPathsGiveTheNumbersThatHostsKnow) {
  const test::TempFolder folder;
  test::WriteFileText(folder.PathOf("file"), "");
  // Opening a pipe to read normally waits for a writer, so File::Open must give Denied without
  // waiting, or the test would hang.
  ASSERT_EQ(mkfifo(folder.PathOf("pipe").c_str(), 0400), 0);
  // The name of nine characters has a zero byte inside; cut there, it would name the existing file
  // and open.
  const std::pair<std::string, ErrorNumber> cases[] = {
      {"missing", ErrorNumber::NoSuchFile},
      {"missing/file", ErrorNumber::NoSuchPath},
      {"file/file", ErrorNumber::NoSuchPath},
      {std::string("file\0tail", 9), ErrorNumber::NoSuchPath},
      {".", ErrorNumber::Denied},
      {"pipe", ErrorNumber::Denied},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(FailureOf([&] { File::Open(folder.PathOf(entry.first)); }), entry.second)
        << entry.first;
  }
}

TEST(PlatformFile, RelativePathsStartAtTheCurrentDirectory) {
  EXPECT_EQ(platform::MakeAbsolutePath("a/b"), std::filesystem::current_path() / "a/b");
  EXPECT_EQ(platform::MakeAbsolutePath("/a/b"), "/a/b");
}

// Backups and copies pass over a file whose times have not moved, so a resize to the size that
// stands must not stamp the file, while one to another size does.
TEST(PlatformFile, OnlyAResizeThatChangesTheSizeMovesTheFilesTimes) {
  const test::TempFolder folder;
  const std::string path = folder.PathOf("sized");
  File file = File::Create(path);
  file.Resize(3000);
  for (const auto& [size, moves] :
       {std::pair{uint64_t{3000}, false}, std::pair{uint64_t{1000}, true},
        std::pair{uint64_t{1000}, false}, std::pair{uint64_t{5000}, true}}) {
    // Setting the times back before each resize lets a new stamp show as a different second,
    // however quickly the resizes follow one another.
    const timespec past[2] = {{.tv_sec = 946684800, .tv_nsec = 0},
                              {.tv_sec = 946684800, .tv_nsec = 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    file.Resize(size);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, static_cast<off_t>(size));
    EXPECT_EQ(status.st_mtim.tv_sec != past[1].tv_sec, moves) << size;
  }
}

// A file that grows takes its room at once, so that a full disk fails the growth and never a later
// write inside the file.
TEST(PlatformFile, AFullDiskFailsTheResizeAndNotTheWritesAfterIt) {
  constexpr uint64_t kDiskSize = 256 << 10;
  const test::SmallDisk disk(kDiskSize);
  if (!disk.IsMounted()) GTEST_SKIP() << "no small file system can be mounted here";
  File grown = File::Create(disk.GetFolder().PathOf("grown"));
  EXPECT_EQ(FailureOf([&] { grown.Resize(2 * kDiskSize); }), ErrorNumber::DiskFull);
  EXPECT_EQ(grown.GetSize(), 0u);
  grown.Resize(kDiskSize / 2);

  File filler = File::Create(disk.GetFolder().PathOf("filler"));
  const std::vector<uint8_t> block(4096, 7);
  // Fills the disk until a block is refused. The filler gets at most half, as the other 131072
  // bytes already belong to `grown`, though nothing has been written there; the 32 writes below
  // must then succeed on a full disk.
  uint64_t filled = 0;
  while (FailureOf([&] { filler.Write(filled, block); }) == ErrorNumber{}) filled += block.size();
  EXPECT_LE(filled, kDiskSize / 2);
  for (uint64_t at = 0; at < kDiskSize / 2; at += block.size()) {
    ASSERT_EQ(FailureOf([&] { grown.Write(at, block); }), ErrorNumber{}) << "at " << at;
  }
}

TEST(PlatformFile, AShortWriteStoresItsFirstBytesAndFails) {
  const test::TempFolder folder;
  File file = File::Create(folder.PathOf("short"));
  file.Write(0, std::vector<uint8_t>(8, 1));
  test::FileFaults faults;
  faults.MakeHoles(4, test::FileFaults::Holes::StoreUpToLimit);
  // Bytes 2 to 5 reach past the limit of 4, so the first two are stored and the call still fails.
  EXPECT_EQ(FailureOf([&] { file.Write(2, std::vector<uint8_t>(4, 2)); }), ErrorNumber::DiskFull);
  faults.MakeHoles(4);
  // Without the short-write mode nothing of this write is stored, so no 3 shows up at the end.
  EXPECT_EQ(FailureOf([&] { file.Write(0, std::vector<uint8_t>(8, 3)); }), ErrorNumber::DiskFull);
  faults.Heal();
  std::vector<uint8_t> bytes(8);
  file.Read(0, bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 1, 2, 2, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace korrindel
