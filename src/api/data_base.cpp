/*
 * Counts the opens of one engine database and ties its lifetime to the cursors and table wrappers
 * over it. Create, Open and LoadDump each bring the engine up, have NoteOpenEngine record that,
 * and match the declared tables to the stored ones. Close and CloseQuietly go the other way: the
 * cursors are destroyed, then the wrappers unbound, and the engine closes last. The properties,
 * passwords and keys are passed straight on to the engine.
 */
#include "api/data_base.h"

#include "api/api.h"
#include "api/base_object.h"
#include "api/cursor.h"
#include "engine/data_base.h"
#include "kernel/base/ownership.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {

APX_DataBase::APX_DataBase(Passkey /*key*/) : mEngine(std::make_unique<ENG_DataBase>()) {
  APX_CurrentDataBase = this;
}

APX_DataBase::~APX_DataBase() {
  if (APX_CurrentDataBase == this) APX_CurrentDataBase = nullptr;
  mHostLink.TearDown(*this);
  CloseQuietly();
  // A released host object may still ask a pointer for its target.
  for (const auto& table : mTables) ForgetTarget(*table);
  // ForgetTarget walks the fields of the whole table list, so no wrapper may be destroyed until
  // the loop above has ended.
  KRN_DestroyAll(mTables);
}

// ---- Opening and closing

void APX_DataBase::Create(std::string_view location, uint32_t segmentSize, KRN_StorageMode mode,
                          uint8_t byteOrderMark) {
  // The guard covers a failure too: if the engine is open by then, the open is counted and a later
  // Close reaches it.
  KRN_ScopeExit note([this] { NoteOpenEngine(); });
  mEngine->Create(location, segmentSize, mode, byteOrderMark);
  AfterCreate();
  note.RunNow();
}

void APX_DataBase::Open(std::string_view location, std::string_view password) {
  if (!IsOpen()) mEngine->Open(location, password);
  // Counted before BindSchema, which can raise: the database is then still open, and the caller
  // owes it a Close. A repeated Open skips the engine but binds again, which also reaches tables
  // declared since.
  ++mOpenCount;
  NoteOpenEngine();
  BindSchema();
}

void APX_DataBase::LoadDump(std::string_view dumpPath, std::string_view newDataBasePath,
                            ENG_DumpType type) {
  KRN_ScopeExit bind([this] {
    NoteOpenEngine();
    if (IsOpen()) BindSchema();
  });
  mEngine->LoadDump(dumpPath, newDataBasePath, type);
  bind.RunNow();
}

// However the engine came to be open, Close must be able to close it.
void APX_DataBase::NoteOpenEngine() {
  if (!IsOpen()) return;
  // Lifts the count only from 0, so a LoadDump into a database that was opened three times leaves
  // it at 3.
  if (mOpenCount == 0) mOpenCount = 1;
  mName = mEngine->GetName();
  mPath = mEngine->GetPath();
}

void APX_DataBase::Close() {
  // After two opens the first Close takes the count from 2 to 1 and returns, and the second
  // reaches 0 and goes on. At 0 the test stops before the decrement, which would otherwise wrap
  // the unsigned count.
  if (mOpenCount == 0 || --mOpenCount != 0) return;
  LetGoOfEngine();
  KRN_ScopeExit closeAnyway([this] { mEngine->CloseQuietly(); });
  mEngine->Close();
  closeAnyway.Disarm();
}

void APX_DataBase::CloseQuietly() noexcept {
  mOpenCount = 0;
  LetGoOfEngine();
  mEngine->CloseQuietly();
}

void APX_DataBase::LetGoOfEngine() {
  KRN_DestroyAll(mCursors);
  for (const auto& table : mTables) table->Unbind();
}

bool APX_DataBase::IsOpen() const { return mEngine->IsOpen(); }

void APX_DataBase::Flush() { mEngine->Flush(); }

void APX_DataBase::Dump(std::string_view path, ENG_DumpType type) { mEngine->Dump(path, type); }

// ---- Properties

KRN_StorageMode APX_DataBase::GetMode() const { return mEngine->GetStorageMode(); }
uint32_t APX_DataBase::GetSegmentSize() const { return mEngine->GetSegmentSize(); }
bool APX_DataBase::IsReadOnly() const { return IsOpen() && mEngine->IsReadOnly(); }
uint16_t APX_DataBase::GetSchemaVersion() const { return mEngine->GetSchemaVersion(); }
void APX_DataBase::SetSchemaVersion(uint16_t version) { mEngine->SetSchemaVersion(version); }
void APX_DataBase::SetTimeOut(int32_t timeOut) { mEngine->SetTimeOut(timeOut); }

KRN_DateTimeFormat& APX_DataBase::GetDateTimeFormat() const { return mEngine->GetDateTimeFormat(); }
void APX_DataBase::SetDateFormat(KRN_DateOrder order) { mEngine->SetDateFormat(order); }
void APX_DataBase::SetDateSeparator(char separator) { mEngine->SetDateSeparator(separator); }
void APX_DataBase::SetTimeSeparator(char separator) { mEngine->SetTimeSeparator(separator); }

// ---- Password and keys

bool APX_DataBase::ChangePassword(std::string_view oldPassword, std::string_view newPassword) {
  return mEngine->ChangePassword(oldPassword, newPassword);
}

bool APX_DataBase::IsEncrypted() const { return mEngine->IsEncrypted(); }

void APX_DataBase::SetEncryption(const Key& key) { mEngine->SetEncryption(key); }

void APX_DataBase::ChangeEncryption(const Key& oldKey, const Key& newKey) {
  mEngine->ChangeEncryption(oldKey, newKey);
}

void APX_DataBase::SetStructureEncryption(const Key& key) { mEngine->SetStructureEncryption(key); }

void APX_DataBase::ChangeStructureEncryption(const Key& oldKey, const Key& newKey) {
  mEngine->ChangeStructureEncryption(oldKey, newKey);
}

}  // namespace korrindel
