// Delimited text has a line for each record, without a header. Each value is followed by the field
// delimiter, and the last one by the line delimiter. Both are single bytes.
//
//   tab     Ann<TAB>says "hi"<CR>
//   comma   "Ann","says ""hi"""<CR>
//
// Only the comma turns quoting on. Every value is then written between quotes, with its own quotes
// doubled. Nothing else is escaped, and NULL looks like the empty text.

#pragma once

#include <optional>
#include <string_view>

namespace korrindel {

inline constexpr char kValueQuote = '"';

// A file of delimited text, to import or export.
struct ENG_TextFile {
  bool IsQuoted() const { return fieldDelimiter == ','; }

  std::string_view path;
  char fieldDelimiter = '\t';
  char lineDelimiter = '\r';
  std::optional<std::string_view> taskName = std::nullopt;  // else "Import" or "Export"
};

}  // namespace korrindel
