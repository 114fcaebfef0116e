/*
 * Feeds XML dumps to the loader and checks the error code, the rows and the flags that come out.
 * The string helpers nest: fields go into a table, tables into a schema, records into the data of
 * a named table, and Document joins the two halves. Load fills the copy that GetCopy returns,
 * while LoadInto fills the database it is given, so tests that need existing rows or a read-only
 * database use the latter. During a load Unique flags are suspended and pointers wait in a
 * temporary field until their records are known, so many tests check that the flags are back and
 * the field is gone.
 */
#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/link/object_ptr.h"
#include "engine/schema/sys_item.h"
#include "fields/blob/blob_field.h"
#include "tests/dump/dump_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using enum KRN_FieldFlags;
using std::string;

// Parser errors arrive as KRN_Error values with the parser's own numbers, so one table of cases
// can hold both kinds.
KRN_Error Expat(XML_Error code) { return static_cast<KRN_Error>(code); }

// The element may carry attributes: the closing tag takes only the part before the first space, or
// the whole text if there is none. Content is not escaped, which lets callers pass nested
// elements, entity references or deliberately broken markup.
string Tag(const string& element, const string& content) {
  return "<" + element + ">" + content + "</" + element.substr(0, element.find(' ')) + ">";
}
// The name stands in single quotes without escaping, so it must not hold an apostrophe, an
// ampersand or an opening angle bracket.
string Named(const string& element, const string& name, const string& content = "") {
  return Tag(element + " Name='" + name + "'", content);
}
// Further properties such as Unique or Target go in through more, as siblings that follow Type.
string Field(const string& name, const string& type, const string& more = "") {
  return Named("FieldDesc", name, Tag("Type", type) + more);
}
string Table(const string& name, const string& fields) {
  return Named("BaseObjectDesc", name, fields);
}
string Data(const string& name, const string& records) {
  return Named("BaseObjectData", name, records);
}
// The recID is the number that pointers in the dump refer to, not the row that the record gets:
// records 5 and 9 loaded into an empty table become rows 1 and 2.
string Record(const string& recID, const string& field, const string& value) {
  return Tag("Record", Named("f", "RecID", recID) + Named("f", field, value));
}
string Schema(const string& tables) {
  return Tag("DatabaseDesc", Tag("DatabaseSegment", "1024") + tables);
}
// Without data the document still has an empty DatabaseData element.
string Document(const string& tables, const string& data = "") {
  return Tag("Database", Schema(tables) + Tag("DatabaseData", data));
}

// One table, whose Unique field points at its own records.
const string kLinked = Table("t", Field("p", "ObjectPtr", Tag("Unique", "1") + Tag("Target", "t")));

