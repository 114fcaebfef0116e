/*
 * Checks the export of query results to delimited text and the import of such text through a
 * cursor, by comparing whole files and whole rows. The fixture's Export and Import share one file
 * path, so each call replaces what the one before wrote. Tests of the happy path go through these
 * helpers, while those that care about the cursor's position, cancellation or file errors hold the
 * cursor or importer themselves.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "query/text/text_importer.h"
#include "tests/kernel/expect_error.h"
#include "tests/platform/file_faults.h"
#include "tests/platform/temp_folder.h"
#include "tests/query/query_fixture.h"

namespace korrindel {
namespace {

using namespace std::string_literals;
using namespace test;
using enum KRN_FieldType;

constexpr KRN_FieldFlags kNullable = KRN_FieldFlags::Nullable;
constexpr KRN_FieldFlags kIndexed = KRN_FieldFlags::Indexed;
constexpr KRN_FieldFlags kUnique = KRN_FieldFlags::Unique;

class DelimitedText : public testing::Test {
 protected:
  std::string Export(std::string_view sql, char field = '\t', char line = '\r') {
    // The cursor is a temporary, gone before the file is read back.
    db.Open(sql)->ExportText({path, field, line});
    return ReadFileText(path);
  }

  // The rows of the cursor afterwards.
  Rows Import(std::string_view sql, std::string_view text, char field = '\t', char line = '\r') {
    WriteFileText(path, text);
    const auto cursor = db.Open(sql);
    cursor->ImportText({path, field, line});
    return ReadRows(*cursor);
  }

  TestQueries db;
  // Must stay declared before path, whose initializer uses it.
  const TempFolder folder;
  const std::string path = folder.PathOf("rows.txt");
};

TEST_F(DelimitedText, ExportQuotesOnlyWithTheComma) {
  // The row's s is "a""; with its quotes. Only with the comma are values quoted and inner quotes
  // doubled; with ';' the value's own semicolon stands bare beside the separator. The BLOB comes
  // out empty, and null and empty text look the same.
  AddRows(db.AddTable("t", {{"n", Long, kNullable}, {"s", VarChar}, {"b", BLOB}, {"x", Text}}),
          {{"-7", R"("a"";)", "data", "b,c"}, {kNull, "", kNull, kNull}});
  EXPECT_EQ(Export("SELECT * FROM t"), "-7\t\"a\"\";\t\tb,c\r\t\t\t\r");
  EXPECT_EQ(Export("SELECT s, RecID FROM t", ';', '\n'), "\"a\"\";;1\n;2\n");
  EXPECT_EQ(Export("SELECT * FROM t", ','), R"("-7","""a"""";","","b,c")"
                                            "\r"
                                            R"("","","","")"
                                            "\r");
  // A result without rows gives an empty file, with no heading line.
  EXPECT_EQ(Export("SELECT * FROM t WHERE n = 1"), "");
}

TEST_F(DelimitedText, ExportFollowsTheKindOfResult) {
  ENG_BaseObject& a = db.AddTable("a", {{"id"}, {"name", VarChar}});
  AddRows(a, {{"1", "x"}, {"2", "y"}, {"3", "z"}});
  AddRows(db.AddTable("b", {{"ref"}, {"n", Long, kNullable}}),
          {{"2", "20"}, {"1", "10"}, {"2", "5"}});

  // Group 2 sums 20 and 5 to 25. The file has the groups by ref, so the descending order of the
  // sum does not show in it.
  EXPECT_EQ(Export("SELECT ref, sum(n) FROM b GROUP BY ref ORDER BY 2 DESC"), "1\t10\r2\t25\r");

  // The outer join keeps z, which has no partner in b, with an empty n. Exporting this joined
  // result leaves the cursor on its last row, the fourth.
  const auto joined = db.Open("SELECT name, n FROM a, b WHERE id *= ref ORDER BY name, n");
  joined->ExportText({path});
  EXPECT_EQ(ReadFileText(path), "x\t10\ry\t5\ry\t20\rz\t\r");
  EXPECT_EQ(joined->GetCurrentPosition(), 4);

  // Here the cursor stays where it was. The edit of row 2 is still pending, so the file has the
  // stored "y", and the edit outlives the export.
  const auto plain = db.Open("SELECT name FROM a ORDER BY name DESC");
  plain->GoToRecord(2);
  plain->GetField(1)->SetString("edited");
  plain->ExportText({path});
  EXPECT_EQ(ReadFileText(path), "z\ry\rx\r");
  EXPECT_EQ(plain->GetCurrentPosition(), 2);
  EXPECT_EQ(ReadRow(*plain), Row{"edited"});
}

TEST_F(DelimitedText, AwkwardValuesSurviveACommaFile) {
  std::mt19937 random(5);
  const auto makeText = [&](size_t length) {
    std::string text(length, ' ');
    // The divisor has to equal the number of characters in the literal, which are eight with the
    // quote counted twice.
    for (char& c : text) c = "\"\",\r\n\ta\xE9"[random() % 8];
    return text;
  };
  const std::vector<Column> columns = {
      {"s", String}, {"v", VarChar}, {"b", VarBinary}, {"x", Text}};
  Rows rows;
  for (int i = 0; i < 300; ++i) {
    // At most 40 bytes go into v, since a longer value would be cut on import and not compare
    // equal. Rows 0, 100 and 200 get a text of 100,000 bytes, longer than one window of the
    // reader.
    rows.push_back({makeText(random() % 5), makeText(random() % 41), "\0"s + makeText(3),
                    makeText(i % 100 == 0 ? 100'000 : 1 + random() % 900)});
  }
  AddRows(db.AddTable("source", columns), rows);
  ENG_BaseObject& copy = db.AddTable("copy", columns);

  for (const char line : {'\r', '\n'}) {
    copy.DeleteAllRecords();
    const std::string text = Export("SELECT * FROM source", ',', line);
    // A plain comparison, so that a failure does not print the huge texts.
    EXPECT_TRUE(Import("SELECT * FROM copy", text, ',', line) == rows);
  }
  EXPECT_EQ(db.Diagnose(), "");
}

TEST_F(DelimitedText, ImportReadsWhatOthersWrite) {
  struct Case {
    std::string text;
    char field;
    char line;
    Rows expected;
  };
  // With the comma, a line feed after '\r' is skipped, quoted text keeps separators and line ends,
  // and a doubled quote gives one. A quote inside an unquoted value, or one not followed by a
  // separator, stays as it is. An unclosed quote runs to the end of the text, and a last line
  // needs no line end. With the tab, quotes are ordinary characters, '\v' becomes '\r', surplus
  // fields are dropped, and text without the line character gives no row. Fifty characters are cut
  // to the column's 40.
  const Case cases[] = {
      {"a,b\nc,d\n", ',', '\n', {{"a", "b"}, {"c", "d"}}},
      {"a,\"b\"\r\n\"c\r\n,\",d\r\n", ',', '\r', {{"a", "b"}, {"c\r\n,", "d"}}},
      {"\"a\"\"b\",\"a\"\",b\"\n", ',', '\n', {{"a\"b", "a\",b"}}},
      {"5\" nail,\"a\"b\"\n", ',', '\n', {{"5\" nail", "a\"b"}}},
      {"\"\",\n\nx,\"last\"", ',', '\n', {{kNull, kNull}, {kNull, kNull}, {"x", "last"}}},
      {"a\nb,\"open\n,\"\"", ',', '\n', {{"a", kNull}, {"b", "open\n,\""}}},
      {"\"a\"\"\t\"b\vc\tmore\r", '\t', '\r', {{R"("a"")", "\"b\rc"}}},
      {"a\0b\0"s, '\0', '\0', {{"a", kNull}, {"b", kNull}}},
      {std::string(50, 'x') + "\tb\r", '\t', '\r', {{std::string(40, 'x'), "b"}}},
      {"a\tb\nc\td\n", '\t', '\r', {}},
      {"", '\t', '\r', {}},
  };
  // Both columns are Nullable because empty and absent fields are expected as null.
  ENG_BaseObject& table = db.AddTable("t", {{"a", VarChar, kNullable}, {"b", String, kNullable}});
  for (const Case& each : cases) {
    table.DeleteAllRecords();
    EXPECT_EQ(Import("SELECT * FROM t", each.text, each.field, each.line), each.expected)
        << each.text;
  }
  // A missing file is no error and adds nothing. The count is 0 because the last case above left
  // the table empty.
  db.Open("SELECT * FROM t")->ImportText({folder.PathOf("missing")});
  EXPECT_EQ(table.GetRecordCount(), 0);
}

TEST_F(DelimitedText, LinesMayCrossTheReadersWindowAtAnyByte) {
  ENG_BaseObject& table = db.AddTable("t", {{"a", VarChar}, {"b", VarChar}});
  const std::string tail = "\r\n\"p\"\"\",\"q\"\r\nr,s\r\n";
  for (size_t shift = 0; shift <= tail.size(); ++shift) {
    table.DeleteAllRecords();
    // Makes the first part 65536 - shift bytes long, so the window ends after the first shift
    // bytes of the tail: with shift 1 it parts '\r' from '\n'. The dashes are a third field, which
    // the import drops. If the reader's window changes size, this number must follow, or the
    // boundary is no longer tested.
    const std::string first = "x,y," + std::string(65536 - 4 - shift, '-');
    EXPECT_EQ(Import("SELECT * FROM t", first + tail, ','),
              (Rows{{"x", "y"}, {"p\"", "q"}, {"r", "s"}}));
  }
}

TEST_F(DelimitedText, ImportIntoAChildAddsParentRowsAndSkipsDuplicates) {
  ENG_BaseObject& parent = db.AddTable("parent", {{"id", Long, kUnique}, {"note", Text}});
  ENG_BaseObject& child =
      db.AddTable("child", {{"code", FixedBinary}, {"n", Long, kIndexed}}, &parent);
  const Rows expected = {{"1", "one", "1", "ab", "7"}, {"2", "two", "2", "cd", "7"}};

  // The 9 given for RecID is ignored and records get their own numbers. The second line for an id
  // is skipped whole: neither its note nor its n of 8 arrives.
  EXPECT_EQ(Import("SELECT id, note, RecID, code, n FROM child",
                   "1\tone\t9\tab\t7\r1\tagain\t9\t\t8\r2\ttwo\t9\tcd\t7\r2\tlast\t9\t\t8\r"),
            expected);
  // Even after an update of the child's current record, the parent rows must be as imported.
  child.UpdateRecord();
  EXPECT_EQ(ReadRows(parent), (Rows{{"1", "one"}, {"2", "two"}}));
  EXPECT_EQ(db.Select("SELECT id, note, RecID, code, n FROM child WHERE n = 7"), expected);
  EXPECT_EQ(Export("SELECT note, code FROM child"), "one\tab\rtwo\tcd\r");
  EXPECT_EQ(db.Diagnose(), "");
}

TEST_F(DelimitedText, ImportedRowsJoinTheResultInRecordOrder) {
  ENG_BaseObject& table = db.AddTable("t", {{"n", Long, kIndexed}});
  for (int n = 1; n <= 800; ++n) AddRow(table, {std::to_string(n)});
  // Before the import the result is 800, 799. Afterwards it runs by record number, 799, 800 and
  // then record 801 with the 5, which is in the result although it does not meet the condition.
  const auto cursor = db.Open("SELECT n FROM t WHERE n > 798 ORDER BY n DESC");
  cursor->FirstRecord();

  // A file this short goes into the index line by line.
  WriteFileText(path, "5\r");
  cursor->ImportText({path});
  EXPECT_EQ(cursor->GetCurrentPosition(), 1);
  EXPECT_EQ(ReadRow(*cursor), Row{"799"});
  EXPECT_EQ(ReadRows(*cursor), (Rows{{"799"}, {"800"}, {"5"}}));
  EXPECT_EQ(db.Select("SELECT RecID FROM t WHERE n = 5"), (Rows{{"5"}, {"801"}}));
}

TEST_F(DelimitedText, TheCurrentRowShowsAnImportedRecordThatTookItsNumber) {
  ENG_BaseObject& table = db.AddTable("t", {{"n"}});
  AddRows(table, {{"1"}, {"2"}});
  const auto cursor = db.Open("SELECT n FROM t");
  table.FirstRecord();
  // Frees record 1, on which the cursor stands, so that the imported line takes that number.
  table.DeleteRecord();
  WriteFileText(path, "5\r");
  cursor->ImportText({path});
  EXPECT_EQ(ReadRow(*cursor), Row{"5"});
}

TEST_F(DelimitedText, AReceiverCanStopTheImport) {
  struct Stopper : KRN_ProgressReceiver {
    void OnProgress(uint16_t percentage) override {
      if (percentage == 50) task->SetState(KRN_TaskState::Cancelled);
    }
    KRN_Task* task = nullptr;
  } stopper;
  ENG_BaseObject& table = db.AddTable("t", {{"n"}});
  // Each byte is an empty line and so a record, which puts 50 percent at 500 records. One more is
  // in before the cancellation takes effect.
  WriteFileText(path, std::string(1000, '\r'));
  KRN_TextImporter importer({path}, table, {&FieldOf(table, "n")});
  stopper.task = &importer;
  importer.SetProgressReceiver(&stopper);
  importer.Run();
  EXPECT_EQ(table.GetRecordCount(), 501);
}

TEST_F(DelimitedText, FailuresOfTheFileReachTheCaller) {
  ENG_BaseObject& table = db.AddTable("t", {{"n", Long, kIndexed}});
  std::string text;
  // Makes 15,000 lines of 6 bytes, 90,000 in all. That is more than one window, so some records
  // are in before reading fails.
  for (int n = 10'000; n < 25'000; ++n) text += std::to_string(n) + '\r';
  WriteFileText(path, text);
  // Opened before the fault is set, so that the fault is left for the import.
  const auto cursor = db.Open("SELECT n FROM t");

  FileFaults faults;
  faults.FailOnce(FileFaults::Operation::Read, 2, FileFaults::Error::Other);
  EXPECT_ERROR(KRN_Error{31}, cursor->ImportText({path}));
  EXPECT_GT(table.GetRecordCount(), 0);
  // Records added before the failure stay, and all have n of at least 10000, so the condition must
  // find as many as the table counts.
  EXPECT_EQ(db.Select("SELECT n FROM t WHERE n >= 10000").size(), table.GetRecordCount());

  const auto all = db.Open("SELECT n FROM t");
  faults.FailOnce(FileFaults::Operation::Write);
  EXPECT_ERROR(KRN_Error{112}, all->ExportText({path}));
}

}  // namespace
}  // namespace korrindel
