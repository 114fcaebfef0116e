/*
 * Drives databases, tables, fields and cursors through the host's calls and compares their answers
 * with what a query or the files show. Where a change must last, a test takes the text of
 * Describe, closes and opens the database, and expects the same text again. LastError is read
 * right after the call it belongs to. The last test takes services away from the host and expects
 * the calls that need them to find nothing.
 */
#include "tests/binding/plugin_fixture.h"

namespace korrindel::test {
namespace {

using namespace std::string_literals;

using DataBases = PluginTest;

TEST_F(DataBases, ReportTheirState) {
  const Shop shop = MakeShop();
  shop.db.Set("SchemaVersion", 70000);
  shop.db.Set("Creator", "ABCD");
  shop.people.Call("GoToRecID", 2);
  EXPECT_EQ(shop.name.Get("RecID"), 2);
  shop.people.Call("DeleteRecord");
  shop.db.Call("Flush");
  // The version is cut to its low 16 bits: 70000 - 65536 = 4464. The creator that was set is not
  // kept either.
  EXPECT_EQ(shop.db.Get("SchemaVersion"), 4464);
  EXPECT_EQ(shop.db.Get("Creator"), "    ");
  EXPECT_EQ(shop.db.Get("Name"), mFolder.List().at(0));
  EXPECT_EQ(shop.people.Get("RecordCount"), 2);
  EXPECT_EQ(shop.people.Get("PhysicalRecordCount"), 3);
  // Of records 1, 2 and 3, the second is deleted but still counts as a physical one. The step back
  // from 3 must therefore pass over it and reach 1.
  EXPECT_TRUE(shop.people.Call("LastRecord") && shop.people.Call("PrevRecord"));
  EXPECT_EQ(shop.people.Call("GetRecID"), 1);
  shop.people.Call("DeleteAllRecords");
  EXPECT_EQ(shop.people.Get("RecordCount"), 0);
}

// A freed number is taken again by either way of adding: AddRecord gets 2, and after record 1 is
// deleted the INSERT gets 1. Record 3 keeps its number.
TEST_F(DataBases, GiveTheNumberOfADeletedRecordToTheNextOne) {
  const Shop shop = MakeShop();
  shop.people.Call("GoToRecID", 2);
  ASSERT_TRUE(shop.people.Call("DeleteRecord"));
  shop.people.Call("SetBlank");
  shop.id.Set("Value", 40);
  shop.name.Set("Value", "Di");
  shop.people.Call("AddRecord");
  EXPECT_EQ(shop.people.Call("GetRecID"), 2);
  shop.people.Call("GoToRecID", 1);
  ASSERT_TRUE(shop.people.Call("DeleteRecord"));
  EXPECT_EQ(shop.db.Call("SqlExecute", "INSERT INTO People (id, name) VALUES (50, 'Ed')"), 1);
  EXPECT_EQ(Query(shop.db, "SELECT RecID, name FROM People"), "1,Ed;2,Di;3,Cy;");
}

// A field made with New joins the current table. MakeShop leaves one, so the first succeeds; after
// the query there is none, and the second gives 303.
TEST_F(DataBases, AQueryWithColumnsLeavesNoCurrentTable) {
  const Shop shop = MakeShop();
  const Object late = mHost.New("KLong", "late");
  EXPECT_EQ(LastError(), 0);
  const Object rows = shop.db.Call("SqlSelect", "SELECT name FROM People");
  const Object later = mHost.New("KLong", "later");
  EXPECT_EQ(LastError(), 303);
}

TEST_F(DataBases, TheByteOrderMarkReachesTheFiles) {
  for (const int32_t mark : {1, 2}) {
    const Object db = mHost.New("KDataBase");
    ASSERT_TRUE(db.Call("Create", Item(std::to_string(mark)), kSingleFile, kSegmentSize, mark));
  }
  const std::vector<std::string> names = mFolder.List();
  EXPECT_NE(ReadFileText(mFolder.PathOf(names.at(0))).substr(0, 16),
            ReadFileText(mFolder.PathOf(names.at(1))).substr(0, 16));
}

TEST_F(DataBases, KeysAreAllTheBytesOfTheirStrings) {
  const Shop shop = MakeShop();
  const std::string before = Describe(shop.db);
  // The database has no keys yet, so the old key is nil here and an empty string below. The s
  // suffix keeps the whole new key, which a plain literal would end at its zero byte.
  shop.db.Call("ChangeEncryption", nullptr, "data\0key"s);
  shop.db.Call("ChangeStructureEncryption", "", "structure");
  shop.db.Call("Close");

  const auto openWith = [&](const Value& dataKey, const Value& structureKey) {
    shop.db.Call("SetEncryption", dataKey);
    shop.db.Call("SetStructureEncryption", structureKey);
    Open(shop.db);
    return LastError();
  };
  EXPECT_EQ(openWith("data\0key"s, nullptr), 328);
  // "data" is the key up to its zero byte. Were keys read as C strings, this open would succeed.
  EXPECT_EQ(openWith("data", "structure"), 326);
  EXPECT_EQ(openWith("data\0key"s, "structure"), 0);
  EXPECT_EQ(shop.db.Get("Encrypted"), true);
  EXPECT_EQ(Describe(shop.db), before);
}

TEST_F(DataBases, TablesAndFieldsHaveKeysOfTheirOwn) {
  const Shop shop = MakeShop();
  shop.people.Call("FirstRecord");
  shop.photo.Call("PutFormatedPict", 7, "abc");
  shop.people.Call("UpdateRecord");
  const std::string before = Describe(shop.db);
  for (const Object& item : {shop.orders, shop.notes, shop.data, shop.photo})
    item.Call("ChangeEncryption", nullptr, "key");
  shop.db.Call("Close");
  // Opens without a key, because those set above belong to one table and three fields, not to the
  // database.
  ASSERT_TRUE(Open(shop.db));
  shop.people.Call("FirstRecord");
  EXPECT_EQ(shop.notes.Get("Value"), nullptr);
  EXPECT_EQ(LastError(), 326);

  // Without its key no read gets past the field.
  const std::pair<const Object&, std::vector<Value>> kReads[] = {
      {shop.notes, {"GetString"}},  {shop.notes, {"ReadRawData"}},
      {shop.data, {"ReadRawData"}}, {shop.data, {"ReadRawData", 2, 1}},
      {shop.photo, {"GetPicture"}}, {shop.photo, {"GetFormatedPict"}},
  };
  for (const auto& [field, call] : kReads) {
    const Value result =
        field.Dispatch(host::Role::Method, call[0].AsText(), std::span(call).subspan(1));
    EXPECT_EQ(LastError(), 326) << call[0];
    EXPECT_EQ(result, nullptr) << call[0];
  }
  for (const Object& item : {shop.orders, shop.notes, shop.data, shop.photo}) {
    EXPECT_EQ(item.Get("Encrypted"), true);
    item.Call("SetEncryption", "key");
  }
  EXPECT_EQ(Describe(shop.db), before);
}

TEST_F(DataBases, AreDumpedAndLoaded) {
  const Shop shop = MakeShop();
  // The kind 3 is not known, and the folder must still hold just the database's one file.
  shop.db.Call("Dump", Item("nothing"), 3);
  EXPECT_EQ(mFolder.List().size(), 1u);
  shop.db.Call("Dump", Item("sql"), 257);
  EXPECT_NE(ReadFileText(mFolder.PathOf("sql")).find("INSERT INTO"), std::string::npos);

  shop.db.Call("Dump", Item("xml"), 2);
  const Object copy = mHost.New("KDataBase");
  copy.Call("LoadDump", Item("xml"), Item("copy"), 2);
  EXPECT_EQ(LastError(), 0);
  EXPECT_EQ(Describe(copy), Describe(shop.db));
}

TEST_F(DataBases, BoundValuesAreDataAndAreReleasedAfterAFailure) {
  const Shop shop = MakeShop();
  const host::StringArray binds{{"O'B\"", nullptr}};
  EXPECT_EQ(
      shop.db.Call("SqlExecute", "UPDATE People SET name = :1, notes = :2 WHERE id > 10", binds),
      2);
  // The quotes arrive as they are, since a bound value is not parsed as SQL; the nil shows as
  // nothing after the comma.
  EXPECT_EQ(Query(shop.db, "SELECT name, notes FROM People WHERE id = 30"), "O'B\",;");
  EXPECT_EQ(shop.db.Call("SqlExecute", "UPDATE Nowhere SET name = :1", binds), 0);
  EXPECT_EQ(LastError(), 602);
  // Runs right after the failed statement and with an empty array, so it must not meet the values
  // bound before.
  EXPECT_EQ(shop.db.Call("SqlExecute", "DELETE FROM Orders", host::StringArray()), 2);
}

// The schema keeps the first 504 bytes of a name. Each way in which a name is given must leave the
// table or field with just those bytes, or the database no longer opens under its declarations.
TEST_F(DataBases, AreNamedWithTheBytesThatTheSchemaKeeps) {
  const auto kept = [](char letter) { return std::string(504, letter); };
  // Makes 600 bytes: the 504 that are kept and 96 more. Names of one letter that differ in the
  // tail alone, such as given('M') and given('M', '-'), are thus the same name to the schema.
  const auto given = [&](char letter, char tail = '+') {
    return kept(letter) + std::string(96, tail);
  };
  const Shop shop = DeclareShop();
  shop.orders.Set("Name", given('O'));
  shop.amount.Set("Name", given('A'));
  ASSERT_TRUE(Create(shop.db));
  const Object made = shop.db.Call("CreateBaseObject", given('M'));
  const Object field = made.Call("CreateLongField", given('F'), nullptr);
  const Object column = made.Call("CreateField", given('C'), 10, 20);
  shop.people.Set("Name", given('P'));
  shop.name.Set("Name", given('N'));

  const std::pair<const Object&, char> kNames[] = {
      {shop.orders, 'O'}, {shop.amount, 'A'}, {made, 'M'},      {field, 'F'},
      {column, 'C'},      {shop.people, 'P'}, {shop.name, 'N'},
  };
  // Looks up with the other tail than the one used for naming, so a search must shorten its name
  // as well.
  const auto expectNames = [&] {
    for (const auto& [object, letter] : kNames) EXPECT_EQ(object.Get("Name"), kept(letter));
    const Object table = shop.db.Call("BaseObject", given('M', '-'));
    const Object found = table.Call("Field", given('F', '-'));
    EXPECT_EQ(found.Get("Name"), kept('F'));
  };
  expectNames();

  // Names that the schema would make one are refused as any name in use is.
  EXPECT_EQ(shop.db.Call("CreateBaseObject", given('M', '-')), nullptr);
  EXPECT_EQ(LastError(), 501);
  EXPECT_EQ(made.Call("CreateLongField", given('F', '-'), nullptr), nullptr);
  EXPECT_EQ(LastError(), 349);
  made.Set("Name", given('O', '-'));
  EXPECT_EQ(LastError(), 501);
  // People, Orders and the one made above; the refused table was not added.
  EXPECT_EQ(shop.db.Get("BaseObjectsCount"), 3);
  expectNames();

  const std::string before = Describe(shop.db);
  shop.db.Call("Close");
  ASSERT_TRUE(Open(shop.db)) << LastError();
  expectNames();
  EXPECT_EQ(Describe(shop.db), before);
}

using Cursors = PluginTest;

TEST_F(Cursors, MoveAndEdit) {
  const Shop shop = MakeShop();
  const Object cursor = shop.db.Call("SqlSelect", "SELECT name FROM People ORDER BY id DESC");
  const Object name = cursor.Call("StringField", 1);
  // The order is Cy, Bob, Ann, so one step back from the last is Bob.
  EXPECT_TRUE(cursor.Call("LastRecord") && cursor.Call("PrevRecord"));
  EXPECT_EQ(name.Get("Value"), "Bob");
  cursor.Set("CurrentPosition", -1);
  EXPECT_EQ(cursor.Get("CurrentPosition"), 0);
  cursor.Set("CurrentPosition", 3);
  // Takes Ann, the third, out of the cursor but not out of the table. UpdateAll and DeleteAll
  // below therefore spare her: they blank and then delete Cy and Bob.
  cursor.Call("DropRecord");
  cursor.Set("RecordCount", 7);
  EXPECT_EQ(cursor.Get("RecordCount"), 2);

  cursor.Call("SetBlank");
  EXPECT_TRUE(cursor.Call("UpdateAll"));
  EXPECT_EQ(Query(shop.db, "SELECT name FROM People"), "Ann;;;");
  EXPECT_TRUE(cursor.Call("DeleteAll"));
  EXPECT_EQ(Query(shop.db, "SELECT name FROM People"), "Ann;");
}

TEST_F(Cursors, ExportAndImportTakeTheFirstByteOfEachDelimiter) {
  const Shop shop = MakeShop();
  // The arguments are the field and the record delimiter, by default a tab and a carriage return;
  // nil stands for a zero byte. The last text is split after each \0 because "\0200" would be read
  // as the octal escape \020 and a 0.
  const std::pair<std::vector<Value>, std::string> kCases[] = {
      {{}, "20\t200\r30\t300\r"},
      {{";;;"}, "20;200\r30;300\r"},
      {{"|", "\n\r"}, "20|200\n30|300\n"},
      {{nullptr, "\n"},
       "20\0"
       "200\n30\0"
       "300\n"s},
  };
  // Copies each case, as the path has to be put before its delimiters.
  for (auto [arguments, text] : kCases) {
    const Object cursor = shop.db.Call("SqlSelect", "SELECT buyerId, amount FROM Orders");
    arguments.insert(arguments.begin(), Item("text"));
    cursor.Dispatch(host::Role::Method, "ExportText", arguments);
    EXPECT_EQ(ReadFileText(mFolder.PathOf("text")), text);
    // Empties the table, so that the rows found afterwards come from the import; they also serve
    // the next case.
    cursor.Call("DeleteAll");
    cursor.Dispatch(host::Role::Method, "ImportText", arguments);
    EXPECT_EQ(Query(shop.db, "SELECT buyerId, amount FROM Orders"), "20,200;30,300;");
  }
}

TEST_F(PluginTest, MissingServicesMeanAbsentData) {
  // Withheld before MakeShop, so that the shop is already made without them.
  mHost.GetOptions().withheldServices = {"PluginNewInstance",       "REALBuildString",
                                         "RuntimeUBound",           "RuntimeDirectReadStringArray",
                                         "newMemoryBlock",          "lockPictureDescription",
                                         "unlockPictureDescription"};
  const Shop shop = MakeShop();
  EXPECT_EQ(shop.db.Call("SqlSelect", "SELECT * FROM People"), nullptr);
  EXPECT_EQ(shop.people.Call("Field", "RecID"), nullptr);
  EXPECT_EQ(shop.notes.Get("Value"), nullptr);
  // The array cannot be read, yet the statement runs on all three rows.
  EXPECT_EQ(shop.db.Call("SqlExecute", "UPDATE People SET name = :1", host::StringArray{{"x"}}), 3);
  // The picture cannot be locked and counts as absent, which is no error.
  shop.photo.Call("SetPicture", host::Picture(std::vector<uint8_t>(40)));
  EXPECT_EQ(LastError(), 0);
}

}  // namespace
}  // namespace korrindel::test
