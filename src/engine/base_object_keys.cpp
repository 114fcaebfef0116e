// The schema tells an own key from the database's: both have Encrypted 1, but only an own key has
// an EncryptedExample, its check text.

#include <utility>

#include "engine/base_object.h"
#include "engine/data_base.h"
#include "engine/object_table.h"
#include "engine/schema/sys_item.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {

std::string ENG_BaseObject::GetKeyCheckText() const {
  if (HasOwnKey()) return mOwnKeyCheckText;
  return mCiphers ? mCiphers.encryption->GetKeyCheckText() : mDataBase.GetKeyCheckText();
}

void ENG_BaseObject::RequireKey() const {
  if (mLocked) throw xKRN_WrongEncryptionKey();
}

void ENG_BaseObject::RequireKeys() const {
  for (const auto& table : mTables) table->RequireKeys();
}

void ENG_BaseObject::InheritDatabaseKeys() {
  if (mCiphers || IsSystem()) return;
  const KRN_Ciphers ciphers = mDataBase.GetDataCiphers();
  if (ciphers && (!HasOwnKey() || ciphers.Matches(mOwnKeyCheckText))) {
    SetKeyObject(ciphers);
  } else {
    mLocked = HasOwnKey() || (mDataBase.IsEncrypted() && !IsTemporary());
  }
}

void ENG_BaseObject::SetKeyObject(const KRN_Ciphers& ciphers) {
  mCiphers = ciphers;
  mLocked = false;
  if (mTables.empty()) return;
  for (KRN_BaseField* field : GetTable().GetFields()) field->SetKeyObject(ciphers);
}

void ENG_BaseObject::OnFieldUnlocked(KRN_BaseField& field) { mDataBase.ResumeConversion(field); }

void ENG_BaseObject::SetEncryption(const Key& key) {
  mDataBase.RequireOpen();
  const KRN_Ciphers ciphers = KRN_Ciphers::FromKey(key);
  if (!ciphers || !IsEncrypted()) throw xKRN_WrongEncryptionKey();
  const std::string checkText = GetKeyCheckText();
  if (!checkText.empty() && !ciphers.Matches(checkText)) throw xKRN_WrongEncryptionKey();
  SetKeyObject(ciphers);
  ReopenTables();
}

void ENG_BaseObject::ChangeEncryption(const Key& oldKey, const Key& newKey) {
  RequireKey();
  // The system tables are under the structure key, and have no item that could tell of another.
  if (IsSystem() || (mCiphers && !mCiphers.SameKeyAs(KRN_Ciphers::FromKey(oldKey)))) {
    throw xKRN_WrongEncryptionKey();
  }
  const KRN_Ciphers ciphers = KRN_Ciphers::FromKey(newKey);
  // A clear base object would take the database's key at the next open.
  if (!ciphers && mDataBase.IsEncrypted()) throw xKRN_WrongEncryptionKey();
  if (IsReadOnly()) mDataBase.RequireWritable();

  ChangeKeys(ciphers, ciphers ? ciphers.encryption->GetKeyCheckText() : "");
  mDataBase.Flush();
}

void ENG_BaseObject::ChangeKeys(const KRN_Ciphers& ciphers, std::string ownKeyCheckText) {
  std::vector<KRN_BaseField*> touched;
  KRN_ScopeExit undo([&] {
    for (KRN_BaseField* field : touched) field->ChangeKeys(ciphers, mCiphers);
  });
  for (KRN_BaseField* field : GetTable().GetFields()) {
    if (!field->GetCiphers().SameKeyAs(mCiphers)) continue;
    touched.push_back(field);
    field->ChangeKeys(mCiphers, ciphers);
  }
  undo.Disarm();

  mCiphers = ciphers;
  mOwnKeyCheckText = std::move(ownKeyCheckText);
  if (mSchemaID != kNoRecord) StoreKeyProperties();
}

void ENG_BaseObject::StoreKeyProperties() {
  constexpr KRN_SchemaKind kExample = KRN_SchemaKind::BaseObjectEncryptedExample;
  ENG_SysItem& schema = GetSchema();
  schema.SetIntProperty(mSchemaID, KRN_SchemaKind::BaseObjectEncrypted, IsEncrypted());
  if (HasOwnKey()) {
    schema.SetProperty(mSchemaID, kExample, mOwnKeyCheckText);
  } else {
    schema.DeleteItem(schema.FindProperty(mSchemaID, kExample));
  }
}

}  // namespace korrindel
