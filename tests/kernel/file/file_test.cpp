/*
 * Drives a file object over a real file in a temporary folder and compares two views of its bytes:
 * what the object reads and what the disk holds. Writes may wait in a cache between the two, so a
 * difference shows which calls store bytes and which leave them pending. The fixture puts a text
 * on the disk without going through the object, then opens it.
 */
#include "kernel/file/file.h"

#include <gtest/gtest.h>

#include "kernel/file/file_win.h"
#include "tests/kernel/expect_error.h"
#include "tests/kernel/volume_fixture.h"
#include "tests/platform/file_faults.h"

namespace korrindel {
namespace {

using Operation = platform::FileOperation;

class FileTest : public testing::Test {
 protected:
  void OpenWith(std::string_view text) {
    test::WriteFileText(mFile.GetPath(), text);
    mFile.Open();
  }
  std::string OnDisk() const { return test::ReadFileText(mFile.GetPath()); }
  std::string Cached() { return std::string(AsText(test::ReadWholeFile(mFile))); }

  // The file takes its path from the folder and is destroyed first, as members go in reverse
  // order, so the folder and the caches must stay declared before it.
  test::TempFolder mFolder;
  test::ScopedCaches mCaches;
  KRN_FileWin mFile{mFolder.PathOf("file.txt")};
};

TEST_F(FileTest, AMissingFileHasNoLengthAndDoesNotOpen) {
  EXPECT_EQ(mFile.GetName(), "file.txt");
  EXPECT_FALSE(mFile.Exists());
  EXPECT_EQ(mFile.GetLength(), 0U);
  EXPECT_ERROR(KRN_Error::SystemFileNotFound, mFile.Open());
  EXPECT_FALSE(mFile.IsOpen());
}

TEST_F(FileTest, ReadingPastTheEndFailsAndKeepsThePosition) {
  OpenWith("abc");
  uint8_t bytes[2];
  mFile.Read(bytes);
  EXPECT_ERROR(KRN_Error::EndOfFile, mFile.Read(bytes));
  EXPECT_EQ(mFile.GetPosition(), 2U);
  EXPECT_ERROR(KRN_Error::None, mFile.ReadFrom(3, {}));
  EXPECT_ERROR(KRN_Error::EndOfFile, mFile.ReadFrom(4, {}));
  // Adding the two bytes to this position would wrap round to 1, which is inside the file.
  EXPECT_ERROR(KRN_Error::EndOfFile, mFile.ReadFrom(UINT64_MAX, bytes));
}

// A read whose size is known when compiling takes its bytes from the block last used where it can.
// Both kinds must end where the file does, though the block holds room beyond it, as the file
// grows and shrinks.
TEST_F(FileTest, ReadsOfAFixedSizeEndWhereTheFileDoes) {
  struct Case {
    uint64_t position;
    std::string_view expected;  // empty for EndOfFile
  };
  const auto check = [this](std::initializer_list<Case> cases) {
    for (const Case& read : cases) {
      uint8_t fixed[4] = {};
      std::vector<uint8_t> any(4);
      const KRN_Error fixedError = test::ErrorOf([&] { mFile.ReadFrom(read.position, fixed); });
      const KRN_Error anyError = test::ErrorOf([&] { mFile.ReadFrom(read.position, any); });
      const KRN_Error expected = read.expected.empty() ? KRN_Error::EndOfFile : KRN_Error::None;
      EXPECT_EQ(fixedError, expected) << read.position;
      EXPECT_EQ(anyError, expected) << read.position;
      if (read.expected.empty()) continue;
      EXPECT_EQ(AsText(fixed), read.expected) << read.position;
      EXPECT_EQ(AsText(any), read.expected) << read.position;
    }
  };
  OpenWith("abcdefgh");
  // Four bytes fit up to position 4; from 5 they would end at 9. The last position wraps to 2 when
  // 4 is added, and still has to fail.
  check({{0, "abcd"}, {4, "efgh"}, {5, ""}, {8, ""}, {4096, ""}, {UINT64_MAX - 1, ""}});
  mFile.WriteTo(8, AsBytes("ij"));
  check({{5, "fghi"}, {6, "ghij"}, {7, ""}});
  mFile.SetLength(6);
  check({{2, "cdef"}, {3, ""}, {5, ""}});
}

TEST_F(FileTest, UnwrittenAppendsSurviveClosingAndReachTheDiskWhileClosed) {
  OpenWith("abc");
  mFile.WriteTo(3, AsBytes("def"));
  mFile.Close();
  EXPECT_EQ(OnDisk(), "abc");
  EXPECT_EQ(mFile.GetLength(), 6U);
  {
    const KRN_FileCloser closer(mFile);
    EXPECT_EQ(Cached(), "abcdef");
  }
  // The closer has closed the file again by now, so this has to store the bytes of a closed file.
  KRN_MainCache->FlushAll();
  EXPECT_EQ(OnDisk(), "abcdef");
}

TEST_F(FileTest, ShrinkingDropsCachedBytesAndGrowingAddsZeros) {
  OpenWith("abcdef");
  mFile.WriteTo(6, AsBytes(std::string(9000, 'x')));
  mFile.SetLength(2);
  mFile.SetLength(4);
  // Writing at 5 skips 4, which has to read as zero like the grown bytes 2 and 3, not as what was
  // there before the cut.
  mFile.WriteTo(5, AsBytes("z"));
  const std::string expected("ab\0\0\0z", 6);
  EXPECT_EQ(Cached(), expected);
  mFile.Flush();
  EXPECT_EQ(OnDisk(), expected);
}

TEST_F(FileTest, ZeroFillStaysInsideTheFileAndWritesBack) {
  OpenWith("abcdef");
  // Position 7 lies beyond the six bytes and changes nothing, and 100 bytes from 5 are clipped to
  // one. The disk is read without a flush before it. A count of 0, as used below, clears up to the
  // end.
  mFile.ZeroFill(7, 1);
  mFile.ZeroFill(1, 1);
  mFile.ZeroFill(5, 100);
  EXPECT_EQ(OnDisk(), std::string("a\0cde\0", 6));
  mFile.ZeroFill(3, 0);
  EXPECT_EQ(OnDisk(), std::string("a\0c\0\0\0", 6));
}

TEST_F(FileTest, ReadLineStopsAfterTheDelimiterAndDoesNotCountAFinalLineFeed) {
  const std::string longLine = std::string(1023, 'x') + "\r";  // its LF lies in the next block
  const struct {
    std::string text;
    char delimiter;
    size_t maxLength;
    size_t result;
    size_t taken;
  } cases[] = {
      {"ab\r\ncd", '\r', 9, 3, 4}, {"ab\rcd", '\r', 9, 3, 3},
      {"ab\ncd", '\n', 9, 2, 3},   {"ab\r\ncd", '\r', 3, 3, 4},
      {"abcdef", '\0', 4, 4, 4},   {"ab\r", '\r', 9, 3, 3},
      {"", '\r', 9, 0, 0},         {longLine + "\nz", '\r', 2000, 1024, 1025},
  };
  mFile.SetBlockLengthLimit(kChunkSize);
  for (const auto& entry : cases) {
    OpenWith(entry.text);
    // One byte more than the limit: when a limit of 3 is used up by the CR of "ab\r\n", the LF is
    // still taken, into the last byte, but not counted.
    std::vector<uint8_t> buffer(entry.maxLength + 1);
    EXPECT_EQ(mFile.ReadLine(buffer, entry.delimiter), entry.result) << entry.text;
    EXPECT_EQ(mFile.GetPosition(), entry.taken);
    EXPECT_EQ(AsText(buffer).substr(0, entry.taken), entry.text.substr(0, entry.taken));
    mFile.Close();
  }
}

TEST_F(FileTest, WriteThroughStoresEveryWriteAtOnce) {
  OpenWith("");
  mFile.Write(AsBytes("a"));
  mFile.SetWriteThrough(true);
  EXPECT_EQ(OnDisk(), "a");
  mFile.Write(AsBytes("b"));
  mFile.Write(AsBytes("c"));
  EXPECT_EQ(OnDisk(), "abc");
}

TEST_F(FileTest, OnlySyncWaitsForTheDiskAndOnlyAfterAWrite) {
  OpenWith("a");
  test::FileFaults faults;
  mFile.Sync();
  mFile.Write(AsBytes("b"));
  mFile.Flush();
  EXPECT_EQ(faults.GetCount(Operation::Sync), 0U);

  faults.FailOnce(Operation::Sync);
  // A failed sync must leave the file in need of one: the second call tries again, and the third
  // finds nothing to do, which makes 2.
  EXPECT_ERROR(KRN_Error::SystemDiskFull, mFile.Sync());
  mFile.Sync();
  mFile.Sync();
  EXPECT_EQ(faults.GetCount(Operation::Sync), 2U);
}

}  // namespace
}  // namespace korrindel
