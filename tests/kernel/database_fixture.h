// A database without the object layer, for the tests of the layers below that.

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/database/database.h"
#include "kernel/database/schema.h"
#include "tests/kernel/volume_fixture.h"

namespace korrindel::test {

KRN_DataBase::Key MakeKey(std::string_view text);

// A schema that lives in memory.
class StubSchema final : public KRN_Schema {
 public:
  RecID AddItem(RecID parent, KRN_SchemaKind kind) override;
  bool DeleteItem(RecID item) override;
  RecID FindProperty(RecID item, KRN_SchemaKind kind) override;
  std::string GetPropertyValue(RecID item, KRN_SchemaKind kind) override;
  std::string GetPropertyText(RecID item, KRN_SchemaKind kind) override;
  RecID SetProperty(RecID item, KRN_SchemaKind kind, std::string_view value) override;
  RecID SetTextProperty(RecID item, KRN_SchemaKind kind,
                        std::optional<std::string_view> text) override;

  KRN_File::Cipher GetEncryption() const override { return mEncryption; }
  KRN_File::Cipher GetDecryption() const override { return mDecryption; }
  void ChangeKeys(const KRN_File::Cipher& oldDecryption, const KRN_File::Cipher& encryption,
                  const KRN_File::Cipher& decryption) override;
  void Flush() override {}

 private:
  struct Record {
    RecID parent = kNoRecord;
    KRN_SchemaKind kind{};
    std::string value;
    std::string text;
  };

  RecID FindOrAdd(RecID item, KRN_SchemaKind kind);

  std::map<RecID, Record> mRecords;
  RecID mLastRecord = kNoRecord;
  KRN_File::Cipher mEncryption;
  KRN_File::Cipher mDecryption;
};

// A database whose schema is a StubSchema, which outlasts closing. Like the object layer's, it
// forgets its keys when it closes.
class StubDataBase : public KRN_DataBase {
 public:
  StubDataBase() = default;
  ~StubDataBase() override { CloseQuietly(); }
  StubDataBase(const StubDataBase&) = delete;
  StubDataBase& operator=(const StubDataBase&) = delete;

  StubSchema& GetSchema() { return mSchema; }
  void SetBuildsMissingIndexes(bool on) { mBuildsMissingIndexes = on; }

 protected:
  void OpenSystemTables(bool creating) override;
  void LoadSchema() override {}
  void StoreSchema() override {}
  void Reset() override;

 private:
  StubSchema mSchema;
};

// The caches and a folder, which must be there before a database is and outlive it.
class DataBasePlace {
 public:
  explicit DataBasePlace(uint32_t cacheSize = kMinMainCacheSize) : mCaches(cacheSize) {}

  const TempFolder& GetFolder() const { return mFolder; }
  std::string GetLocation() const { return mFolder.PathOf("base"); }

  // The bytes of every file in the folder, by name.
  std::map<std::string, std::vector<uint8_t>> ReadFiles() const;
  // Puts the folder back as ReadFiles found it: the files, and no other.
  void RestoreFiles(const std::map<std::string, std::vector<uint8_t>>& files) const;
  // Whether any of those files holds the text.
  bool FilesContain(std::string_view text) const;

 private:
  TempFolder mFolder;
  ScopedCaches mCaches;
};

// A new, open database with segments of 1024 bytes, in a place of its own.
class TestDataBase : public DataBasePlace, public StubDataBase {
 public:
  explicit TestDataBase(KRN_ByteOrder order = KRN_ByteOrder::Native,
                        KRN_StorageMode mode = KRN_StorageMode::DataBLOBIndex,
                        uint32_t cacheSize = kMinMainCacheSize);

  // Closes the database and opens it again. Tables and file objects must be gone before that.
  void Reopen();
};

}  // namespace korrindel::test
