/*
 * Turns tables, query results and one small bitmap into indented text on standard output. Database
 * objects are read by member name through the host layer. PrintRows gathers all cells before it
 * prints, because a column's width depends on its longest cell. DrawSaturn and PrintPicture share
 * one fixed layout of header, size and shades, so PrintPicture suits only bitmaps of that layout.
 */
#include "examples/tour/display.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace tour {
namespace {

using korrindel::host::Value;

struct Column {
  Object field;
  std::vector<std::string> cells;  // the name first
  size_t width = 0;

  void Add(const std::string& cell) {
    cells.push_back(cell);
    width = std::max(width, cell.size());
  }
  // Judges the column by its last cell alone. Without rows that cell is the line of dashes, so the
  // column counts as text; an empty last cell counts as a number.
  bool HoldsNumbers() const {
    return cells.back().find_first_not_of("0123456789") == std::string::npos;
  }
};

void PrintTrimmed(std::string line) {
  // For a blank line the search gives npos, and adding 1 wraps it to 0, so the whole line goes.
  line.erase(line.find_last_not_of(' ') + 1);
  (line.empty() ? std::cout : Say()) << line << '\n';
}

// Pictures cross as packed bitmaps: a header, then the rows from the bottom up.
constexpr int kWidth = 56;
constexpr int kHeight = 11;
constexpr int kHeaderSize = 40;
constexpr int kPixelSize = 3;

constexpr std::string_view kShades = " :o#";
constexpr int kShadeStep = 85;

int PixelOffset(int x, int y) {
  // A row takes 56 * 3 = 168 bytes, a multiple of four, so no padding follows it. The bottom left
  // pixel (0, 10) is at 40, the top left one at 1720.
  return kHeaderSize + ((kHeight - 1 - y) * kWidth + x) * kPixelSize;
}

// An index into kShades. The planet has radius 1, and its centre at the origin.
int ShadeOfSaturn(double x, double y) {
  const double aboveRings = y - 0.16 * x;
  const double ring = std::hypot(x / 2.4, aboveRings / 0.5);
  const bool onRing = ring > 0.62 && ring < 1;
  const bool onPlanet = std::hypot(x, y) < 1;
  // The upper half of the ring passes behind the planet, the lower half in front of it.
  if (onRing && (!onPlanet || aboveRings < 0)) return 1;
  if (!onPlanet) return 0;
  // A second disc, shifted up and to the left, marks the lit part.
  return std::hypot(x + 0.35, y - 0.3) < 1 ? 3 : 2;
}

}  // namespace

void PrintStep(std::string_view title) {
  static int step = 0;
  std::cout << '\n' << std::setw(2) << ++step << ". " << title << "\n\n";
}

std::ostream& Say() { return std::cout << "    "; }

void PrintQuery(std::string_view sql) {
  std::istringstream lines{std::string(sql)};
  for (std::string line; std::getline(lines, line);) Say() << "> " << line << '\n';
  std::cout << '\n';
}

void PrintTable(const Object& table) {
  Say() << table.Get("Name").AsText();
  for (int i = 1; i <= table.Get("FieldCount").AsInteger(); ++i) {
    const Object field = table.Call("Field", i);
    std::cout << (i == 1 ? " (" : ", ") << field.Get("Name").AsText();
    if (field.Get("IsMethod")) std::cout << " = " << field.Call("GetMethod").AsText();
    if (field.GetClass().IsA("KObjectPtr")) {
      std::cout << " -> " << field.Get("Target")->Get("Name").AsText();
    }
  }
  std::cout << ")\n";
}

void PrintRows(const Object& cursor) {
  std::vector<Column> columns(cursor.Get("FieldCount").AsInteger());
  for (int position = 0; Column & column : columns) {
    column.field = cursor.Call("Field", ++position);
    column.Add(column.field.Get("Name").AsText());
  }
  for (Value more = cursor.Call("FirstRecord"); more; more = cursor.Call("NextRecord")) {
    for (Column& column : columns) column.Add(column.field.Call("GetString").AsText());
  }
  // Must follow the last Add, when the width is final.
  for (Column& column : columns) column.cells.emplace(column.cells.begin() + 1, column.width, '-');

  for (size_t row = 0; row < columns.front().cells.size(); ++row) {
    std::ostringstream line;
    for (const Column& column : columns) {
      line << (column.HoldsNumbers() ? std::right : std::left)
           << std::setw(static_cast<int>(column.width)) << column.cells[row] << "  ";
    }
    PrintTrimmed(line.str());
  }
}

Object DrawSaturn() {
  std::vector<uint8_t> bitmap(kHeaderSize + kWidth * kHeight * kPixelSize);
  bitmap[0] = kHeaderSize;
  bitmap[4] = kWidth;
  bitmap[8] = kHeight;
  bitmap[12] = 1;  // planes
  bitmap[14] = 8 * kPixelSize;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // A character is about twice as high as it is wide.
      const int shade = ShadeOfSaturn((x - 27.5) / 11, (5 - y) / 5.3);
      std::fill_n(&bitmap[PixelOffset(x, y)], kPixelSize, shade * kShadeStep);
    }
  }
  return korrindel::host::Picture(bitmap);
}

void PrintPicture(const Object& picture) {
  const uint8_t* bitmap = GetBitmap(picture);
  for (int y = 0; y < kHeight; ++y) {
    std::string line;
    for (int x = 0; x < kWidth; ++x) {
      // JPEG alters the bytes a little, so this rounds to the nearest shade: 80 gives (80 + 42) /
      // 85 = 1, and 255 gives 3, the last index.
      line += kShades[(bitmap[PixelOffset(x, y)] + kShadeStep / 2) / kShadeStep];
    }
    PrintTrimmed(line);
  }
}

}  // namespace tour
