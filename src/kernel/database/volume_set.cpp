#include "kernel/database/volume_set.h"

#include <algorithm>

#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {
namespace {

using Role = KRN_VolumeRole;
using Mode = KRN_StorageMode;

// For a description volume that holds only the schema, and for volumes made after the creation.
constexpr uint32_t kSchemaSegmentSize = 4096;
constexpr uint32_t kLateSegmentSize = 32768;

constexpr uint8_t kNativeMark = KRN_DataFileHeader::kNativeMark;

void CreateAndOpen(KRN_DataFile& volume, uint32_t segmentSize, Mode mode, uint8_t byteOrderMark) {
  volume.Create(segmentSize, static_cast<uint8_t>(mode), byteOrderMark);
  volume.Open();
}

}  // namespace

void KRN_VolumeSet::Create(std::string_view location, uint32_t segmentSize, Mode mode,
                           uint8_t byteOrderMark) {
  mMode = mode;
  const bool schemaOnly = KRN_FileOfRole(mode, Role::Data) == Role::Data;
  CreateAndOpen(*AddFile(location, Role::Description),
                schemaOnly ? kSchemaSegmentSize : segmentSize, mode, byteOrderMark);

  if (KRN_DataFile* blobs = AddFile(location, Role::BLOB); blobs && blobs->Exists()) {
    blobs->Delete();
  }
  if (KRN_DataFile* data = AddFile(location, Role::Data)) {
    CreateAndOpen(*data, segmentSize, mode, byteOrderMark);
  }
  if (KRN_DataFile* indexes = AddFile(location, Role::Index)) {
    CreateAndOpen(*indexes, segmentSize, mode,
                  mode == Mode::BLOBIndex ? kNativeMark : byteOrderMark);
  }
}

void KRN_VolumeSet::OpenDescription(std::string_view location) {
  AddFile(location, Role::Description)->OpenUnchanged();
}

void KRN_VolumeSet::OpenExisting(std::string_view location) {
  const uint32_t mode = GetDescription().GetHeader().storageMode;
  if (!KRN_IsStorageMode(mode)) throw xKRN_CantReadDomain();
  mMode = static_cast<Mode>(mode);

  for (const Role role : {Role::Data, Role::BLOB, Role::Index}) {
    if (KRN_DataFile* file = AddFile(location, role); file && file->Exists()) {
      file->OpenUnchanged();
    }
  }
}

void KRN_VolumeSet::Accept() {
  // A version that the database goes on to refuse is refused here, before any volume is widened.
  ForEach([](KRN_DataFile& volume) { volume.RequireAcceptable(); });
  MakeMissing();
  ForEach([](KRN_DataFile& volume) { volume.Accept(); });
}

void KRN_VolumeSet::MakeMissing() {
  // Only the description volume's mode word is ever read.
  const Mode modeWord = mMode > Mode::DataBLOBIndex ? Mode::DataIndex : mMode;
  for (const Role role : {Role::Data, Role::Index}) {
    if (FileAt(role) && !FileAt(role)->IsOpen()) {
      MakeLate(role, modeWord, GetDescription().GetHeader().byteOrderMark);
    }
  }
}

void KRN_VolumeSet::Refuse() noexcept {
  ForEach([](KRN_DataFile& volume) { volume.KeepFoundMarks(); });
}

void KRN_VolumeSet::Close() {
  DeleteTemporaryVolume();
  std::for_each(mFiles.rbegin(), mFiles.rend(), [](const std::unique_ptr<KRN_DataFile>& file) {
    while (file && file->IsOpen()) file->Close();
  });
  Abandon();
}

void KRN_VolumeSet::Abandon() noexcept {
  {
    const KRN_ScopeExit quietly([this] { DeleteTemporaryVolume(); });
  }
  for (auto& file : mFiles) file.reset();
  mMode = Mode::None;
}

KRN_DataFile* KRN_VolumeSet::GetBLOBVolume() {
  const auto& file = FileAt(Role::BLOB);
  if (file && !file->IsOpen()) MakeLate(Role::BLOB, mMode, kNativeMark);
  return Get(Role::BLOB);
}

KRN_DataFile& KRN_VolumeSet::GetTemporaryVolume() {
  if (!mTemporary) {
    mTemporary =
        KRN_DataFile::CreateTemporary(&mOwner, kLateSegmentSize, static_cast<uint8_t>(mMode));
  }
  if (!mTemporary->IsOpen()) mTemporary->Open();
  return *mTemporary;
}

// Makes the object of a file; null when the mode has no such file.
KRN_DataFile* KRN_VolumeSet::AddFile(std::string_view location, Role file) {
  if (KRN_FileOfRole(mMode, file) != file) return nullptr;
  auto& slot = mFiles[static_cast<size_t>(file)];
  slot = std::make_unique<KRN_DataFile>(KRN_MakeVolumePath(location, file), &mOwner);
  return slot.get();
}

// Makes a volume for a database that exists already, and may have a password.
void KRN_VolumeSet::MakeLate(Role file, Mode modeWord, uint8_t byteOrderMark) {
  KRN_DataFile& volume = *FileAt(file);
  if (volume.Exists()) {
    volume.Open();
    return;
  }

  // Left behind without the digest, the file would lock the database for good.
  KRN_ScopeExit undo([&] {
    KRN_FileWin leftover(volume.GetPath());
    mFiles[static_cast<size_t>(file)] = std::make_unique<KRN_DataFile>(leftover.GetPath(), &mOwner);
    leftover.Delete();
  });
  CreateAndOpen(volume, kLateSegmentSize, modeWord, byteOrderMark);
  const KRN_PasswordDigest& digest = GetDescription().GetHeader().passwordDigest;
  if (file != Role::Index && digest != volume.GetHeader().passwordDigest) {
    volume.GetHeader().passwordDigest = digest;
    volume.WriteHeader();
    volume.Sync();
  }
  undo.Disarm();
}

void KRN_VolumeSet::DeleteTemporaryVolume() {
  if (!mTemporary) return;
  KRN_FileWin file(mTemporary->GetPath());
  mTemporary.reset();
  if (file.Exists()) file.Delete();
}

}  // namespace korrindel
