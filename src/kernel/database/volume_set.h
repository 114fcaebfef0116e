#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "kernel/database/password.h"
#include "kernel/database/storage_mode.h"
#include "kernel/volume/data_file.h"

namespace korrindel {

// The volumes of one database. A BLOB file is made when it is first needed, and so is the temporary
// volume that stands in for a read-only index volume.
class KRN_VolumeSet {
 public:
  explicit KRN_VolumeSet(KRN_VolumeOwner& owner) : mOwner(owner) {}

  // Makes and opens new volumes in the place of the files that the mode uses.
  void Create(std::string_view location, uint32_t segmentSize, KRN_StorageMode mode,
              uint8_t byteOrderMark);

  // Opening has three steps, so that a database can be refused before anything is made or
  // written. The first two open the volumes unchanged (KRN_DataFile::OpenUnchanged); the last,
  // once the keys have passed, refuses a version that is not converted, makes the data and index
  // volumes that are missing, and lets the volumes be written. Later calls of Accept do nothing.
  void OpenDescription(std::string_view location);
  void OpenExisting(std::string_view location);  // CantReadDomain for an unknown storage mode
  void Accept();
  // For an open that is refused: the volumes keep the marks that they were found with.
  void Refuse() noexcept;

  // After a failure the description volume is still open, and a later call goes on.
  void Close();
  // Drops the volumes, whatever could not be written.
  void Abandon() noexcept;

  bool IsEmpty() const { return !mFiles.front(); }
  KRN_StorageMode GetMode() const { return mMode; }

  // The volume with that content; null while the set is empty. A BLOB volume may not be made yet.
  KRN_DataFile* Get(KRN_VolumeRole role) const { return FileAt(KRN_FileOfRole(mMode, role)).get(); }
  // These make the volume on the first call.
  KRN_DataFile* GetBLOBVolume();
  KRN_DataFile& GetTemporaryVolume();

  // Calls action(KRN_DataFile&) for each open file but the temporary one.
  template <class Action>
  void ForEach(Action action) const {
    for (const auto& file : mFiles) {
      if (file && file->IsOpen()) action(*file);
    }
  }
  // The same without the index file, whose content can be made again from the others.
  template <class Action>
  void ForEachPrimary(Action action) const {
    ForEach([&](KRN_DataFile& file) {
      if (&file != FileAt(KRN_VolumeRole::Index).get()) action(file);
    });
  }

 private:
  const std::unique_ptr<KRN_DataFile>& FileAt(KRN_VolumeRole file) const {
    return mFiles[static_cast<size_t>(file)];
  }
  KRN_DataFile& GetDescription() const { return *mFiles.front(); }

  KRN_DataFile* AddFile(std::string_view location, KRN_VolumeRole file);
  void MakeMissing();
  void MakeLate(KRN_VolumeRole file, KRN_StorageMode modeWord, uint8_t byteOrderMark);
  void DeleteTemporaryVolume();

  KRN_VolumeOwner& mOwner;
  KRN_StorageMode mMode = KRN_StorageMode::None;
  std::array<std::unique_ptr<KRN_DataFile>, kVolumeRoleCount> mFiles;  // null when shared
  std::unique_ptr<KRN_DataFile> mTemporary;
};

}  // namespace korrindel
