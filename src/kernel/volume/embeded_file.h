#pragma once

#include <cstdint>
#include <list>

#include "kernel/base/byte_order.h"
#include "kernel/file/file.h"
#include "kernel/volume/file_id.h"

namespace korrindel {

class KRN_DataFile;

// A file inside a volume. The object names the file by its identifier, and may exist before the
// file is created and after it is deleted. Each object has its own cached blocks, so a file is
// used through one object at a time.
class KRN_EmbededFile : public KRN_File {
 public:
  KRN_EmbededFile(KRN_DataFile& volume, KRN_FileID id);
  ~KRN_EmbededFile() override;
  KRN_EmbededFile(const KRN_EmbededFile&) = delete;
  KRN_EmbededFile& operator=(const KRN_EmbededFile&) = delete;

  KRN_FileID GetID() const { return mID; }
  // Fails with AssertionNull when the volume object is gone.
  KRN_DataFile& GetVolume() const;
  bool IsReadOnly() const override;

  // The order in which the volume stores numbers.
  KRN_ByteOrder GetByteOrder() const { return mByteOrder; }
  bool IsForeign() const { return mByteOrder == KRN_ByteOrder::Foreign; }

  // ReadFrom and WriteTo for one number in the volume's byte order.
  template <KRN_Storable T>
  T ReadNumber(uint64_t position) {
    uint8_t bytes[sizeof(T)];
    ReadFrom(position, bytes);
    return KRN_Load<T>(bytes, mByteOrder);
  }
  template <KRN_Storable T>
  void WriteNumber(uint64_t position, std::type_identity_t<T> value) {
    uint8_t bytes[sizeof(T)];
    KRN_Store<T>(bytes, value, mByteOrder);
    WriteTo(position, bytes);
  }

  bool Exists() const;
  // Makes the file, empty and closed. Nothing happens when it exists.
  virtual void Create();
  // Removes the file and closes it at every level. Nothing happens when it does not exist or the
  // volume is read-only.
  void Delete() override;

  // A file that does not exist stays closed, without an error.
  void Open() override {
    if (IsOpen()) {
      ++mOpenCount;
    } else {
      OpenFirstLevel();
    }
  }
  void Close() override {
    if (mOpenCount == 1) EndUse();
    if (IsOpen()) --mOpenCount;
  }

  // Copes with bytes that were appended but not written back yet.
  void SetLength(uint64_t length) override;

  // Writes back the file's blocks and stores the volume's tables, but for a temporary file of which
  // no stored table knows yet: that waits for the volume's next store.
  void Flush() override;
  // For the whole volume.
  void StartSync() override;

  // Says with which ciphers the file is stored; null for none. The stored bytes stay as they are.
  // An encrypted file is stored in whole chunks, so its length rounds up once it is reopened.
  virtual void SetEncryption(Cipher encryption, Cipher decryption);

  // Rewrites the file under new ciphers. Nothing happens unless `oldDecryption` equals the file's.
  // After a failure the file is still under the old ones.
  virtual void ChangeEncryption(const Cipher& oldDecryption, Cipher encryption, Cipher decryption);

  // Gives the file another identifier. False when it does not exist or that one is taken.
  bool ChangeID(KRN_FileID id);
  // The same, except that the object of a file that does not exist takes the identifier too.
  bool Rename(KRN_FileID id);
  // The same, for a renaming that a crash may have stored already: where a file has the identifier,
  // the object takes it and leaves the file that it had as it is.
  bool RenameOrFollow(KRN_FileID id);

  // Binds the object of a file that is yet to be created to the database's writable index volume,
  // when its own volume is read-only.
  void MoveToWritableVolume();

 protected:
  KRN_EmbededFile(KRN_DataFile& volume, KRN_FileID id, KRN_Cache* cache);

  uint64_t GetStoredLength() const override;
  size_t ReadStored(uint64_t position, MutableByteSpan buffer) override;
  void WriteStored(uint64_t position, ByteSpan bytes) override;
  void CheckStorage() const override;
  void CutStorage(uint64_t length) override;

 private:
  friend class KRN_DataFile;

  void OpenFirstLevel();
  // Its place in the volume's files table; 0 when it has no volume or is not in it.
  uint32_t FindInVolume() const;
  void Recipher(const Cipher& encryption, const Cipher& decryption);

  KRN_FileID mID;
  KRN_DataFile* mVolume = nullptr;
  std::list<KRN_EmbededFile*>::iterator mRegistration;  // in its volume's list
  KRN_ByteOrder mByteOrder = KRN_ByteOrder::Native;
};

}  // namespace korrindel
