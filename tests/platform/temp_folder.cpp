/*
 * Gives tests a scratch folder that lives as long as its object, and whole-file helpers whose byte
 * versions go through the text ones, so that both fail by the same exceptions.
 */
#include "tests/platform/temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/file.h"

namespace korrindel::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() : mPath(platform::GetTemporaryFolder() + "/korrindel-test-XXXXXX") {
  // mkdtemp replaces the six X's in place, so mPath names the real folder only after this call.
  if (!mkdtemp(mPath.data())) throw std::runtime_error("cannot make " + mPath);
}

TempFolder::~TempFolder() {
  // With an error_code a failed removal does not throw, which in a destructor would end the
  // program.
  std::error_code ignored;
  fs::remove_all(mPath, ignored);
}

std::string TempFolder::PathOf(std::string_view name) const {
  return mPath + '/' + std::string(name);
}

std::vector<std::string> TempFolder::List() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(mPath)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  const std::string text = ReadFileText(path);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  return {bytes, bytes + text.size()};
}

std::string ReadFileText(const std::string& path) {
  // The size is taken before the read: a file that shrinks in between throws below, one that grows
  // is cut.
  std::string text(fs::file_size(path), '\0');
  std::ifstream file(path, std::ios::binary);
  if (!file.read(text.data(), std::ssize(text))) throw std::runtime_error("cannot read " + path);
  return text;
}

void WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes) {
  WriteFileText(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

void WriteFileText(const std::string& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary);
  // The flush brings out errors that would otherwise surface only in the stream's destructor,
  // which drops them.
  if (!(file << text).flush()) throw std::runtime_error("cannot write " + path);
}

void MakeReadOnly(const std::string& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

}  // namespace korrindel::test
