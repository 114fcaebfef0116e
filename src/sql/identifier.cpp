/*
 * Skips white space, then lets ENG_ReadIdentifier take the name off `rest`.
 */
#include "sql/identifier.h"

#include "kernel/text/ascii.h"

namespace korrindel {

std::string_view ENG_ScanIdentifier(std::string_view& rest) {
  rest = KRN_SkipSpace(rest);
  return ENG_ReadIdentifier(rest);
}

}  // namespace korrindel
