/*
 * Pins the text of the XML dump: a whole database document byte for byte, then the escapes and the
 * form of each kind of value, then the document of a single table. The declaration and the larger
 * part of the DTD are the same for both kinds of document and are built once here, while each test
 * spells out the lines that differ.
 */
#include "dump/dump_xml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/dump/dump_fixture.h"
#include "tests/kernel/expect_error.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using enum KRN_FieldFlags;
using testing::HasSubstr;

// Under ISO-8859-1 a byte such as \xE9 stands for itself, so values can hold it unescaped.
const std::string kDeclaration =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n\n";

// From the first line that both kinds of document share.
std::string MakeRestOfProlog() {
  // The type is copied as given. Callers that pass "CDATA " with a space at its end get that space
  // before the tab, and the comparison needs it.
  const auto attribute = [](const std::string& element, const std::string& type) {
    return "<!ATTLIST " + element + "\n\tName\t" + type + "\t#REQUIRED\n>\n";
  };
  std::string text =
      "<!ELEMENT BaseObjectDesc (FieldCount, FieldDesc*) >\n" + attribute("BaseObjectDesc", "ID") +
      "<!ELEMENT FieldDesc (Type, Indexed, Unique, Nullable, IndexByWords, Compressed, Target?, "
      "DeletionControl?, MaxLength?, Language?, SegmentSize?, Method?) >\n" +
      attribute("FieldDesc", "ID");
  // The order of the names is the order of the lines in the document.
  for (const std::string leaf :
       {"Name", "DateFormat", "DateSeparator", "TimeSeparator", "BaseObjectCount", "FieldCount",
        "Type", "Indexed", "Unique", "Nullable", "IndexByWords", "Compressed", "Target",
        "DeletionControl", "MaxLength", "Language", "SegmentSize", "Method"}) {
    text += "<!ELEMENT " + leaf + " (#PCDATA)>\n";
  }
  return text + "<!ELEMENT BaseObjectData (RecordCount, IsPointedByObjectPTR, Record*) >\n" +
         attribute("BaseObjectData", "CDATA ") +
         "<!ELEMENT RecordCount (#PCDATA)>\n<!ELEMENT Record (Field*) >\n"
         "<!ELEMENT Field (#PCDATA) >\n" +
         attribute("Field", "CDATA ") + "]>\n\n\n";
}

TEST(DumpXML, WritesTheDocumentByteForByte) {
  TestDumps db;
  db->Close();
  // The document shows the file name, the segment size, the mode and the schema version, so the
  // test sets all four and does not rely on the fixture's choices.
  db->Create(db.GetFolder().PathOf("Shop"), 32768, KRN_StorageMode::SingleFile);
  db->SetSchemaVersion(0);
  AddRow(db.AddTable("Customer", {{"Name", String, Nullable, {.size = 20}}}), {"Smith & Co"});

  const std::string prolog = kDeclaration +
                             "<!DOCTYPE Database [\n"
                             "<!ELEMENT Database (DatabaseDesc, DatabaseData) >\n"
                             "<!ATTLIST Database\n\tName\tID\t#REQUIRED\n>\n"
                             "<!ELEMENT DatabaseDesc (DateFormat, DateSeparator, TimeSeparator, "
                             "BaseObjectCount, BaseObjectDesc*) >\n"
                             "<!ELEMENT DatabaseData (BaseObjectData*) >\n" +
                             MakeRestOfProlog();
  // Of the 48 line breaks, 9 come before the shared part, 8 from the two description elements, 18
  // from the leaves and 13 from the rest. A slip in the expected text shows up here before the
  // long comparison.
  EXPECT_EQ(std::count(prolog.begin(), prolog.end(), '\n'), 48);
  EXPECT_EQ(db.Dump(ENG_DumpType::XML), prolog + R"(<Database Name="Shop.kor">
	<DatabaseDesc Name="Shop.kor">
		<DatabaseMode>1</DatabaseMode>
		<DatabaseSegment>32768</DatabaseSegment>
		<SchemaVersion>0</SchemaVersion>
		<DateFormat>0</DateFormat>
		<DateSeparator>/</DateSeparator>
		<TimeSeparator>:</TimeSeparator>
		<BaseObjectCount>1</BaseObjectCount>
		<BaseObjectDesc Name="Customer">
			<FieldCount>1</FieldCount>
			<FieldDesc Name="Name">
				<Type>String</Type>
				<Indexed>0</Indexed>
				<Unique>0</Unique>
				<Nullable>1</Nullable>
				<IndexByWords>0</IndexByWords>
				<Compressed>0</Compressed>
				<MaxLength>20</MaxLength>
				<Language>ASCII</Language>
			</FieldDesc>
		</BaseObjectDesc>
	</DatabaseDesc>



	<DatabaseData>
		<BaseObjectData Name="Customer">
			<RecordCount>1</RecordCount>
			<Record>
				<f n="RecID">1</f>
				<f n="Name">Smith &amp; Co</f>
			</Record>
		</BaseObjectData>
	</DatabaseData>
</Database>
)");
}

