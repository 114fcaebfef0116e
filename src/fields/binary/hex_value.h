#pragma once

#include <cstdint>
#include <string>

#include "kernel/base/types.h"
#include "kernel/text/hex.h"

namespace korrindel {

// The content of an XML element that holds bytes and is indented by so many tabs: their dump on
// lines of its own, then the indent of the end tag. Empty when there are none.
inline std::string KRN_HexElementContent(ByteSpan bytes, uint32_t indent) {
  if (bytes.empty()) return {};
  return '\n' + KRN_HexDump(bytes, false, indent) + '\n' + std::string(indent, '\t');
}

}  // namespace korrindel
