#include "bench/common/measuring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/bench/folder_contents.h"

namespace korrindel::bench {
namespace {

// Larger than the pieces that are compared, so that a change lies in one piece of several.
std::string MakeBytes(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

// Each run of the bench starts from a copy that a run before it may have changed in any of these
// ways; the copy must then have the prepared bytes again, all of them, whether the change came
// at once after the copy was made or long after.
TEST(MirrorTest, GivesTheCopyTheSourcesBytesWhateverARunHasDone) {
  const ScratchFolder source;
  const std::string large = MakeBytes(3 * (1 << 20) + 12345, 'a');
  Write(source, "data", large);
  Write(source, "index", MakeBytes(5000, 'i'));
  Write(source, "empty", "");
  const auto changeAsARunWould = [&](const ScratchFolder& copy) {
    std::string changed = large;
    changed[(1 << 20) + 17] ^= 1;      // a byte within the second piece
    changed[changed.size() - 1] ^= 1;  // and the last one, in the short last piece
    Write(copy, "data", changed);
    Write(copy, "index", MakeBytes(7000, 'i'));  // grown
    std::filesystem::remove(copy.PathOf("empty"));
    Write(copy, "journal", "left by the run");
  };

  ScratchFolder copy;
  copy.Mirror(source);
  ASSERT_EQ(Read(copy), Read(source));
  changeAsARunWould(copy);
  copy.Mirror(source);
  EXPECT_EQ(Read(copy), Read(source));

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  copy.Mirror(source);  // which finds the files settled, and the same
  EXPECT_EQ(Read(copy), Read(source));
  changeAsARunWould(copy);
  copy.Mirror(source);
  EXPECT_EQ(Read(copy), Read(source));
}

// A write that left the same files as one before it is not read again, so any change to a name, a
// byte or a length must give another digest, and the same files in another folder the same one.
TEST(DigestTest, TellsFoldersApartByEveryNameByteAndLength) {
  const std::string large = MakeBytes(2 * (1 << 20) + 99, 'd');
  const Files original = {{"data", large}, {"index", MakeBytes(300, 'i')}, {"empty", ""}};
  const auto digestOf = [](const Files& files) {
    const ScratchFolder folder;
    for (const auto& [name, contents] : files) Write(folder, name, contents);
    return folder.Digest();
  };
  const uint64_t digest = digestOf(original);
  EXPECT_EQ(digestOf(original), digest);

  const auto changed = [&](auto change) {
    Files files = original;
    change(files);
    return files;
  };
  const Files others[] = {
      changed([](Files& files) { files["data"][(1 << 20) + 5] ^= 1; }),  // in the second piece
      changed([](Files& files) { files["data"].back() ^= 1; }),
      changed([](Files& files) { files["data"] += '\0'; }),
      changed([](Files& files) { files["empty"] = std::string(1, '\0'); }),
      changed([](Files& files) { files.erase("empty"); }),
      changed([](Files& files) { files["journal"] = ""; }),
      changed([](Files& files) {
        files["other"] = files["index"];
        files.erase("index");
      }),
      changed([](Files& files) {  // a byte moved from the end of one file to the next
        files["empty"] = files["data"].substr(files["data"].size() - 1);
        files["data"].pop_back();
      }),
  };
  for (const Files& other : others) EXPECT_NE(digestOf(other), digest);
}

// Each job marks itself running, notes how many it then sees running, and stays a while; the
// notes must never pass the limit, yet reach it, and a failing job must not keep the others from
// their end.
TEST(RunInChildrenTest, RunsAsManyAtOnceAsAllowedAndAllToTheirEnd) {
  constexpr int32_t kJobCount = 6;
  for (const int32_t concurrency : {1, 2, 3}) {
    const ScratchFolder running;
    const ScratchFolder notes;
    std::vector<std::function<void()>> jobs;
    for (int32_t job = 0; job < kJobCount; ++job) {
      jobs.emplace_back([&, job] {
        const std::string name = std::to_string(job);
        Write(running, name, "");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Write(notes, name, std::to_string(Read(running).size()));
        std::filesystem::remove(running.PathOf(name));
        if (job == 1) throw std::runtime_error("a job that fails, as the test asks");
      });
    }
    EXPECT_THROW(RunInChildren(jobs, concurrency), std::runtime_error);

    const Files seen = Read(notes);
    ASSERT_EQ(seen.size(), kJobCount) << concurrency;
    int32_t most = 0;
    for (const auto& [job, count] : seen) most = std::max(most, std::stoi(count));
    EXPECT_EQ(most, concurrency);
  }
}

}  // namespace
}  // namespace korrindel::bench
