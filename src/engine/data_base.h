// The database of base objects: the kernel's volumes, with the schema that makes tables of them.
//
// An open database owns its persistent base objects, the two system tables first, and the binary
// links between them. It also knows, without owning them, its temporary base objects, its ObjectPtr
// links (which are fields) and its cursors. Closing it discards the cursors, destroys what it owns
// and forgets its keys.

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base_object.h"
#include "engine/dump_factories.h"
#include "kernel/database/database.h"

namespace korrindel {

class ENG_RegisteredCursor;
class ENG_SysItem;

class ENG_DataBase final : public KRN_DataBase {
 public:
  ENG_DataBase();
  ~ENG_DataBase() override;
  ENG_DataBase(const ENG_DataBase&) = delete;
  ENG_DataBase& operator=(const ENG_DataBase&) = delete;

  // ---- Base objects

  // The persistent ones in the order in which they were made or loaded, with and without the system
  // tables. Creating or dropping one invalidates the span.
  std::span<const std::unique_ptr<ENG_BaseObject>> GetBaseObjects() const { return mBaseObjects; }
  std::span<const std::unique_ptr<ENG_BaseObject>> GetUserBaseObjects() const;
  std::span<ENG_BaseObject* const> GetTemporaryBaseObjects() const { return mTemporaries; }

  // The first two know the persistent ones, system tables included. Names ignore case, and count
  // as far as a base object keeps them (KRN_KeptPropertyText). Null when there is none.
  ENG_BaseObject* FindBaseObject(std::string_view name) const;
  ENG_BaseObject* FindBaseObjectByID(int32_t id) const;
  ENG_BaseObject* FindTemporaryBaseObject(int32_t id) const;

  // A new base object without fields of its own, stored and open; null on a read-only database.
  // Raises DatabaseIsNotOpened, BaseObjectError for a name in use, WrongChildType, and
  // WrongEncryptionKey while the database's key is missing.
  ENG_BaseObject* CreateBaseObject(std::string_view name, ENG_BaseObject* parent = nullptr,
                                   ENG_InheritanceType type = ENG_InheritanceType::None);

  // A persistent identifier is stored as used at once, and is never given out again.
  int32_t NextBaseObjectID();
  // The first of -1, -2, ... that is free.
  int32_t NextTemporaryBaseObjectID() const;
  // Raises the stored counter to the highest identifier in use.
  void UpdateBaseObjectLastID();

  // ---- Links

  // A link enters and leaves the list itself.
  std::span<ENG_Link* const> GetLinks() const { return mLinks; }
  void RegisterLink(ENG_Link& link) { mLinks.push_back(&link); }
  void UnregisterLink(const ENG_Link& link) { std::erase(mLinks, &link); }

  // Keeps a link that is not a field, until DestroyLink or the close.
  ENG_Link& AdoptLink(std::unique_ptr<ENG_Link> link);
  void DestroyLink(const ENG_Link& link);

  // ---- Cursors

  std::span<ENG_RegisteredCursor* const> GetCursors() const { return mCursors; }

  // ---- The schema

  // Null while the database is closed.
  ENG_SysItem* GetSysItem() const;

  // Writes the items of the database and of all its base objects and links, and flushes. Each of
  // those also stores its own changes as they happen. Does nothing on a read-only database.
  void StoreSchema() override;
  // Writes the schema as the stream of format 390.
  void WriteStructure(KRN_FileStream& stream) override;

  // A number that is the host program's to use. It is kept by the next StoreSchema.
  int32_t GetTimeOut() const { return mTimeOut; }
  void SetTimeOut(int32_t timeOut) { mTimeOut = timeOut; }

  // ---- Keys

  // Raises WrongEncryptionKey when a base object or a field lacks its key.
  void RequireKeys() const;

  // Before Create or Open, only takes the key. An open database checks it (WrongEncryptionKey) and
  // gives it to the base objects that wait for it; one without base objects is encrypted by it.
  void SetEncryption(const Key& key) override;
  // Rewrites every base object that is under the database's key, or that has none. The old key
  // counts only when the database is encrypted. Raises DatabaseIsNotOpened, WrongEncryptionKey or
  // SystemAccessDenied before anything changes. A later failure restores the old key.
  void ChangeEncryption(const Key& oldKey, const Key& newKey) override;

  // ---- Passes over every persistent base object

