#include "kernel/database/storage_mode.h"

#include "kernel/text/ascii.h"

namespace korrindel {

KRN_VolumeRole KRN_FileOfRole(KRN_StorageMode mode, KRN_VolumeRole role) {
  using enum KRN_VolumeRole;
  static constexpr KRN_VolumeRole kFiles[][kVolumeRoleCount] = {
      {Description, Description, Description, Description},  // no mode yet
      {Description, Description, Description, Description},  // 1
      {Description, Data, Data, Data},                       // 2
      {Description, Data, Data, Index},                      // 3
      {Description, Data, BLOB, Index},                      // 4
      {Description, Description, Description, Index},        // 5
      {Description, Description, BLOB, Index},               // 6
      {Description, Description, BLOB, Description},         // 7
      {Description, Data, BLOB, Data},                       // 8
  };
  return kFiles[static_cast<size_t>(mode)][static_cast<size_t>(role)];
}

std::string KRN_MakeVolumePath(std::string_view location, KRN_VolumeRole file) {
  if (KRN_ToLower(location).ends_with(KRN_DescExtension)) {
    location.remove_suffix(KRN_DescExtension.size());
  }
  const std::string_view extensions[kVolumeRoleCount] = {KRN_DescExtension, KRN_DataExtension,
                                                         KRN_BlobExtension, KRN_IndexExtension};
  return std::string(location).append(extensions[static_cast<size_t>(file)]);
}

}  // namespace korrindel
