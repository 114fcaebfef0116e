/*
 * Formats numbers as text and prints table rows, cells between pipes, to standard output; a
 * heading is its title row followed by a row of rulers.
 */
#include "bench/common/markdown.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace korrindel::bench {

void PrintTableHead(const Cells& titles) {
  PrintTableRow(titles);
  Cells rulers(titles.size(), "--:");
  rulers.front() = "---";
  PrintTableRow(rulers);
}

void PrintTableRow(const Cells& cells) {
  for (const std::string& cell : cells) std::cout << "| " << cell << ' ';
  std::cout << '|' << std::endl;
}

std::string FormatCount(int64_t count) {
  std::string text = std::to_string(count);
  for (auto position = std::ssize(text) - 3; position > 0; position -= 3)
    text.insert(position, ",");
  return text;
}

std::string FormatFigure(double figure, int digits) {
  // The power of ten of the leading digit: 0.0123 gives -2, so three digits take 3 - 1 + 2 = 4
  // decimals; 1234 gives 3, and the clamp leaves none. Zero and negative figures count as
  // magnitude 0.
  const int magnitude = figure > 0 ? static_cast<int>(std::floor(std::log10(figure))) : 0;
  std::ostringstream text;
  text << std::fixed << std::setprecision(std::max(0, digits - 1 - magnitude)) << figure;
  return text.str();
}

std::string FormatAgainst(double figure, double goal) {
  const std::string text = FormatFigure(figure, 2);
  return figure > goal ? "**" + text + "**" : text;
}

}  // namespace korrindel::bench
