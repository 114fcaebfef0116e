// The keys and the password of a KRN_DataBase.

#include "kernel/base/error.h"
#include "kernel/crypto/encryption.h"
#include "kernel/database/database.h"
#include "kernel/database/password.h"

namespace korrindel {
namespace {

KRN_DataBase::Cipher MakeEncryption(const KRN_DataBase::Key& key) {
  return KRN_MakeEncryption(KRN_CipherAlgorithm::Blowfish, key, KRN_CipherDirection::Encrypt);
}

KRN_DataBase::Cipher MakeDecryption(const KRN_DataBase::Key& key) {
  return KRN_MakeEncryption(KRN_CipherAlgorithm::Blowfish, key, KRN_CipherDirection::Decrypt);
}

}  // namespace

void KRN_DataBase::SetEncryption(const Key& key) {
  mDataEncryption = MakeEncryption(key);
  mDataDecryption = MakeDecryption(key);
}

void KRN_DataBase::SetStructureEncryption(const Key& key) {
  mStructureEncryption = MakeEncryption(key);
  mStructureDecryption = MakeDecryption(key);
}

void KRN_DataBase::ReleaseKeys() {
  SetEncryption(nullptr);
  SetStructureEncryption(nullptr);
}

bool KRN_DataBase::IsEncrypted() const {
  return mDataEncryption || ReadFlag(KRN_SchemaKind::Encrypted);
}

bool KRN_DataBase::IsStructureEncrypted() const {
  if (mVolumes.IsEmpty()) return false;
  return (mSystemItem && mSystemItem->GetEncryption()) ||
         GetDescriptionVolume()->GetHeader().structureEncrypted != 0 ||
         ReadFlag(KRN_SchemaKind::StructureEncrypted);
}

void KRN_DataBase::ChangeStructureEncryption(const Key& oldKey, const Key& newKey) {
  if (!IsOpen() || !mSystemItem) throw xKRN_DatabaseIsNotOpened();
  Cipher oldDecryption;
  if (IsStructureEncrypted()) {
    oldDecryption = MakeDecryption(oldKey);
    const Cipher inUse = mSystemItem->GetDecryption();
    if (!inUse || !oldDecryption || !inUse->Equals(*oldDecryption)) {
      throw xKRN_WrongStructureEncryptionKey();
    }
  }
  RequireWritable();

  const Cipher encryption = MakeEncryption(newKey);
  const Cipher decryption = MakeDecryption(newKey);
  mSystemItem->ChangeKeys(oldDecryption, encryption, decryption);
  mStructureEncryption = encryption;
  mStructureDecryption = decryption;

  WriteStructureFlag();
  mSystemItem->SetIntProperty(mDataBaseRecord, KRN_SchemaKind::StructureEncrypted,
                              encryption != nullptr);
  mSystemItem->Flush();
}

void KRN_DataBase::WriteStructureFlag() {
  KRN_DataFile& description = *GetDescriptionVolume();
  description.GetHeader().structureEncrypted = mStructureEncryption != nullptr;
  description.WriteHeader();
  description.Flush();
}

bool KRN_DataBase::CheckPassword(std::string_view password) const {
  const KRN_PasswordDigest digest = KRN_PasswordHash(password);
  bool passes = IsOpen();
  mVolumes.ForEachPrimary(
      [&](KRN_DataFile& volume) { passes &= volume.GetHeader().passwordDigest == digest; });
  return passes;
}

bool KRN_DataBase::ChangePassword(std::string_view oldPassword, std::string_view newPassword) {
  if (!CheckPassword(oldPassword)) return false;
  RequireWritable();

  // Volumes whose digests differ open under no password, so they are written back together.
  mVolumes.ForEachPrimary([digest = KRN_PasswordHash(newPassword)](KRN_DataFile& volume) {
    volume.GetHeader().passwordDigest = digest;
    volume.WriteHeader();
  });
  mVolumes.ForEachPrimary([](KRN_DataFile& volume) { volume.Flush(); });
  return true;
}

}  // namespace korrindel
