// The dates that the page of the types shows are those that a Date field reads.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/binding/plugin_fixture.h"

namespace korrindel::test {
namespace {

// A row of the page's table of dates: the texts of its first cell, and a date for each DateFormat.
struct DateRow {
  std::vector<std::string> texts;
  std::vector<std::string> shown;
};

std::vector<std::string> SplitCells(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream stream(line.substr(1));
  for (std::string cell; std::getline(stream, cell, '|');) {
    const size_t first = cell.find_first_not_of(' ');
    cells.push_back(first == std::string::npos
                        ? ""
                        : cell.substr(first, cell.find_last_not_of(' ') + 1 - first));
  }
  return cells;
}

// A cell such as "`abc`, or nothing" names the texts in its quotes, and "nothing" the empty one.
std::vector<std::string> TextsOf(const std::string& cell) {
  std::vector<std::string> texts;
  for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
    const size_t close = cell.find('`', open + 1);
    texts.push_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  if (cell.find("nothing") != std::string::npos) texts.emplace_back();
  return texts;
}

std::vector<DateRow> ReadDateTable() {
  std::istringstream page(ReadFileText(KORRINDEL_SOURCE_DIR "/docs/types.md"));
  std::vector<DateRow> rows;
  bool inTable = false;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with("| Text | `DateFormat` 0")) {
      inTable = true;
    } else if (inTable && line.starts_with("| `")) {
      const std::vector<std::string> cells = SplitCells(line);
      rows.push_back({TextsOf(cells.front()), {cells.begin() + 1, cells.end()}});
    } else if (inTable && !line.starts_with("|")) {
      break;
    }
  }
  return rows;
}

class TypesReference : public PluginTest {};

TEST_F(TypesReference, EveryDateOfTheTableIsWhatADateFieldReads) {
  const std::vector<DateRow> rows = ReadDateTable();
  ASSERT_GE(rows.size(), 9u);

  const Object db = mHost.New("KDataBase");
  ASSERT_TRUE(Create(db));
  db.Call("SqlExecute", "CREATE TABLE t (d Date)");
  const Object date = db.Call("BaseObject", "t")->Call("Field", "d");
  for (const DateRow& row : rows) {
    ASSERT_EQ(row.shown.size(), 3u) << row.texts.front();
    for (int32_t format = 0; format < 3; ++format) {
      db.Set("DateFormat", format);
      for (const std::string& text : row.texts) {
        date.Call("SetString", text);
        EXPECT_EQ(date.Call("GetString").AsText(), row.shown[format])
            << "'" << text << "' under " << format;
      }
    }
  }
}

}  // namespace
}  // namespace korrindel::test
