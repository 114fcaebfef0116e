// The database of the object interface. It owns the engine's database, counts its opens, and binds
// the declared tables to the stored ones.

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/host_link.h"
#include "api/parameter.h"
#include "engine/dump_factories.h"
#include "kernel/crypto/encryption.h"
#include "kernel/database/storage_mode.h"
#include "kernel/text/date_time.h"

namespace korrindel {

class APX_BaseObject;
class APX_Cursor;
class ENG_BaseObject;
struct APX_CursorMemory;

// Destroys a cursor, and gives its memory back to its database.
struct APX_CursorDeleter {
  void operator()(APX_Cursor* cursor) const;
};
using APX_CursorOwner = std::unique_ptr<APX_Cursor, APX_CursorDeleter>;

class APX_DataBase final {
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  using Key = std::shared_ptr<const KRN_EncryptionKey>;  // null or empty for none

  // ---- Life (api.cpp)

  // A closed database, which becomes the current one. It lives until Destroy or, if it is made
  // after start-up, until shut-down.
  static APX_DataBase& New();
  // Closes it however often it was opened, and cannot report a failure.
  void Destroy();

  explicit APX_DataBase(Passkey key);
  APX_DataBase(const APX_DataBase&) = delete;
  APX_DataBase& operator=(const APX_DataBase&) = delete;
  ~APX_DataBase();

  APX_HostLink<APX_DataBase>& GetHostLink() { return mHostLink; }
  ENG_DataBase& GetEngine() const { return *mEngine; }

  // ---- Opening and closing. A failure undoes nothing: if it leaves the database open, that counts
  // as an open, and the tables that were not reached stay unbound.

  // Makes the files and the declared tables. Raises BaseObjectError for a table name that is
  // declared twice, and FieldNameNotUnique for a field name.
  void Create(std::string_view location, uint32_t segmentSize, KRN_StorageMode mode,
              uint8_t byteOrderMark = 0);
  // Binds the declared tables and fields by name, and wraps the tables that were not declared.
  // Raises ExpectedBaseObjectNotFound for a table that is not stored, and ExpectedFieldNotFound
  // unless a table's first fields are the stored ones, in any order. An open database ignores both
  // arguments.
  void Open(std::string_view location, std::string_view password = {});
  // The last of the counted closes destroys the cursors and unbinds the tables. When the changes
  // cannot be written it raises, with the database closed all the same.
  void Close();
  bool IsOpen() const;
  uint32_t GetOpenCount() const { return mOpenCount; }
  void Flush();

  void Dump(std::string_view path, ENG_DumpType type);
  // Binds the tables to what was loaded, even after a failure.
  void LoadDump(std::string_view dumpPath, std::string_view newDataBasePath, ENG_DumpType type);

  // ---- Properties

  // Of the description file that was open last.
  const std::string& GetName() const { return mName; }
  const std::string& GetPath() const { return mPath; }

  KRN_StorageMode GetMode() const;
  uint32_t GetSegmentSize() const;
  bool IsReadOnly() const;
  uint16_t GetSchemaVersion() const;
  void SetSchemaVersion(uint16_t version);
  void SetTimeOut(int32_t timeOut);

  // What is changed through the reference is not stored.
  KRN_DateTimeFormat& GetDateTimeFormat() const;
  KRN_DateOrder GetDateFormat() const { return GetDateTimeFormat().dateOrder; }
  char GetDateSeparator() const { return GetDateTimeFormat().dateSeparator; }
  char GetTimeSeparator() const { return GetDateTimeFormat().timeSeparator; }
  void SetDateFormat(KRN_DateOrder order);
  void SetDateSeparator(char separator);
  void SetTimeSeparator(char separator);

  // ---- Password and keys, as in ENG_DataBase

  bool ChangePassword(std::string_view oldPassword, std::string_view newPassword);
  bool IsEncrypted() const;
  void SetEncryption(const Key& key);
  void ChangeEncryption(const Key& oldKey, const Key& newKey);
  void SetStructureEncryption(const Key& key);
  void ChangeStructureEncryption(const Key& oldKey, const Key& newKey);

  // ---- Tables (data_base_schema.cpp)

  // The number of stored user tables.
  uint32_t GetBaseObjectCount() const;
  // The declared and the wrapped ones, in the order in which they were made.
  std::span<const std::unique_ptr<APX_BaseObject>> GetBaseObjects() const { return mTables; }
  // These three give null when there is none. Positions count from 1, and names ignore case and
  // count as far as they are kept.
  APX_BaseObject* GetBaseObject(uint32_t position) const;
  APX_BaseObject* FindBaseObject(std::string_view name) const;
  APX_BaseObject* FindWrapper(const ENG_BaseObject* table) const;

  // False for a table of another database, and for one that a cursor keeps.
  bool HasBaseObject(const APX_BaseObject& table) const;
  // Raises WrongBaseObjectRef for such a table. Null passes.
  void RequireBaseObject(const APX_BaseObject* table) const;

  // Declares a table, with the name cut to 255 characters. It and this database become current.
  APX_BaseObject& NewBaseObject(std::string_view name);
  // Makes a stored table at once; null on a read-only database. See ENG_DataBase::CreateBaseObject.
  APX_BaseObject* CreateBaseObject(std::string_view name);
  // Clears the pointers at the table, drops it and destroys it. Does nothing on a read-only
  // database. RequireBaseObject and ENG_BaseObject::CheckCanDrop raise before anything changes.
  void DeleteBaseObject(APX_BaseObject* table);
  // Destroys the table and the cursors over it, and leaves what is stored alone.
  void DestroyBaseObject(APX_BaseObject& table);

  // ---- Cursors (cursor.cpp) and statements (command/)

  // A cursor without a query. It lives until its Destroy, or until the database destroys it.
  APX_Cursor& NewCursor();
  std::span<const APX_CursorOwner> GetCursors() const { return mCursors; }
  // Destroys the cursors that use the table or a descendant of it.
  void DestroyCursorsOver(const ENG_BaseObject& table);

  // Raises the code of a query that fails.
  APX_Handle<APX_Cursor> SqlSelect(std::string_view query);
  // Runs one statement of the command language. Only INSERT, UPDATE and DELETE write `count`.
  // A text that names no statement, a SELECT among them, raises SyntaxError; one of only blanks
  // and lines of comment does nothing.
  void SqlExecute(std::string_view statement, uint32_t& count, APX_BindList binds = {});

 private:
  friend class APX_Cursor;
  friend struct APX_CursorDeleter;
  friend void APX_Shutdown();

  void NoteOpenEngine();
  void CloseQuietly() noexcept;
  void LetGoOfEngine();

  void AfterCreate();
  void BindSchema();
  APX_BaseObject& AdoptBaseObject(std::unique_ptr<APX_BaseObject> table);
  APX_BaseObject& WrapBaseObject(ENG_BaseObject& table);
  // Takes the table from the pointers whose pending target it is.
  void ForgetTarget(const APX_BaseObject& table) const;

  std::unique_ptr<ENG_DataBase> mEngine;
  std::vector<std::unique_ptr<APX_BaseObject>> mTables;
  // A query mostly ends before the next one begins, so the memory of a cursor is kept for the next.
  std::unique_ptr<APX_CursorMemory> mSpareCursor;
  std::vector<APX_CursorOwner> mCursors;
  std::string mName;
  std::string mPath;
  APX_HostLink<APX_DataBase> mHostLink;
  uint32_t mOpenCount = 0;
  bool mSurvivesShutdown = false;
};

}  // namespace korrindel
