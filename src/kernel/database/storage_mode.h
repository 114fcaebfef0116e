// A database has four kinds of content: its description (the schema), its data, its BLOBs and its
// indexes. The storage mode says which of them have a file of their own, and where the others go.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korrindel {

// Each name lists the files that exist beside the description file.
enum class KRN_StorageMode : uint8_t {
  None = 0,
  SingleFile = 1,
  Data = 2,
  DataIndex = 3,
  DataBLOBIndex = 4,
  Index = 5,
  BLOBIndex = 6,
  BLOB = 7,
  DataBLOB = 8,
};

constexpr bool KRN_IsStorageMode(uint32_t number) { return number >= 1 && number <= 8; }

// A kind of content, and the file that is named after it.
enum class KRN_VolumeRole : uint8_t { Description, Data, BLOB, Index };
inline constexpr size_t kVolumeRoleCount = 4;

// The file that holds a kind of content: its own, the data file or the description file.
KRN_VolumeRole KRN_FileOfRole(KRN_StorageMode mode, KRN_VolumeRole role);

// The extensions of the four files, each with its dot. They hold for the whole process.
inline std::string KRN_DescExtension = ".kor";
inline std::string KRN_DataExtension = ".dat";
inline std::string KRN_BlobExtension = ".blb";
inline std::string KRN_IndexExtension = ".ind";

// The path of a database's file. The location may end in the description file's extension, in any
// letter case as long as that is set in lower case.
std::string KRN_MakeVolumePath(std::string_view location, KRN_VolumeRole file);

}  // namespace korrindel