// All cases share one fixture. A load that succeeds must leave the copy open and one that fails
// must leave it closed, and in both cases a file on disk must hold no temporary field.
TEST(DumpLoader, MisshapenDocumentsGiveTheirCodesAndLeaveNoTemporaryField) {
  using enum KRN_Error;
  // The record points at itself, so its link can be resolved without a second record. Many cases
  // put it in front of the damage, so that a whole record has been read before the error comes.
  const string record = Record("5", "p", "5");
  // Each entity repeats the one before it three times, so e29 stands for 16 times 3 to the 29th
  // characters, about 10 to the 15th, from a document of a few kilobytes. The parser has to stop
  // at its amplification limit instead of expanding it.
  string bomb = "<!DOCTYPE a [<!ENTITY e0 'xxxxxxxxxxxxxxxx'>";
  for (int i = 1; i < 30; ++i) {
    const string inner = "&e" + std::to_string(i - 1) + ";";
    bomb += "<!ENTITY e" + std::to_string(i) + " '" + inner + inner + inner + "'>";
  }
  TestDumps db;
  const std::pair<string, KRN_Error> cases[] = {
      {"", Expat(XML_ERROR_NO_ELEMENTS)},
      {bomb + "]><a>&e29;</a>", Expat(XML_ERROR_AMPLIFICATION_LIMIT_BREACH)},
      {Document(kLinked, Data("t", record + "<Record></f>")), Expat(XML_ERROR_TAG_MISMATCH)},
      {Document(kLinked, Data("t", record + "&#1;")), Expat(XML_ERROR_BAD_CHAR_REF)},
      {Document(Field("a", "Long")), SyntaxError},
      {Document(Table("t", "<Unique/>")), SyntaxError},
      {Document("<BaseObjectDesc/>"), SyntaxError},
      {Document(Table("t", "<FieldDesc/>")), SyntaxError},
      {Document(kLinked, Field("late", "Long")), SyntaxError},
      {Document(kLinked, "<BaseObjectData/>"), SyntaxError},
      {Document(kLinked, Data("t", record) + record), SyntaxError},
      {Document(kLinked, Data("t", record + "<Record><f/></Record>")), SyntaxError},
      {Document(kLinked, Data("t", "<DatabaseData/>" + record)), SyntaxError},
      {Document(kLinked, Data("t", record) + Data("T", "")), BaseObjectNotFound},
      {Document(kLinked + Data("t", record)), BaseObjectNotFound},
      {Document(Table("t", Field("a", "long"))), CannotCreateField},
      {Document(Table("t", Field("a", "Sound"))), CannotCreateField},
      {Document(Table("t", Field("a", "ID"))), CannotCreateField},
      {Document(Table("t", Field("RecID", "Long"))), CannotCreateField},
      {Document(Table("t", Field("a", "Long") + Field("A", "Long"))), CannotCreateField},
      {Document(Table(string(db->GetSysItem()->GetName()), "")), BaseObjectError},
      {Document(kLinked + Table("t", Field("p", "Long"))), WrongFieldType},
      {Document(Table("t", Field("v", "VarChar", Tag("MaxLength", "-1")))), InvalidFieldLength},
      // Well-formed, but no dump, or none that creates the closed database.
      {"<?xml version=\"1.0\"?><Foo><Bar/></Foo>", SyntaxError},
      {"<Database Name=\"x\"></Database>", SyntaxError},
      {Tag("Database", Tag("DatabaseMode", "1")), DatabaseIsNotOpened},
      // Odd, but not wrong.
      {Tag("x", Schema(kLinked) + Data("t", record)), KRN_Error::None},
      {Tag("x", Document(kLinked, Data("t", record)) + Data("t", Record("6", "p", "6"))),
       KRN_Error::None},
      {Document(kLinked,
                Data("t", Tag("Record", Named("Record", "p", Named("DatabaseData", "x"))))),
       KRN_Error::None},
      {Document(Table("t", Field("s", "String") + Field("b", "BLOB", Tag("SegmentSize", "-1"))),
                Data("t", Record("1", "s", "x") + Record("3", "b", "41"))),
       KRN_Error::None},
  };
  for (const auto& testCase : cases) {
    const string& document = testCase.first;
    SCOPED_TRACE(document);
    EXPECT_ERROR(testCase.second, db.Load(document));
    EXPECT_EQ(db.GetCopy().IsOpen(), testCase.second == KRN_Error::None);
    // A load can fail before there is a file, and then there is nothing to reopen.
    if (!platform::FileExists(db.GetCopyPath() + ".kor")) continue;
    // Reopening makes the check look at the fields stored in the file, not at those in memory.
    // After a failed load the copy is closed already, so Close is also called on a closed database
    // here.
    db.GetCopy().Close();
    db.GetCopy().Open(db.GetCopyPath());
    EXPECT_FALSE(HasTemporaryFields(db.GetCopy()));
  }
}

