// The keys and the password of a KRN_DataBase.

#include "kernel/base/error.h"
#include "kernel/database/database.h"
#include "kernel/database/password.h"

namespace korrindel {

bool KRN_DataBase::IsEncrypted() const {
  return mDataCiphers || ReadFlag(KRN_SchemaKind::Encrypted);
}

bool KRN_DataBase::IsStructureEncrypted() const {
  if (mVolumes.IsEmpty()) return false;
  return (mSystemItem && mSystemItem->GetEncryption()) ||
         GetDescriptionVolume()->GetHeader().structureEncrypted != 0 ||
         ReadFlag(KRN_SchemaKind::StructureEncrypted);
}

void KRN_DataBase::ChangeStructureEncryption(const Key& oldKey, const Key& newKey) {
  if (!IsOpen() || !mSystemItem) throw xKRN_DatabaseIsNotOpened();
  const KRN_Ciphers inUse{mSystemItem->GetEncryption(), mSystemItem->GetDecryption()};
  if (IsStructureEncrypted() && !(inUse && inUse.SameKeyAs(KRN_Ciphers::FromKey(oldKey)))) {
    throw xKRN_WrongStructureEncryptionKey();
  }
  RequireWritable();

  const KRN_Ciphers ciphers = KRN_Ciphers::FromKey(newKey);
  mSystemItem->ChangeKeys(inUse.decryption, ciphers.encryption, ciphers.decryption);
  mStructureCiphers = ciphers;

  WriteStructureFlag();
  mSystemItem->SetIntProperty(mDataBaseRecord, KRN_SchemaKind::StructureEncrypted, ciphers ? 1 : 0);
  mSystemItem->Flush();
}

void KRN_DataBase::WriteStructureFlag() {
  KRN_DataFile& description = *GetDescriptionVolume();
  description.GetHeader().structureEncrypted = mStructureCiphers ? 1 : 0;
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
