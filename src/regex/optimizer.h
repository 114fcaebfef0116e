#pragma once

#include "regex/regex.h"

namespace korrindel {

// Studies the finished code: marks the runs that need not give bytes back, fills in what lets the
// search pass over positions that cannot match, and finds the memo points and the bound of the work
// of a search. From then on the program refers to itself, and must be neither moved nor copied.
void RGX_Optimize(RGX_Program& program);

}  // namespace korrindel