// Loads into the open database, so that the table can be inspected after each failure without
// reopening anything.
TEST(DumpLoader, DocumentCutAnywhereIsAParseErrorThatRestoresUnique) {
  TestDumps db;
  const string document = Document(kLinked, Data("t", Record("5", "p", "5")));
  for (size_t length = 0; length < document.size(); length += 5) {
    const KRN_Error code = ErrorOf([&] { db.LoadInto(*db, document.substr(0, length)); });
    // A cut between two tokens leaves the root unfinished and counts as no elements, and a cut
    // inside a tag is an unclosed token. The empty prefix gives the first code too.
    EXPECT_TRUE(code == Expat(XML_ERROR_NO_ELEMENTS) || code == Expat(XML_ERROR_UNCLOSED_TOKEN));
    // Short prefixes end before the table is described, so it may not exist. Where it does, it is
    // dropped at the end, so that the next prefix again starts without it.
    if (ENG_BaseObject* table = db->FindBaseObject("t")) {
      EXPECT_EQ(FieldNames(*table), Row{"p"}) << length;
      EXPECT_TRUE(FieldOf(*table, "p").IsUnique()) << length;
      table->Drop();
    }
  }
}

TEST(DumpLoader, ParseErrorTellsItsPlaceEvenWhenUniqueCannotBeRestored) {
  TestDumps db;
  try {
    db.Load(Document(kLinked, Data("t", Record("1", "p", "2") + Record("2", "p", "1") + "\n <>")));
    // Without this a load that raised no error would pass the test.
    FAIL();
  } catch (const xKRN_Exception& error) {
    EXPECT_EQ(error.ErrorString(), "not well-formed (invalid token), line: 2, position 2");
  }
  EXPECT_FALSE(db.GetCopy().IsOpen());
}

// The last field fails once for its type and once because n is taken. The method m names k, which
// comes after it in the list, so its flags must survive although its formula could not be resolved
// when m was read.
TEST(DumpLoader, FieldThatCannotBeMadeLeavesTheEarlierOnesWithTheirFlags) {
  TestDumps db;
  const string unique = Tag("Unique", "1") + Tag("Nullable", "1");
  for (const string& bad : {Field("x", "Sound"), Field("n", "Long")}) {
    SCOPED_TRACE(bad);
    EXPECT_ERROR(KRN_Error::CannotCreateField,
                 db.Load(Document(Table("t", Field("n", "Long", unique) +
                                                 Field("m", "Long", unique + Tag("Method", "k")) +
                                                 Field("k", "Long") + bad))));
    // The failed load leaves the copy closed, so the flags read below are those that were stored.
    db.GetCopy().Open(db.GetCopyPath());
    const ENG_BaseObject& t = *db.GetCopy().FindBaseObject("t");
    for (const char* name : {"n", "m"}) {
      EXPECT_EQ(FieldOf(t, name).GetFlags() & (Unique | Nullable), Unique | Nullable) << name;
    }
  }
}

