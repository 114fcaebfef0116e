// The kernel's database: its volumes, its keys and password, and the data files of its tables.
//
// What the volumes hold is described by the schema, which the kernel does not understand. The
// object layer derives from this class, loads, stores and converts the schema in the protected
// operations, and attaches its table of items as a KRN_Schema.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/base/types.h"
#include "kernel/crypto/ciphers.h"
#include "kernel/database/schema.h"
#include "kernel/database/storage_mode.h"
#include "kernel/database/volume_set.h"
#include "kernel/text/date_time.h"
#include "kernel/volume/data_file.h"
#include "kernel/volume/file_id.h"

namespace korrindel {

class KRN_DataBaseFile;
class KRN_FileStream;

// The format version of the schema that is being loaded, or was loaded last.
inline uint32_t KRN_LoadingFormatVersion = kCurrentFormatVersion;

// The last format that keeps its schema in a stream instead of the system tables.
inline constexpr uint16_t kLastStreamFormatVersion = 390;

class KRN_DataBase : public KRN_VolumeOwner {
 public:
  using Key = KRN_SharedPtr<const KRN_EncryptionKey>;  // null or empty for none
  using Cipher = KRN_SharedPtr<KRN_Encryption>;        // null for none

  // The system tables come first among the base objects.
  static constexpr uint16_t kSystemTableCount = 2;

  KRN_DataBase(const KRN_DataBase&) = delete;
  KRN_DataBase& operator=(const KRN_DataBase&) = delete;
  // Closes the database, but cannot report a failure. A derived class that overrides Reset closes
  // it in its own destructor, as CloseQuietly, before its own members go.
  virtual ~KRN_DataBase();

  // ---- Opening and closing. Create and Open fail with CacheNotExists before the engine starts,
  // and with SystemFileInUse when this object is open.

  // Makes a database in the place of the files that its mode uses, and leaves it open. An unknown
  // mode means four files. After a failure, Close releases what was made.
  void Create(std::string_view location, uint32_t segmentSize, KRN_StorageMode mode,
              uint8_t byteOrderMark = 0);

  // Converts an older format and loads the schema. A missing data or index volume is made empty.
  // After a failure the database is closed.
  void Open(std::string_view location, std::string_view password = {});

  // When the changes cannot be written, the database stays open.
  void Close();
  // Closes it all the same: whatever cannot be written is lost.
  void CloseQuietly() noexcept;

  bool IsOpen() const;
  // Whether the description, data or BLOB volume is. The index volume does not count.
  bool IsReadOnly() const { return mReadOnly; }
  // Raises SystemAccessDenied when it is.
  void RequireWritable() const;

  // Writes back everything that the caches hold, and waits for the disk.
  void Flush() override;
  void NoteFailure() override;
  // Waits until what was written back to the description, data and BLOB volumes is on the disk.
  void FlushDataVolumes();

  // Gives the volumes' free space back to the system.
  void Compact();
  void CompactAll();

  // ---- Volumes; null while the database is closed.

  KRN_DataFile* GetDescriptionVolume() const { return mVolumes.Get(KRN_VolumeRole::Description); }
  KRN_DataFile* GetDataVolume() const { return mVolumes.Get(KRN_VolumeRole::Data); }
  // Makes the BLOB file if there is none yet.
  KRN_DataFile* GetBLOBVolume() { return mVolumes.GetBLOBVolume(); }
  KRN_DataFile* GetIndexVolume(bool writable) override;
  // Calls action(KRN_DataFile&) for each open volume but the temporary one.
  template <class Action>
  void ForEachVolume(Action action) const {
    mVolumes.ForEach(action);
  }
  // KRN_DataFile::DiagnoseChains over those volumes.
  bool DiagnoseChains(const KRN_DataFile::FileNamer& name, std::string& details) const;

  // ---- Properties; empty or 0 while the database is closed.

  // Of the description file.
  std::string GetName() const;
  std::string GetPath() const;

  KRN_StorageMode GetStorageMode() const { return mVolumes.GetMode(); }
  // Of the data volume.
  uint32_t GetSegmentSize() const;

  // A number that is the host program's to use. Setting it does nothing on a closed database.
  uint16_t GetSchemaVersion() const;
  void SetSchemaVersion(uint16_t version);

  // Stamps the schema version on every volume, and the current format unless a conversion waits.
  void WriteVolumeHeaders();

  // The three setters also store the value in the schema.
  KRN_DateTimeFormat& GetDateTimeFormat() { return mDateTimeFormat; }
  const KRN_DateTimeFormat& GetDateTimeFormat() const { return mDateTimeFormat; }
  void SetDateFormat(KRN_DateOrder order);
  void SetDateSeparator(char separator);
  void SetTimeSeparator(char separator);

  // ---- The schema.

  // The table of schema items, and the database's own record in it; null and 0 while there is none.
  KRN_Schema* GetSystemItem() const { return mSystemItem; }
  RecID GetDataBaseRecord() const { return mDataBaseRecord; }

  // Loads the schema as the format in KRN_LoadingFormatVersion keeps it.
  void LoadStructure();
  // Stores the schema, unless the database is read-only.
  void StoreStructure();

  // Whether a table builds its missing indexes when it opens.
  bool BuildsMissingIndexes() const { return mBuildsMissingIndexes; }

  // ---- The data files of tables.

