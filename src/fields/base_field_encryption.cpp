// A field follows the key of its base object unless it has one of its own. The schema tells the
// two apart: both have Encrypted 1, but only an own key has an EncryptedExample, its check text.

#include <utility>

#include "fields/base_field.h"
#include "fields/field_owner.h"
#include "index/secondary/secondary_index.h"
#include "index/table/table.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/database.h"
#include "kernel/database/schema.h"

namespace korrindel {

void KRN_BaseField::ThrowLocked() { throw xKRN_WrongEncryptionKey(); }

bool KRN_BaseField::IsEncrypted() const {
  if (HasOwnKey() || (GetCiphers() && mDescription->valueFile)) return true;
  KRN_Schema* schema = GetSchemaWithItem();
  return schema && schema->GetBoolProperty(GetSchemaID(), KRN_SchemaKind::FieldEncrypted);
}

// The one file that holds the values themselves, rather than references to them.
KRN_EmbededFile* KRN_BaseField::GetEncryptedFile() const {
  return (KRN_IsBlobKind(mType) ? mDescription->secondFile : mDescription->valueFile).get();
}

void KRN_BaseField::UpdateLock() {
  KRN_FieldDescription& column = *mDescription;
  column.locked = HasOwnKey() ? !column.ciphers.Matches(column.ownKeyCheckText)
                              : !column.ciphers && mOwner && mOwner->IsEncrypted();
}

// The file is closed meanwhile, so that it reads its header again through the new ciphers.
void KRN_BaseField::InstallCiphers(const KRN_Ciphers& ciphers) {
  if (KRN_EmbededFile* file = GetEncryptedFile()) {
    file->Close();
    file->SetEncryption(ciphers.encryption, ciphers.decryption);
  }
  if (GetIndex()) GetIndex()->SetEncryption(ciphers.encryption, ciphers.decryption);
  mDescription->ciphers = ciphers;

  const bool wasLocked = IsLocked();
  UpdateLock();
  OpenWantedFiles();
  if (!wasLocked || IsLocked()) return;
  KRN_ScopeExit lockAgain([this] { mDescription->locked = true; });
  if (mOwner) mOwner->OnFieldUnlocked(*this);
  lockAgain.Disarm();

  if (!AreFilesWanted()) return;
  // The record was passed over when it was loaded.
  for (KRN_BaseField* field : mDescription->fields) {
    const RecID record = field->mCurrentRecord;
    if (mTable && !field->mChanged && mTable->RecordExists(record)) field->ReadRecord(record);
  }
}

void KRN_BaseField::SetKeyObject(const KRN_Ciphers& ciphers) {
  if (!HasOwnKey() || ciphers.Matches(mDescription->ownKeyCheckText)) InstallCiphers(ciphers);
}

void KRN_BaseField::InheritOwnerKeys() {
  if (mOwner && !GetCiphers()) SetKeyObject(mOwner->GetCiphers());
}

void KRN_BaseField::SetEncryption(const KRN_SharedPtr<const KRN_EncryptionKey>& key) {
  if (!mTable || !GetDataBase()->IsOpen()) throw xKRN_DatabaseIsNotOpened();
  const KRN_Ciphers ciphers = KRN_Ciphers::FromKey(key);
  if (!ciphers || !IsEncrypted()) throw xKRN_WrongEncryptionKey();

  std::string checkText = mDescription->ownKeyCheckText;
  if (!HasOwnKey()) {
    if (!mOwner || !mOwner->IsEncrypted()) throw xKRN_WrongEncryptionKey();
    checkText = mOwner->GetKeyCheckText();
  }
  if (!checkText.empty() && !ciphers.Matches(checkText)) throw xKRN_WrongEncryptionKey();
  SetKeyObject(ciphers);
}

void KRN_BaseField::ChangeEncryption(const KRN_SharedPtr<const KRN_EncryptionKey>& oldKey,
                                     const KRN_SharedPtr<const KRN_EncryptionKey>& newKey) {
  RequireKey();
  ForgetKeyReader();
  if (IsEncrypted() && !(GetCiphers() && GetCiphers().SameKeyAs(KRN_Ciphers::FromKey(oldKey)))) {
    throw xKRN_WrongEncryptionKey();
  }
  const KRN_Ciphers ciphers = KRN_Ciphers::FromKey(newKey);
  // The clear field would take the base object's key again at the next open.
  if (!ciphers && mOwner && mOwner->IsEncrypted()) throw xKRN_WrongEncryptionKey();

  RewriteFiles(ciphers, ciphers ? ciphers.encryption->GetKeyCheckText() : "");
  if (KRN_Schema* schema = GetSchemaWithItem()) schema->Flush();
}

void KRN_BaseField::ChangeKeys(const KRN_Ciphers& oldCiphers, const KRN_Ciphers& newCiphers) {
  ForgetKeyReader();
  if (!IsLocked() && GetCiphers().SameKeyAs(oldCiphers)) RewriteFiles(newCiphers, "");
}

// Rewriting one file either succeeds or changes nothing. The index goes first, so that its failure
// changes nothing; values that then fail to follow leave it dropped, to be built again under the
// old key. The schema follows the values at once.
void KRN_BaseField::RewriteFiles(const KRN_Ciphers& ciphers, std::string ownKeyCheckText) {
  KRN_FieldDescription& column = *mDescription;
  KRN_SecondaryIndex* index = MakeIndex();
  const KRN_Ciphers old = column.ciphers;
  const auto rewrite = [&](KRN_EmbededFile& file) {
    file.ChangeEncryption(old.decryption, ciphers.encryption, ciphers.decryption);
  };

  if (index) rewrite(*index);
  KRN_ScopeExit dropIndex([&] {
    if (index) DiscardIndex();
  });
  if (KRN_EmbededFile* file = GetEncryptedFile()) rewrite(*file);
  dropIndex.Disarm();
  column.ciphers = ciphers;
  column.ownKeyCheckText = std::move(ownKeyCheckText);
  if (KRN_Schema* schema = GetSchemaWithItem()) WriteKeyProperties(*schema);

  // Cuts off the padding that an encrypted file of slots has, and the slots of records whose
  // deletion is not stored yet only once it is: the rewrite kept them in place.
  const bool hasSlots = column.valueFile && column.valueFile->IsOpen() && !column.secondFile;
  if (!ciphers && hasSlots) CutValueFilesLater(mTable->GetHighestRecord());
}

void KRN_BaseField::WriteKeyProperties(KRN_Schema& schema) const {
  const RecID item = GetSchemaID();
  const bool followsOwner = mDescription->valueFile && (GetCiphers() || IsLocked());
  schema.SetIntProperty(item, KRN_SchemaKind::FieldEncrypted, HasOwnKey() || followsOwner);

  constexpr KRN_SchemaKind kExample = KRN_SchemaKind::FieldEncryptedExample;
  if (HasOwnKey()) {
    schema.SetProperty(item, kExample, mDescription->ownKeyCheckText);
  } else if (followsOwner) {
    if (const RecID leftover = schema.FindProperty(item, kExample)) schema.DeleteItem(leftover);
  }
}

}  // namespace korrindel
