/*
 * Builds databases of version 393 file by file and checks that opening them brings them to version
 * 400 with their values intact. OldSchema gathers the system items in memory and writes them out
 * as columns, and Make393 adds the data of two tables and enciphers what the given keys cover.
 * ExpectConverted is the common check of the outcome. The tests vary the keys, damage the files or
 * make writing fail, and expect the version to stay 393 until the whole conversion has succeeded.
 */
#include <gmock/gmock.h>

#include "engine/schema/sys_item.h"
#include "engine/schema/sys_item_description.h"
#include "tests/engine/link/link_fixture.h"
#include "tests/engine/old_formats/old_fixture.h"
#include "tests/kernel/expect_error.h"
#include "tests/kernel/volume/raw_volume.h"
#include "tests/platform/temp_folder.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_Error;
using Kind = KRN_SchemaKind;

constexpr uint32_t kDictionary = 0x7FFFFFFF;
constexpr uint32_t kItems = 0x7FFFFFFE;

// Three to a page: leading empty items, nothing but empty items, and a single item.
const std::vector<std::string> kWords = {"", "", "gamma", "delta", "e", "", "", "", "", "last"};
const std::string kNote = "a note";

// An empty key leaves its part of the database unencrypted.
struct Keys {
  std::string data = {};
  std::string structure = {};
  std::string table = {};  // that table "b" has of its own
};

KRN_Ciphers CiphersOf(const std::string& key) { return KRN_Ciphers::FromKey(MakeKey(key)); }

// The content is padded to a multiple of 1024 bytes before it is enciphered in place, so a file of
// 100 bytes grows to 1024. Without a key the file keeps its length. Content must be complete by
// then, as anything added later would follow the padding in plain form.
void Encipher(std::string& file, const std::string& key) {
  if (key.empty()) return;
  file = ByteWriter().Raw(file).Align(1024).bytes;
  CiphersOf(key).encryption->ProcessBuffer(AsMutableBytes(file));
}

// The system tables. The dictionary lacks its last row, and no row in it points at its parent.
class OldSchema {
 public:
  // Returns the number of the new record, counted from 1, which the caller passes as the parent of
  // further items. A parent therefore has to be added before its children. The kind is stored as
  // the number of its row in the description table, not as its own value.
  RecID Add(RecID parent, Kind kind, const std::string& value = "0") {
    const auto rows = ENG_SysItemDescriptions();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const auto& other) { return Kind{other.kind} == kind; });
    mKindRows.push_back(static_cast<uint32_t>(row - rows.begin() + 1));
    mParents.push_back(parent);
    mValues.push_back(value);
    return static_cast<RecID>(mValues.size());
  }

  RecID AddField(RecID table, const std::string& name, int type) {
    const RecID field = Add(table, Kind::Field);
    Add(field, Kind::FieldName, name);
    Add(field, Kind::FieldType, std::to_string(type));
    return field;
  }

  // The key itself is not written. The item gets a flag and a check text derived from the cipher.
  void AddKey(RecID item, Kind encrypted, Kind example, const std::string& key) {
    if (key.empty()) return;
    Add(item, encrypted, "1");
    Add(item, example, CiphersOf(key).encryption->GetKeyCheckText());
  }

  void WriteTo(OldDataBase& old, const std::string& key) const {
    WriteDictionary(old);
    OldVolume& files = old.description;
    const auto count = static_cast<uint32_t>(mValues.size());
    files[{kItems, 13, 0}] = old.Records(count);
    files[{kItems, 13, 2}] = old.Numbers(mKindRows);
    old.AddVarChars(files, {kItems, 3}, mValues, 20, 13, 14);
    // The parentheses matter: they make a column of count zeros, where braces would make a single
    // element with the value count.
    files[{kItems, 13, 4}] = old.Numbers(std::vector<uint32_t>(count));
    files[{kItems, 14, 4}] = old.MakeWriter().U32(1024).Align(1024).bytes;
    files[{kItems, 13, 5}] = old.Numbers(mParents);
    // Enciphering comes last because it pads and changes the finished columns. The records file
    // and the column of zeros stay plain, and so does the whole dictionary.
    for (const int ordinal : {2, 3, 5}) Encipher(files[{kItems, 13, ordinal}], key);
    Encipher(files[{kItems, 14, 4}], key);
  }

 private:
  static void WriteDictionary(OldDataBase& old) {
    constexpr uint32_t kCount = 82;
    std::vector<uint32_t> kinds;
    std::vector<std::string> names;
    for (const ENG_SysItemDescriptionRow& row : ENG_SysItemDescriptions().first(kCount)) {
      kinds.push_back(static_cast<uint32_t>(row.kind));
      names.emplace_back(row.columnName);
    }
    OldVolume& files = old.description;
    files[{kDictionary, 13, 0}] = old.Records(kCount);
    files[{kDictionary, 13, 2}] = old.Numbers(kinds);
    files[{kDictionary, 13, 3}] = old.Numbers(std::vector<uint32_t>(kCount));
    old.AddVarChars(files, {kDictionary, 4}, names, 30, 13, 14);
    files[{kDictionary, 13, 5}] = std::string(kCount, '\0');
  }

  // Three parallel columns: entry i of each belongs to record i + 1, so they must grow together.
  std::vector<uint32_t> mKindRows;
  std::vector<uint32_t> mParents;
  std::vector<std::string> mValues;
};

