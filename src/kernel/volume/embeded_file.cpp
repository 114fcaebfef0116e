#include "kernel/volume/embeded_file.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"
#include "kernel/cache/cache.h"
#include "kernel/crypto/encryption.h"
#include "kernel/volume/data_file.h"

namespace korrindel {
namespace {

bool AreEqual(const KRN_File::Cipher& a, const KRN_File::Cipher& b) {
  return a && b ? a->Equals(*b) : a == b;
}

void Apply(const KRN_File::Cipher& cipher, MutableByteSpan bytes) {
  if (cipher) cipher->ProcessBuffer(bytes);
}

}  // namespace

KRN_EmbededFile::KRN_EmbededFile(KRN_DataFile& volume, KRN_FileID id)
    : KRN_EmbededFile(volume, id, KRN_MainCache) {}

KRN_EmbededFile::KRN_EmbededFile(KRN_DataFile& volume, KRN_FileID id, KRN_Cache* cache)
    : KRN_File(cache), mID(id) {
  volume.Register(*this);
}

KRN_EmbededFile::~KRN_EmbededFile() {
  try {
    KRN_File::Flush();
  } catch (...) {
    // Owners who want to know have flushed before.
  }
  if (mVolume) mVolume->Unregister(*this);
}

KRN_DataFile& KRN_EmbededFile::GetVolume() const {
  if (!mVolume) throw xKRN_Exception(KRN_Error::AssertionNull);
  return *mVolume;
}

bool KRN_EmbededFile::IsReadOnly() const { return mVolume && mVolume->IsReadOnly(); }

uint32_t KRN_EmbededFile::FindInVolume() const { return mVolume ? mVolume->FindFile(mID) : 0; }

bool KRN_EmbededFile::Exists() const { return FindInVolume() != 0; }

void KRN_EmbededFile::Create() {
  if (Exists()) return;
  ResetState();
  GetVolume().AddFile(mID);
}

void KRN_EmbededFile::Delete() {
  if (Exists() && !IsReadOnly()) mVolume->RemoveFile(mVolume->GetSoundFile(mID));
}

void KRN_EmbededFile::OpenFirstLevel() {
  const uint32_t file = FindInVolume();
  if (file == 0) return;
  // Callers size their buffers by the length, so an impossible one is refused at once.
  if (mVolume->GetFileLength(file) > mVolume->GetLength()) CheckStorage();
  BeginUse();
}

void KRN_EmbededFile::SetLength(uint64_t length) {
  RequireOpen();
  // A file that was just decrypted is still stored with its padding.
  if (length == mLength && (mEncryption || GetStoredLength() <= length)) return;
  KRN_DataFile& volume = GetVolume();
  const uint32_t file = volume.GetSoundFile(mID);
  volume.RequireWritable();

  if (length <= mLength) {
    SetCachedLength(length);
    if (length < GetStoredLength()) volume.SetFileLength(file, length);
    return;
  }
  // Enciphered zeros must pass through the cache, and a write-back that is due anyway brings the
  // new length along.
  if (!mEncryption && !HasDirtyBlocks() && length > volume.GetRoom(file)) {
    const KRN_ScopeExit followStorage([&] { mLength = std::max(mLength, GetStoredLength()); });
    volume.SetFileLength(file, length);
  } else {
    SetCachedLength(length);
  }
}

void KRN_EmbededFile::Flush() {
  KRN_File::Flush();
  if (mVolume) mVolume->StoreTablesAfter(mVolume->FindFile(mID));
}

void KRN_EmbededFile::StartSync() {
  if (mVolume) mVolume->StartSync();
}

void KRN_EmbededFile::SetEncryption(Cipher encryption, Cipher decryption) {
  if (encryption == mEncryption && decryption == mDecryption) return;
  if (HasCachedBlocks()) {
    Flush();
    DropWrittenBlocks();
  }
  mEncryption = std::move(encryption);
  mDecryption = std::move(decryption);
}

void KRN_EmbededFile::ChangeEncryption(const Cipher& oldDecryption, Cipher encryption,
                                       Cipher decryption) {
  if (!AreEqual(mDecryption, oldDecryption)) return;
  if (Exists()) {
    Flush();
    DropWrittenBlocks();
    Recipher(encryption, decryption);
  }
  mEncryption = std::move(encryption);
  mDecryption = std::move(decryption);
}

// Rewrites the stored bytes in place, so that none are left behind under the old key.
void KRN_EmbededFile::Recipher(const Cipher& encryption, const Cipher& decryption) {
  constexpr uint64_t kPieceSize = KRN_Cache::kMaxTransfer;
  const uint64_t length = GetStoredLength();
  std::vector<uint8_t> plain;
  const auto load = [&](uint64_t position, const Cipher& cipher) {
    const uint64_t count = std::min(kPieceSize, length - position);
    std::vector<uint8_t> piece(RoundUp(count, kChunkSize));
    ReadStored(position, piece);
    Apply(cipher, piece);
    piece.resize(count);
    return piece;
  };
  const auto store = [&](uint64_t position, std::vector<uint8_t> piece, const Cipher& cipher) {
    piece.resize(RoundUp(piece.size(), kChunkSize));
    Apply(cipher, piece);
    WriteStored(position, piece);
  };

  uint64_t done = 0;
  KRN_ScopeExit undo([&] {
    if (!plain.empty()) store(done, plain, mEncryption);
    for (uint64_t at = 0; at < done; at += kPieceSize) store(at, load(at, decryption), mEncryption);
  });
  for (; done < length; done += kPieceSize) {
    plain = load(done, mDecryption);
    store(done, plain, encryption);
    plain.clear();
  }
  undo.Disarm();
}

bool KRN_EmbededFile::ChangeID(KRN_FileID id) {
  if (!Exists() || id == KRN_FileID() || id == kFilesTableID || mVolume->FindFile(id) != 0) {
    return false;
  }
  mVolume->RenameFile(mVolume->FindFile(mID), id);
  mVolume->ChangeObjectID(*this, id);
  mVolume->StoreTables();
  return true;
}

bool KRN_EmbededFile::Rename(KRN_FileID id) {
  if (Exists()) return ChangeID(id);
  if (GetVolume().FindFile(id) != 0) return false;
  mVolume->ChangeObjectID(*this, id);
  return true;
}

bool KRN_EmbededFile::RenameOrFollow(KRN_FileID id) {
  if (id == mID || id == KRN_FileID() || id == kFilesTableID) return false;
  if (GetVolume().FindFile(id) == 0) return Rename(id);
  mVolume->ChangeObjectID(*this, id);
  return true;
}

void KRN_EmbededFile::MoveToWritableVolume() {
  if (!IsReadOnly() || !mVolume->GetOwner()) return;
  KRN_DataFile* writable = mVolume->GetOwner()->GetIndexVolume(true);
  if (!writable) throw xKRN_Exception(KRN_Error::AssertionNull);
  ResetState();
  mVolume->Unregister(*this);
  mVolume = nullptr;  // should the registration fail
  writable->Register(*this);
}

uint64_t KRN_EmbededFile::GetStoredLength() const {
  const uint32_t file = FindInVolume();
  return file == 0 ? 0 : mVolume->GetFileLength(file);
}

size_t KRN_EmbededFile::ReadStored(uint64_t position, MutableByteSpan buffer) {
  KRN_DataFile& volume = GetVolume();
  volume.ReadFromFile(volume.GetSoundFile(mID), position, buffer);
  return buffer.size();
}

void KRN_EmbededFile::WriteStored(uint64_t position, ByteSpan bytes) {
  KRN_DataFile& volume = GetVolume();
  volume.WriteToFile(volume.GetSoundFile(mID), position, bytes);
}

void KRN_EmbededFile::CheckStorage() const { GetVolume().GetSoundFile(mID); }

void KRN_EmbededFile::CutStorage(uint64_t length) {
  if (GetStoredLength() <= length) return;
  KRN_DataFile& volume = GetVolume();
  volume.SetFileLength(volume.GetSoundFile(mID), length);
}

}  // namespace korrindel
