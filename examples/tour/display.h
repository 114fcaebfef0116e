// What the tour prints and draws.

#pragma once

#include <iosfwd>
#include <string_view>

#include "host/value.h"

namespace tour {

using korrindel::host::Object;

// A numbered heading, and the start of a line below it.
void PrintStep(std::string_view title);
std::ostream& Say();

void PrintQuery(std::string_view sql);
// The name of a KBaseObject, with those of its fields.
void PrintTable(const Object& table);
// The rows of a KCursor, in aligned columns.
void PrintRows(const Object& cursor);

// A small Picture, and such a one as text, with a character for each pixel.
Object DrawSaturn();
void PrintPicture(const Object& picture);

}  // namespace tour
