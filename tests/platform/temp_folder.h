#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korrindel::test {

// A new, empty folder that is removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::string& GetPath() const { return mPath; }
  // The path of an entry in the folder.
  std::string PathOf(std::string_view name) const;
  // The names of the entries, sorted.
  std::vector<std::string> List() const;

 private:
  std::string mPath;
};

// Whole files, behind the back of the engine and its locks.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes);
void WriteFileText(const std::string& path, std::string_view text);

void MakeReadOnly(const std::string& path);

}  // namespace korrindel::test