  void Reindex();
  void DefragmentIndexes();
  // DefragmentIndexes, then CompactAll.
  void Defragment();
  // Whether all are sound. Only a verbose call writes to the report.
  bool Diagnose(std::string& report, bool verbose);
  // Whether no volume holds a file of the table's number that a drop of a field has set aside.
  // Otherwise appends a minor line to `details` that names each.
  bool DiagnoseSetAsideFiles(uint32_t tableNumber, std::string& details) const;

  // ---- Dumps. Both do nothing for a type that has no writer, or no loader.

  // Raises DatabaseIsNotOpened or WrongEncryptionKey before the file is touched.
  void Dump(std::string_view path, ENG_DumpType type);
  void LoadDump(std::string_view dumpPath, std::string_view newDataBasePath, ENG_DumpType type);

 private:
  friend class ENG_BaseObject;
  friend class ENG_RegisteredCursor;

  static constexpr int32_t kDefaultTimeOut = -1;

  void OpenSystemTables(bool creating) override;
  void LoadSchema() override;
  void Reset() override;

  void RequireOpen() const;
  // The volume's own findings: its segments that no chain holds, and the files that belong to no
  // base object, what a dropped table left or files of a number that nothing names.
  bool DiagnoseVolume(const KRN_DataFile& volume, std::string& report, bool verbose) const;
  // Whether the file is one that a base object of the schema would make, and no base object has.
  // Temporary files, which a volume found open drops, and its old schema stream are not.
  bool IsFileOfNoTable(KRN_FileID id) const;
  bool OwnsFilesOfNumber(uint32_t number) const;
  // After a failure: deletes the files of no table, which a DROP TABLE cut short leaves, and the
  // files that an ALTER TABLE ... DROP cut short after its item went has left set aside.
  void DeleteFilesOfNoTableOrField();
  ENG_BaseObject& AdoptBaseObject(std::unique_ptr<ENG_BaseObject> object);
  void DestroyBaseObject(const ENG_BaseObject& object);
  void DiscardCursors();

  [[noreturn]] void ThrowUnreadableSchema() const;
  void LoadSettings();
  void LoadBaseObjects();
  void StoreSettings();
  void SetBaseObjectLastID(int32_t id);

  // The stored check text of the data key; empty when there is none.
  std::string GetKeyCheckText() const;
  void CheckDataKey(const KRN_Ciphers& ciphers) const;
  std::vector<ENG_BaseObject*> FindBaseObjectsUnder(const KRN_Ciphers& ciphers) const;
  void StoreKeyProperties(bool encrypted);

  // ---- Older formats (old_formats/)

  void ReadStructure(KRN_FileStream& stream) override;
  bool ConvertFrom1(bool readOnly) override;
  bool ConvertFrom18(bool readOnly) override;
  bool ConvertFrom289(bool readOnly) override { return ConvertStream(289, readOnly); }
  bool ConvertFrom292(bool readOnly) override { return ConvertStream(292, readOnly); }
  bool ConvertFrom384(bool readOnly) override { return ConvertStream(384, readOnly); }
  bool ConvertFrom390(bool readOnly) override { return ConvertStream(390, readOnly); }
  bool ConvertFrom393(bool readOnly) override;

  void LoadIfOfFormat(uint16_t version);
  void ConvertOldBLOBs();
  bool ConvertStream(uint16_t version, bool readOnly);
  void MakeSystemTablesAnew();
  void RepairSystemTables();
  void RepairAllStores();
  // Repairs a field of format 393 that has had to wait for its key.
  void ResumeConversion(KRN_BaseField& unlocked);
  void FinishUnlessKeysAreMissing();
  void FinishConversion();

  std::vector<std::unique_ptr<ENG_BaseObject>> mBaseObjects;
  std::vector<ENG_BaseObject*> mTemporaries;
  std::vector<ENG_Link*> mLinks;
  std::vector<std::unique_ptr<ENG_Link>> mOwnedLinks;
  std::vector<ENG_RegisteredCursor*> mCursors;
  int32_t mTimeOut = kDefaultTimeOut;
  int32_t mBaseObjectLastID = 0;
  int32_t mFieldLastID = 0;  // only carried along
};

// The database that was constructed or loaded last; null once that one is destroyed. Base objects,
// fields and links never go by it: each knows its own database.
inline ENG_DataBase* ENG_CurrentDataBase = nullptr;

}  // namespace korrindel