// Tables "a" and "b", each with an indexed VarChar and a Text whose deleted list is broken.
OldDataBase Make393(bool foreign = false, const Keys& keys = {}) {
  OldDataBase old{393, foreign};
  old.structureEncrypted = !keys.structure.empty();
  OldSchema schema;
  const RecID root = schema.Add(kNoRecord, Kind::DataBase);
  schema.Add(root, Kind::BaseObjectLastID, "2");
  schema.AddKey(root, Kind::Encrypted, Kind::EncryptedExample, keys.data);
  for (const uint32_t id : {1, 2}) {
    // Only table "b" can have a key of its own.
    const std::string ownKey = id == 2 ? keys.table : "";
    const RecID table = schema.Add(root, Kind::BaseObject);
    schema.Add(table, Kind::BaseObjectName, id == 1 ? "a" : "b");
    schema.Add(table, Kind::BaseObjectID, std::to_string(id));
    schema.AddKey(table, Kind::BaseObjectEncrypted, Kind::BaseObjectEncryptedExample, ownKey);
    const RecID word = schema.AddField(table, "word", 26);
    schema.Add(word, Kind::FieldMaxLength, "40");
    schema.Add(word, Kind::FieldIndexed, "1");
    const RecID note = schema.AddField(table, "note", 17);
    if (!ownKey.empty()) schema.Add(note, Kind::FieldEncrypted, "1");

    old.data[{id, 3, 0}] = old.Records(static_cast<uint32_t>(kWords.size()));
    old.AddVarChars(old.data, {id, 2}, kWords, 3);
    old.AddChains({id, 3}, OldValues(kWords.size(), kNote), /*deletedBlocks=*/3);
    // A table's own key takes the place of the database key. With the keys "data" and "own", table
    // "a" is enciphered with the first and "b" with the second, never with both.
    Encipher(old.data[{id, 3, 2}], ownKey.empty() ? keys.data : ownKey);
    Encipher(old.blobs[{id, 7, 3}], ownKey.empty() ? keys.data : ownKey);
  }
  // The schema is written once all items are known, and under the structure key, which is
  // independent of the keys for the data.
  schema.WriteTo(old, keys.structure);
  return old;
}

void ExpectValues(ENG_BaseObject& table) {
  Rows rows;
  for (const std::string& word : kWords) rows.push_back({word, kNote});
  EXPECT_EQ(ReadRows(table), rows);
  // "last" is the tenth word, and finding it by prefix shows that the search on the field works as
  // well as its stored values.
  EXPECT_EQ(ListOf(*FieldOf(table, "word").FindPrefix("la")), RecIDs{10});
}