TEST(DumpXML, EscapesNamesAndWritesEachKindOfValue) {
  TestDumps db;
  // A zero separator gives an empty element, and a space in the dates themselves. The '<' has to
  // be escaped in the element and in each time as well.
  db->SetDateSeparator('\0');
  db->SetTimeSeparator('<');
  // A parser trims an attribute of type ID and merges its runs of spaces. So the first space, the
  // last one and the second of two in a row are written as 256 + 32 = 288, while a single inner
  // space stays. XML 1.0 forbids \x01 even as a reference, so it becomes 256 + 1 = 257.
  AddRow(db.AddTable(" R&D \"\t\n\r\x01  x ", {{"s", VarChar},
                                               {"null", Long, Nullable},
                                               {"d", DateTime},
                                               {"t", Text},
                                               {"empty", BLOB},
                                               {"p", ObjectPtr},
                                               {"m", Long, None, {.methodText = "1<2"}}}),
         {"<'\"> \t\n\r\x1F\xE9", kNull, "1/2/2003 4:5:6", "0123456789abcdefg", ""});

  const std::string dump = db.Dump(ENG_DumpType::XML);
  // In an element, tabs, line feeds and quotes stay as they are, but a CR is escaped, because a
  // parser would turn it into a line feed. Text is written as 16 hex bytes to a line, so the 17th
  // byte of the value, 67, starts a second line. The null column and the calculated one have no
  // element at all, while the empty BLOB has an empty one.
  for (const char* piece :
       {"<DateSeparator></DateSeparator>\n\t\t<TimeSeparator>&lt;</TimeSeparator>",
        "Name=\"&#288;R&amp;D &quot;&#9;&#10;&#13;&#257; &#288;x&#288;\">",
        "<Language>ASCII</Language>\n\t\t\t\t<SegmentSize>128</SegmentSize>",
        "<Target></Target>\n\t\t\t\t<DeletionControl>0</DeletionControl>",
        "<Method>1&lt;2</Method>",
        "<f n=\"s\">&lt;'\"&gt; \t\n&#13;&#287;\xE9</f>\n"
        "\t\t\t\t<f n=\"d\">01 02 2003 04&lt;05&lt;06</f>\n"
        "\t\t\t\t<f n=\"t\">\n"
        "\t\t\t\t\t30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66\n"
        "\t\t\t\t\t67\n"
        "\t\t\t\t</f>\n"
        "\t\t\t\t<f n=\"empty\"></f>\n"
        "\t\t\t\t<f n=\"p\">0</f>\n"
        "\t\t\t</Record>"}) {
    EXPECT_THAT(dump, HasSubstr(piece));
  }
}

TEST(DumpXML, DocumentOfOneTableHasNoRecordsAndLoadsNothing) {
  TestDumps db;
  // With a record in the table, the missing data below is due to the kind of document and not to
  // an empty table.
  AddRow(db.AddTable("t"), {});
  ENG_DumpXML(db.GetDumpPath()).DumpBaseObject(db["t"]);

  const std::string document = ReadFileText(db.GetDumpPath());
  EXPECT_EQ(document, kDeclaration +
                          "<!DOCTYPE BaseObject [\n"
                          "<!ELEMENT BaseObject (BaseObjectDesc, BaseObjectData) >\n" +
                          MakeRestOfProlog() +
                          "<BaseObjectDesc Name=\"t\">\n\t<FieldCount>0</FieldCount>\n"
                          "</BaseObjectDesc>\n");
  // It holds no database to create.
  EXPECT_ERROR(KRN_Error::DatabaseIsNotOpened, db.Load(document));
  EXPECT_FALSE(db.GetCopy().IsOpen());
}

}  // namespace
}  // namespace korrindel
