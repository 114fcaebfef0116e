// Figures as Markdown, on the standard output.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korrindel::bench {

using Cells = std::vector<std::string>;

// The first column of a table is set to the left, and the others to the right.
void PrintTableHead(const Cells& titles);
void PrintTableRow(const Cells& cells);

// 1,000,000
std::string FormatCount(int64_t count);
// Rounded to so many significant digits, but never in front of the point: 1234, 12.3, 0.0123.
std::string FormatFigure(double figure, int digits = 3);
// With two significant digits, and in bold type when it is above the goal.
std::string FormatAgainst(double figure, double goal);

}  // namespace korrindel::bench
