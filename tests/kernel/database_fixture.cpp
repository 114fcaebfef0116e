/*
 * Supplies the in-memory schema and the temporary place on which databases under test run. Create
 * and Open reach OpenSystemTables, which hands the structure keys to the schema and finds or adds
 * the record of the database. The schema is a map of numbered records, in which a property is a
 * child record found by parent and kind. It is never written to the files, so another database
 * object on the same files starts without its contents.
 */
#include "tests/kernel/database_fixture.h"

#include <algorithm>
#include <filesystem>

#include "kernel/crypto/encryption.h"

namespace korrindel::test {

KRN_DataBase::Key MakeKey(std::string_view text) {
  return std::make_shared<const KRN_EncryptionKey>(text);
}

RecID StubSchema::AddItem(RecID parent, KRN_SchemaKind kind) {
  mRecords[++mLastRecord] = {parent, kind, "0", ""};
  return mLastRecord;
}

// Children are added after their parent and so have higher numbers, which is why the search starts
// at item + 1. The contains test must come first, since indexing the map would create a record.
// Deleting 1 with child 2 and grandchild 3 removes 3 inside the call for 2.
bool StubSchema::DeleteItem(RecID item) {
  if (mRecords.erase(item) == 0) return false;
  for (RecID child = item + 1; child <= mLastRecord; ++child) {
    if (mRecords.contains(child) && mRecords[child].parent == item) DeleteItem(child);
  }
  return true;
}

// If several records match, the lowest number wins, because the map is ordered.
RecID StubSchema::FindProperty(RecID item, KRN_SchemaKind kind) {
  for (const auto& [number, record] : mRecords) {
    if (record.parent == item && record.kind == kind) return number;
  }
  return kNoRecord;
}

std::string StubSchema::GetPropertyValue(RecID item, KRN_SchemaKind kind) {
  const RecID property = FindProperty(item, kind);
  return property != kNoRecord ? mRecords[property].value : "";
}

std::string StubSchema::GetPropertyText(RecID item, KRN_SchemaKind kind) {
  const RecID property = FindProperty(item, kind);
  return property != kNoRecord ? mRecords[property].text : "";
}

RecID StubSchema::SetProperty(RecID item, KRN_SchemaKind kind, std::string_view value) {
  if (item == kNoRecord) return kNoRecord;
  const RecID property = FindOrAdd(item, kind);
  mRecords[property].value = value;
  return property;
}

RecID StubSchema::SetTextProperty(RecID item, KRN_SchemaKind kind,
                                  std::optional<std::string_view> text) {
  const RecID property = FindOrAdd(item, kind);
  mRecords[property].text = text.value_or("");
  return property;
}

RecID StubSchema::FindOrAdd(RecID item, KRN_SchemaKind kind) {
  // Relies on kNoRecord being zero, which makes the condition false when nothing is found.
  if (const RecID property = FindProperty(item, kind)) return property;
  mRecords[++mLastRecord] = {item, kind, "", ""};
  return mLastRecord;
}

void StubSchema::ChangeKeys(const KRN_File::Cipher& /*oldDecryption*/,
                            const KRN_File::Cipher& encryption,
                            const KRN_File::Cipher& decryption) {
  mEncryption = encryption;
  mDecryption = decryption;
}

void StubDataBase::OpenSystemTables(bool creating) {
  // Must come before ChangeKeys, since a new schema has no keys. Without creating, the records
  // from before the last close are kept.
  if (creating) mSchema = StubSchema();
  mSchema.ChangeKeys(nullptr, GetStructureEncryption(), GetStructureDecryption());
  mSystemItem = &mSchema;
  mDataBaseRecord = mSchema.FindProperty(kNoRecord, KRN_SchemaKind::DataBase);
  if (mDataBaseRecord == kNoRecord) {
    mDataBaseRecord = mSchema.AddItem(kNoRecord, KRN_SchemaKind::DataBase);
  }
}

void StubDataBase::Reset() {
  ReleaseKeys();
  KRN_DataBase::Reset();
}

std::map<std::string, std::vector<uint8_t>> DataBasePlace::ReadFiles() const {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const std::string& name : mFolder.List()) files[name] = ReadFileBytes(mFolder.PathOf(name));
  return files;
}

void DataBasePlace::RestoreFiles(const std::map<std::string, std::vector<uint8_t>>& files) const {
  // Files that the snapshot lacks are removed, and the others are written back whole.
  for (const std::string& name : mFolder.List()) {
    if (!files.contains(name)) std::filesystem::remove(mFolder.PathOf(name));
  }
  for (const auto& [name, bytes] : files) WriteFileBytes(mFolder.PathOf(name), bytes);
}

bool DataBasePlace::FilesContain(std::string_view text) const {
  const auto files = ReadFiles();
  return std::any_of(files.begin(), files.end(), [&](const auto& file) {
    return AsText(file.second).find(text) != std::string_view::npos;
  });
}

// DataBasePlace is the first base, so the folder and the caches exist before Create runs and are
// destroyed after the database.
TestDataBase::TestDataBase(KRN_ByteOrder order, KRN_StorageMode mode, uint32_t cacheSize)
    : DataBasePlace(cacheSize) {
  Create(GetLocation(), KRN_DataFile::kMinSegmentSize, mode, ByteOrderMark(order));
}

void TestDataBase::Reopen() {
  Close();
  Open(GetLocation());
}

}  // namespace korrindel::test
