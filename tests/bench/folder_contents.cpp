/*
 * Writes one file into a scratch folder and reads all of a folder's files back by name, in binary
 * mode so that their bytes can be compared without newline translation.
 */
#include "tests/bench/folder_contents.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace korrindel::bench {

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

}  // namespace korrindel::bench
