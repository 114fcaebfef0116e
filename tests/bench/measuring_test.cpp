#include "bench/common/measuring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

namespace korrindel::bench {
namespace {

using Files = std::map<std::string, std::string>;  // contents by name

void Write(const ScratchFolder& folder, const std::string& name, const std::string& contents) {
  std::ofstream(folder.PathOf(name), std::ios::binary) << contents;
}

Files Read(const ScratchFolder& folder) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.PathOf(""))) {
    std::ifstream file(entry.path(), std::ios::binary);
    files[entry.path().filename()] = {std::istreambuf_iterator<char>(file), {}};
  }
  return files;
}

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

}  // namespace
}  // namespace korrindel::bench
