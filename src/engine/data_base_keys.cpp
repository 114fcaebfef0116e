/*
 * Sets, checks and changes the data key of an open database. A given key is judged by a stored
 * flag and check text, then handed to the base objects. A change of key picks the base objects to
 * rewrite and makes its checks first, rewrites them one by one, and stores the flag and check text
 * last.
 */
#include "engine/data_base.h"
#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {

void ENG_DataBase::RequireKeys() const {
  for (const auto& object : mBaseObjects) object->RequireKeys();
}

void ENG_DataBase::SetEncryption(const Key& key) {
  if (!mSystemItem) return KRN_DataBase::SetEncryption(key);

  const KRN_Ciphers ciphers = KRN_Ciphers::FromKey(key);
  if (!IsEncrypted()) {
    if (!ciphers) return;
    // Without user base objects there is nothing to rewrite. With some, control goes on to
    // CheckDataKey, which refuses any key while the stored flag is off.
    if (GetUserBaseObjects().empty()) return ChangeEncryption(nullptr, key);
  }
  CheckDataKey(ciphers);
  mDataCiphers = ciphers;
  for (const auto& object : GetUserBaseObjects()) object->InheritDatabaseKeys();
}

void ENG_DataBase::ChangeEncryption(const Key& oldKey, const Key& newKey) {
  RequireOpen();
  const KRN_Ciphers old = GetDataCiphers();
  if (IsEncrypted() && !(old && old.SameKeyAs(KRN_Ciphers::FromKey(oldKey)))) {
    throw xKRN_WrongEncryptionKey();
  }
  const std::vector<ENG_BaseObject*> objects = FindBaseObjectsUnder(old);
  RequireWritable();

  const KRN_Ciphers ciphers = KRN_Ciphers::FromKey(newKey);
  size_t touched = 0;
  // The count goes up before each ChangeKeys call, so a failure at the third base object leaves it
  // at 3 and the undo covers that one too.
  KRN_ScopeExit undo([&] {
    for (size_t i = 0; i < touched; ++i) objects[i]->ChangeKeys(old);
  });
  while (touched < objects.size()) objects[touched++]->ChangeKeys(ciphers);
  undo.Disarm();

  mDataCiphers = ciphers;
  StoreKeyProperties(static_cast<bool>(ciphers));
  Flush();
}

// That includes a base object whose own key happens to be the same. One whose own key is missing is
// not known to be, and is left out.
std::vector<ENG_BaseObject*> ENG_DataBase::FindBaseObjectsUnder(const KRN_Ciphers& ciphers) const {
  std::vector<ENG_BaseObject*> objects;
  for (const auto& object : GetUserBaseObjects()) {
    if (!object->HasOwnKey()) object->RequireKey();
    if (!object->IsLocked() && object->GetCiphers().SameKeyAs(ciphers))
      objects.push_back(object.get());
  }
  return objects;
}

std::string ENG_DataBase::GetKeyCheckText() const {
  return mSystemItem->GetPropertyValue(mDataBaseRecord, KRN_SchemaKind::EncryptedExample);
}

// Any key passes for an encrypted database that has no check text.
void ENG_DataBase::CheckDataKey(const KRN_Ciphers& ciphers) const {
  const bool encrypted = mSystemItem->GetBoolProperty(mDataBaseRecord, KRN_SchemaKind::Encrypted);
  const std::string checkText = GetKeyCheckText();
  if (!encrypted || !ciphers || (!checkText.empty() && !ciphers.Matches(checkText))) {
    throw xKRN_WrongEncryptionKey();
  }
}

void ENG_DataBase::StoreKeyProperties(bool encrypted) {
  mSystemItem->SetIntProperty(mDataBaseRecord, KRN_SchemaKind::Encrypted, encrypted);
  // The old check text stays when no key is at hand. StoreSettings also comes here while an
  // encrypted database lacks its key, and the text must still test a key given later.
  if (!mDataCiphers) return;
  mSystemItem->SetProperty(mDataBaseRecord, KRN_SchemaKind::EncryptedExample,
                           mDataCiphers.encryption->GetKeyCheckText());
}

}  // namespace korrindel