// Whatever a damaged document makes of the copy, it opens, is sound, and has its Unique flags back.
TEST(DumpLoader, RandomlyDamagedDocumentLeavesASoundDataBase) {
  TestDumps db;
  ENG_BaseObject& t = db.AddTable(
      "t", {{"s", VarChar, Nullable}, {"n", Long, Unique}, {"d", Date}, {"b", BLOB}, {"x", Text}});
  // The unique pointer and the unique method are the fields whose flags depend most on the links
  // being finished. The method m has no cell in the rows below, since it is computed.
  AddColumn(t, {"p", ObjectPtr, Unique, {.target = &t}});
  AddColumn(t, {"m", Long, Unique, {.methodText = "n * 2"}});
  ENG_BaseObject& u = db.AddTable("u", {{"f", Double}});
  AddColumn(u, {"q", ObjectPtr, None, {.target = &t}});
  AddRows(t, {{"a", "1", "1/2/2003", "xyz", "hello", "2"}, {kNull, "2", "3/4/2005", "", "", "1"}});
  AddRows(u, {{"0.5", "1"}, {"1e300", "2"}});
  const string dump = db.Dump(ENG_DumpType::XML);

  // The empty piece turns an edit into a plain deletion. The others break the markup, put in bytes
  // or references that XML forbids, give numbers out of range, or move valid elements to places
  // where they do not belong.
  const string pieces[] = {"",
                           "<",
                           ">",
                           "/",
                           "&",
                           "'",
                           "\x01",
                           "\xFF",
                           "&#0;",
                           "&#300;",
                           "-1",
                           "9999999999",
                           "<Record>",
                           "</Record>",
                           "<f n='p'>",
                           "</f>",
                           Tag("Type", "Long"),
                           Tag("Unique", "1"),
                           Tag("Target", "u"),
                           Tag("Method", "s +"),
                           Tag("MaxLength", "0"),
                           "</BaseObjectDesc>",
                           "</DatabaseDesc>",
                           "<BaseObjectData Name='u'>"};
  // The fixed seed repeats the same sequence of edits in each run, so a failing round can be
  // reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    string document = dump;
    for (uint32_t edits = 1 + random() % 4; edits-- > 0;) {
      const size_t at = random() % document.size();
      // About one edit in three overwrites up to 39 bytes, and the rest only insert.
      const size_t length = random() % 3 == 0 ? random() % 40 : 0;
      document.replace(at, std::min(length, document.size() - at),
                       pieces[random() % std::size(pieces)]);
    }
    SCOPED_TRACE(document);
    // Any outcome is accepted, since some edits leave a valid document. Only the state of the copy
    // counts.
    ErrorOf([&] { db.Load(document); });
    ENG_DataBase& copy = db.GetCopy();
    // A file that a failed load left behind must open without an error.
    if (!copy.IsOpen() && platform::FileExists(db.GetCopyPath() + ".kor")) {
      ASSERT_EQ(ErrorOf([&] { copy.Open(db.GetCopyPath()); }), KRN_Error::None);
    }
    if (!copy.IsOpen()) continue;
    EXPECT_FALSE(HasTemporaryFields(copy));
    // A Unique flag that the load suspended leaves this one behind.
    for (const auto& table : copy.GetUserBaseObjects()) {
      for (const KRN_BaseField* field : table->GetFieldList()) {
        EXPECT_TRUE(field->IsUnique() || !field->HasFlags(WasUnique)) << field->GetName();
      }
    }
    std::string report;
    EXPECT_TRUE(copy.Diagnose(report, /*verbose=*/false)) << report;
    copy.Close();
  }
}

TEST(DumpLoader, NeedsAnOpenAndWritableDataBase) {
  TestDumps db;
  // The table comes without the DatabaseSegment that Schema puts in front of it, and the load
  // finds no open database to create it in.
  EXPECT_ERROR(KRN_Error::DatabaseIsNotOpened, db.Load(Tag("DatabaseDesc", kLinked)));
  // The dump is made before the database becomes read-only, so that the refusal can come only from
  // the load.
  const string dump = db.Dump(ENG_DumpType::XML);
  db.ReopenReadOnly();
  EXPECT_ERROR(KRN_Error::CannotBeUpdated, db.LoadInto(*db, dump));
}

TEST(DumpLoader, LimitsTheSegmentSize) {
  TestDumps db;
  // The size asked for is far above the limit, and the field gets 16 times 2 to the 20th, 16777216
  // bytes.
  db.LoadInto(*db, Document(Table("t", Field("b", "BLOB", Tag("SegmentSize", "2000000000")))));
  EXPECT_EQ(FieldOf<BF_BLOB>(db["t"], "b").GetSegmentSize(), 16u << 20);
}

TEST(DumpLoader, ReadsNoOtherFile) {
  TestDumps db;
  const string secret = db.GetFolder().PathOf("secret");
  // The file exists and is readable, so an entity that was followed would show its text between
  // the parentheses. The load succeeds and the entity adds nothing.
  WriteFileText(secret, "secret");
  db.LoadInto(*db, "<!DOCTYPE Database [<!ENTITY e SYSTEM 'file://" + secret + "'>]>" +
                       Document(Table("t", Field("s", "String", Tag("MaxLength", "20"))),
                                Data("t", Record("1", "s", "(&e;)"))));
  EXPECT_EQ(ReadRows(db["t"]), (Rows{{"()"}}));
}

