#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/platform/temp_folder.h"

namespace korrindel {
namespace {

using platform::ErrorNumber;
using platform::File;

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
  const uint64_t far = uint64_t{5} << 30;
  file.Write(far, std::vector<uint8_t>{1, 2});
  EXPECT_EQ(file.GetSize(), far + 2);

  std::vector<uint8_t> bytes(4, 9);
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
  EXPECT_TRUE(File::Open(path).IsReadOnly());
  EXPECT_EQ(FailureOf([&] { file.Write(0, std::vector<uint8_t>{1}); }), ErrorNumber::Denied);
  EXPECT_EQ(FailureOf([&] { file.Resize(0); }), ErrorNumber::Denied);
  EXPECT_EQ(FailureOf([&] { File::Create(path); }), ErrorNumber::Denied);
  EXPECT_EQ(test::ReadFileText(path), "ours");
}

TEST(PlatformFile, BadPathsGiveTheNumbersThatHostsKnow) {
  const test::TempFolder folder;
  test::WriteFileText(folder.PathOf("file"), "");
  ASSERT_EQ(mkfifo(folder.PathOf("pipe").c_str(), 0400), 0);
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

}  // namespace
}  // namespace korrindel
