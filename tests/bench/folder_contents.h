/*
 * Lets tests put a file into a scratch folder and compare whole folders as maps.
 */
#pragma once

#include <map>
#include <string>

#include "bench/common/measuring.h"

namespace korrindel::bench {

using Files = std::map<std::string, std::string>;  // contents by name

void Write(const ScratchFolder& folder, const std::string& name, const std::string& contents);
Files Read(const ScratchFolder& folder);

}  // namespace korrindel::bench