TEST(DumpLoader, SkipsRepeatedUniqueValuesButNotPointersThatWaitForTheirLinks) {
  TestDumps db;
  const string unique = Tag("Unique", "1");
  // Records 5 and 9 become rows 1 and 2 and point at each other, so p is 2 and 1, and m, which is
  // p+10, is 12 and 11. In u the second 7 is left out without an error and the 8 behind it still
  // loads.
  db.LoadInto(*db, Document(Table("t", Field("p", "ObjectPtr", unique + Tag("Target", "t")) +
                                           Field("m", "Long", unique + Tag("Method", "p+10"))) +
                                Table("u", Field("n", "Long", unique)),
                            Data("t", Record("5", "p", "9") + Record("9", "p", "5")) +
                                Data("u", Record("1", "n", "7") + Record("2", "n", "7") +
                                              Record("3", "n", "8"))));
  EXPECT_EQ(ReadRows(db["t"]), (Rows{{"2", "12"}, {"1", "11"}}));
  EXPECT_TRUE(FieldOf(db["t"], "p").IsUnique() && FieldOf(db["t"], "m").IsUnique());
  EXPECT_EQ(ReadRows(db["u"]), (Rows{{"7"}, {"8"}}));
}

// A field keeps 504 bytes of its name, and so does the one in which a pointer waits for its links.
TEST(DumpLoader, LinksThePointersOfALongName) {
  TestDumps db;
  const string name(600, 'p');
  // The data names the field by all 600 characters while the table keeps 504, so the loader has to
  // match the two for the pointers to arrive.
  db.LoadInto(*db, Document(Table("t", Field(name, "ObjectPtr", Tag("Target", "t"))),
                            Data("t", Record("5", name, "9") + Record("9", name, "5"))));
  EXPECT_EQ(ReadRows(db["t"]), (Rows{{"2"}, {"1"}}));
  EXPECT_EQ(FieldNames(db["t"]), (Row{string(504, 'p')}));
  EXPECT_EQ(db.Diagnose(), "");
}

TEST(DumpLoader, FilledDataBaseKeepsItsPointersAndLinksTheNewRowsAmongThemselves) {
  TestDumps db;
  ENG_BaseObject& people = db.AddTable("people", {{"name", VarChar}, {"gone", Long}});
  AddColumn(people, {"boss", ObjectPtr, None, {.target = &people}});
  AddRows(people, {{"a", "1", "0"}, {"b", "2", "3"}, {"c", "3", "1"}});
  const string dump = db.Dump(ENG_DumpType::XML);

  // The dump still describes this field and holds its values. The load passes over them and does
  // not create the field again.
  people.DeleteField(FieldOf(people, "gone"));
  // Only the case changes, so the dump's field must still find this one.
  FieldOf(people, "name").SetName("NAME", /*store=*/true);
  db.LoadInto(*db, dump);
  // The three old rows keep their pointers. The new ones are rows 4 to 6, so a boss of 3 in the
  // dump becomes 6 and 1 becomes 4, while 0 stays 0.
  const Rows expected = {{"a", "0"}, {"b", "3"}, {"c", "1"}, {"a", "0"}, {"b", "6"}, {"c", "4"}};
  EXPECT_EQ(ReadRows(people), expected);
  EXPECT_EQ(db.Diagnose(), "");

  // The first clashes in type, String against VarChar, and the second in its target, t instead of
  // people.
  for (const string& other :
       {Field("name", "String"), Field("boss", "ObjectPtr", Tag("Target", "t"))}) {
    EXPECT_ERROR(KRN_Error::WrongFieldType,
                 db.LoadInto(*db, Document(kLinked + Table("people", other),
                                           Data("t", Record("1", "p", "1")))));
    EXPECT_EQ(ReadRows(people), expected);
    // The table t comes first in the document and is created, but gets no record: the clash is
    // found before any data is written.
    EXPECT_EQ(db["t"].GetRecordCount(), 0u);
  }
}

}  // namespace
}  // namespace korrindel
