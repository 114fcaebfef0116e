// Paths as text. Nothing here looks at the disk.

#pragma once

#include <string>
#include <string_view>

namespace korrindel {

// What follows the last "/"; the whole path when it has none.
inline std::string_view KRN_FileNameOfPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The path of `name` in the folder of `path`. The root does not count as a folder: a sibling of
// "/a" is the name alone.
inline std::string KRN_MakeSiblingPath(std::string_view path, std::string_view name) {
  const size_t folderLength = path.size() - KRN_FileNameOfPath(path).size();
  return std::string(path.substr(0, folderLength > 1 ? folderLength : 0)).append(name);
}

}  // namespace korrindel
