// The table of examples in the reference of regular expressions.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "regex/regex.h"
#include "tests/regex/regex_fixture.h"

namespace korrindel {
namespace {

using RegexReference = test::RegexFixture;

// The text of a cell: a code span, in which "\|" is a bar, or a bare word.
std::string Cell(const std::string& cell) {
  if (cell.size() < 2 || cell.front() != '`') return cell;
  std::string text;
  for (size_t i = 1; i + 1 < cell.size(); ++i) {
    // The backslash is dropped here and the next turn of the loop adds the bar, so a\|b in the
    // page becomes a|b. Other escapes, such as \d, keep their backslash.
    if (cell[i] == '\\' && cell[i + 1] == '|') continue;
    text += cell[i];
  }
  return text;
}

// The cells of a table row, without the bars around them.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  // A row opens with a bar and a space, so its first cell begins at 2.
  size_t start = 2;
  for (size_t i = 2; i + 1 < line.size(); ++i) {
    if (line.compare(i, 3, " | ") != 0 || line[i - 1] == '\\') continue;
    cells.push_back(Cell(line.substr(start, i - start)));
    start = i + 3;
  }
  // The last cell ends before the closing " |", which the loop doesn't take for a separator since
  // no space follows it. In "| a | b | c |", of 13 bytes, start is 10 and the length 13 - 10 - 2 =
  // 1.
  if (line.size() >= start + 2) cells.push_back(Cell(line.substr(start, line.size() - start - 2)));
  return cells;
}

std::string WithLineFeeds(std::string text) {
  // Each search resumes at the line feed just written, so the text before it isn't read again.
  for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at))
    text.replace(at, 2, "\n");
  return text;
}

TEST_F(RegexReference, EveryExampleFindsItsMatch) {
  std::ifstream page(KORRINDEL_SOURCE_DIR "/docs/regular-expressions.md");
  ASSERT_TRUE(page);
  bool inTable = false;
  size_t examples = 0;
  for (std::string line; std::getline(page, line);) {
    if (line == "| Pattern | Text | Match |") {
      inTable = true;
      continue;
    }
    if (!inTable || line.starts_with("|---")) continue;
    // The first line that isn't a row ends the table, and later tables of the page aren't read.
    if (!line.starts_with("| ")) break;

    const std::vector<std::string> cells = Cells(line);
    ASSERT_EQ(cells.size(), 3u) << line;
    const std::string& pattern = cells[0];
    const std::string text = WithLineFeeds(cells[1]);
    RGX_PatternBuffer buffer;
    EXPECT_STREQ(RGX_CompilePattern(pattern, buffer), nullptr) << pattern;
    RGX_Registers registers;
    const int32_t position = RGX_Search(buffer, text, 0, INT32_MAX, &registers);
    // The registers are read only after a match, since a negative position has no span to cut out.
    const std::string match =
        position < 0 ? "none"
                     : text.substr(registers.start[0], registers.end[0] - registers.start[0]);
    EXPECT_EQ(match, cells[2]) << pattern << " in " << cells[1];
    ++examples;
  }
  // Without this count, a changed table heading would let the test pass with no example tried. It
  // has to change with the number of rows.
  EXPECT_EQ(examples, 19u);
}

}  // namespace
}  // namespace korrindel
