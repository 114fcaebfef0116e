// The host's Strings, and the paths of its FolderItems.

#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "kernel/base/types.h"
#include "korrindel/host_abi.h"

namespace korrindel {

// All bytes of a String, in place. Nil has none.
inline std::string_view Zelp_BytesOf(const HostString* string) {
  if (!string || string->length == 0) return "";
  return {string->buffer + 1, static_cast<size_t>(string->length)};
}

struct Zelp_StringUnlocker {
  void operator()(HostString* string) const;
};

// One reference to a String, or nil.
using Zelp_String = std::unique_ptr<HostString, Zelp_StringUnlocker>;

// Both give nil when the host builds no String, and raise NotEnoughRAM for a length that it cannot
// be told.
Zelp_String Zelp_BuildString(std::string_view bytes);
Zelp_String Zelp_BuildBlankString(size_t length);

// A String of at most `capacity` bytes, which fill(MutableByteSpan) writes in place and counts.
template <class Filler>
Zelp_String Zelp_FillString(size_t capacity, Filler fill) {
  Zelp_String string = Zelp_BuildBlankString(capacity);
  if (!string || capacity == 0) return string;
  char* text = string->buffer + 1;
  const size_t length = fill(AsMutableBytes({text, capacity}));
  string->length = static_cast<intptr_t>(length);
  text[length] = '\0';
  return string;
}

// The full path of a FolderItem; false for nil, and when the host gives none.
class Zelp_Path {
 public:
  explicit Zelp_Path(HostObject* folderItem);

  explicit operator bool() const { return mText != nullptr; }
  std::string_view operator*() const { return mText; }

 private:
  Zelp_String mString;
  const char* mText = nullptr;
};

}  // namespace korrindel