void ExpectConverted(OldEngine& db) {
  EXPECT_EQ(db.ReadVersion(), 400);
  ExpectValues(db["a"]);
  ExpectValues(db["b"]);
  const Rows dictionary = ReadRows(db["sysItemDescription"]);
  // WriteDictionary wrote 82 rows, so the missing one has been added. In the row checked next, the
  // second cell was written as 0 and now reads 1, the link to its parent.
  ASSERT_EQ(dictionary.size(), 83);
  EXPECT_EQ(dictionary[10], (Row{"-100", "1", "DateFormat", "0"}));
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(Format393, PagesDeletedListsAndTheDictionaryAreRepaired) {
  for (const bool foreign : {false, true}) {
    OldEngine db(Make393(foreign));
    // The first opening converts, and the second has to read what the first one stored.
    for (int open = 0; open < 2; ++open) {
      db.Reopen();
      ExpectConverted(db);
    }
  }
}

TEST(Format393, WrongKeysCostNothing) {
  for (const bool foreign : {false, true}) {
    OldEngine db(Make393(foreign, {"data", "structure"}));
    // One key is wrong at a time, so each error can be told from the other. Neither attempt may
    // change the version, and the right keys must still convert the database afterwards.
    EXPECT_ERROR(WrongStructureEncryptionKey, db.Reopen({"data", "wrong"}));
    EXPECT_ERROR(WrongEncryptionKey, db.Reopen({"wrong", "structure"}));
    EXPECT_EQ(db.ReadVersion(), 393);
    db.Reopen({"data", "structure"});
    ExpectConverted(db);
  }
}

TEST(Format393, StaysTheFormatUntilTheLastKeyIsGiven) {
  for (const bool foreign : {false, true}) {
    OldEngine db(Make393(foreign, {.data = "data", .table = "own"}));
    db.Reopen();
    // This key opens "a" but not "b", so the conversion can't finish. The row and the schema
    // version written in the meantime must outlast the next opening.
    db->SetEncryption(MakeKey("data"));
    ExpectValues(db["a"]);
    AddRow(db["a"], {"added", kNull});
    db->SetSchemaVersion(8);
    EXPECT_EQ(db.ReadVersion(), 393);

    db.Reopen({"data"});
    EXPECT_EQ(db->GetSchemaVersion(), 8);
    EXPECT_EQ(ReadRows(db["a"]).back(), (Row{"added", kNull}));
    // Record 11 is the row added above. It has to go because ExpectConverted compares "a" with the
    // ten original words.
    DeleteRecord(db["a"], 11);
    EXPECT_ERROR(WrongEncryptionKey, ReadRows(db["b"]));
    EXPECT_EQ(db.ReadVersion(), 393);

    // The record that is current is read as soon as the key is there.
    db["b"].GoToRecord(3);
    // The last missing key completes the conversion in the open database, with no further opening.
    db["b"].SetEncryption(MakeKey("own"));
    ExpectConverted(db);
  }
}

TEST(Format393, AFieldThatCannotBeRepairedStaysLocked) {
  OldDataBase old = Make393(false, {.table = "own"});
  // One bit of the enciphered "word" column is flipped. The field "note" is sound and accepts the
  // key by itself, but as long as "word" stays locked the version can't advance.
  old.data[{2, 3, 2}].back() ^= 1;
  OldEngine db(old);
  db.Reopen();
  EXPECT_ERROR(CorruptedVarChar, db["b"].SetEncryption(MakeKey("own")));
  FieldOf(db["b"], "note").SetEncryption(MakeKey("own"));
  EXPECT_TRUE(FieldOf(db["b"], "word").IsLocked());
  EXPECT_EQ(db.ReadVersion(), 393);
}

// The files table of each volume is widened as it is accepted, so a volume of a version that is not
// converted is refused before any other is.
TEST(Format393, AVolumeOfAnotherOldVersionIsRefusedBeforeAnyIsWidened) {
  for (const char* extension : {".dat", ".ind"}) {
    OldEngine db(Make393());
    const std::string path = db.GetLocation() + extension;
    RawVolume volume(ReadFileBytes(path));
    // Only the low 16 bits of this word are replaced by 391; the upper half is kept.
    volume.Put(4, (volume.Get(4) & 0xFFFF0000) | 391);
    WriteFileBytes(path, volume.GetBytes());
    // The snapshot is taken after the version was altered, so any difference found later comes
    // from the refused opening.
    const auto before = db.ReadFiles();
    EXPECT_ERROR(CantReadDomain, db.Reopen()) << extension;
    EXPECT_TRUE(db.ReadFiles() == before) << extension;
  }
}

TEST(Format393, AFailedConversionIsRepeated) {
  const OldDataBase old = Make393();
  OldEngine db(old);
  db.FillDiskAtEveryWrite(old, [&] { ExpectConverted(db); });
}

TEST(Format393, DoesNotOpenReadOnly) {
  OldEngine db(Make393());
  const auto before = db.ReadFiles();
  // A read-only opening can't write the conversion, so it is refused and the files must stay as
  // they were.
  EXPECT_ERROR(CantReadDomain, db.ReopenReadOnly());
  EXPECT_TRUE(db.ReadFiles() == before);
}

}  // namespace
}  // namespace korrindel