  // The one object for that identifier, whose kind chooses the volume (AssertionNull for a kind
  // that is no table's). The caller creates or opens the file, and releases the object.
  KRN_DataBaseFile& OpenDataBaseFile(KRN_FileID id);
  // Deletes the object with its last user. Closing the database deletes those that are left.
  void ReleaseDataBaseFile(const KRN_DataBaseFile& file);

  // ---- Keys. They are given before Create or Open, and are not stored.

  virtual void SetEncryption(const Key& key) { mDataCiphers = KRN_Ciphers::FromKey(key); }
  void SetStructureEncryption(const Key& key) { mStructureCiphers = KRN_Ciphers::FromKey(key); }

  const KRN_Ciphers& GetDataCiphers() const { return mDataCiphers; }
  const KRN_Ciphers& GetStructureCiphers() const { return mStructureCiphers; }
  const Cipher& GetDataEncryption() const { return mDataCiphers.encryption; }
  const Cipher& GetDataDecryption() const { return mDataCiphers.decryption; }
  const Cipher& GetStructureEncryption() const { return mStructureCiphers.encryption; }
  const Cipher& GetStructureDecryption() const { return mStructureCiphers.decryption; }

  // True also when the key has not been given.
  bool IsEncrypted() const;
  bool IsStructureEncrypted() const;

  // Rewrites the tables' data under another key, which only the object layer can do.
  virtual void ChangeEncryption(const Key& /*oldKey*/, const Key& /*newKey*/) {}
  // Rewrites the schema under another key. The old one counts only when the schema is encrypted.
  // Fails with DatabaseIsNotOpened or WrongStructureEncryptionKey before anything changes.
  void ChangeStructureEncryption(const Key& oldKey, const Key& newKey);

  // ---- The password; empty for none.

  // False on a closed database.
  bool CheckPassword(std::string_view password) const;
  // False, and no change, unless the old password passes.
  bool ChangePassword(std::string_view oldPassword, std::string_view newPassword);

 protected:
  KRN_DataBase();

  // Makes and opens the system tables, and sets mSystemItem. While a database opens, its volumes
  // are not yet accepted, so nothing may be written.
  virtual void OpenSystemTables(bool creating) = 0;

  // Lets the volumes of a database that is opening be written, which sets their open marks and
  // drops the temporary files of those that were not closed. Until then a refusal leaves the files
  // unchanged. LoadSchema calls it once the schema has proved readable and the keys right; Open
  // calls it before a conversion, and after the schema has loaded. Later calls do nothing.
  void AcceptVolumes();
  // Whether the open recovers the tables: a volume was found not closed, or closed after a
  // failure, and the database may be written. See ENG_DataBase::LoadSchema for the order.
  bool MustRecover() const;
  // Whether a volume was found not closed, or closed after a failure, as the database opened.
  bool WasFoundOpen() const;

  // The schema in the system tables, and in the stream of older formats.
  virtual void LoadSchema() = 0;
  virtual void StoreSchema() = 0;
  virtual void ReadStructure(KRN_FileStream& /*stream*/) {}
  virtual void WriteStructure(KRN_FileStream& /*stream*/) {}

  // Each converts one older format and leaves the schema loaded; false refuses the database.
  // Format 1 goes on through 18, and 18 through 289, whose result decides.
  virtual bool ConvertFrom1(bool /*readOnly*/) { return true; }
  virtual bool ConvertFrom18(bool /*readOnly*/) { return true; }
  virtual bool ConvertFrom289(bool /*readOnly*/) { return true; }
  virtual bool ConvertFrom292(bool /*readOnly*/) { return true; }
  virtual bool ConvertFrom384(bool /*readOnly*/) { return true; }
  virtual bool ConvertFrom390(bool /*readOnly*/) { return true; }
  virtual bool ConvertFrom393(bool /*readOnly*/) { return true; }

  // Lets go of everything that refers to the volumes, just before they close. An override deletes
  // its own objects and then calls this one, which detaches the schema and deletes the data files.
  virtual void Reset();

  // Forgets the data key and the structure key.
  void ReleaseKeys() { mDataCiphers = mStructureCiphers = {}; }
  // Notes in the description volume's header whether there is a structure key.
  void WriteStructureFlag();

  KRN_Schema* mSystemItem = nullptr;
  RecID mDataBaseRecord = kNoRecord;
  KRN_Ciphers mDataCiphers;
  bool mBuildsMissingIndexes = true;
  bool mConvertingFrom393 = false;  // some fields cannot be converted until their keys are given

 private:
  void PrepareToOpen();
  void DiscardUnwritten() noexcept;
  void OpenVolumes(std::string_view location, std::string_view password);
  void ComputeReadOnly();
  void ConvertFormat();
  bool ConvertOlderFormat(uint16_t version);

  KRN_DataFile* GetVolumeOfTable(KRN_FileKind kind);
  void StoreProperty(KRN_SchemaKind kind, std::string_view value);
  bool ReadFlag(KRN_SchemaKind kind) const;

  KRN_VolumeSet mVolumes;
  std::vector<std::unique_ptr<KRN_DataBaseFile>> mTableFiles;
  KRN_DateTimeFormat mDateTimeFormat;
  KRN_Ciphers mStructureCiphers;
  bool mReadOnly = false;
};

}  // namespace korrindel
