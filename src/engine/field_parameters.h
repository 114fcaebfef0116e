#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/link/deletion_control.h"

namespace korrindel {

class KRN_Language;

// What CreateField needs beside the name and the type. A type ignores what does not concern it.
template <class Table>
struct ENG_FieldParametersOf {
  // The maximum length of a String, VarChar or binary field, of which the low 16 bits count; the
  // segment size of a BLOB, Text or Picture.
  uint32_t size = 0;
  const KRN_Language* language = nullptr;  // null for the default
  Table* target = nullptr;                 // of an ObjectPtr
  ENG_DeletionControl deletionControl = ENG_DeletionControl::SetNull;
  std::optional<std::string_view> methodText = std::nullopt;
};

}  // namespace korrindel
