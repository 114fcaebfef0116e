/*
 * Moves counted texts between memory and the current position, on top of the inherited Read and
 * Write and the number templates.
 */
#include "kernel/volume/file_stream.h"

#include "kernel/base/error.h"

namespace korrindel {

std::string KRN_FileStream::ReadString() {
  const auto count = ReadValue<uint32_t>();
  // Checked before the allocation, which a damaged count could otherwise drive to 4 GB.
  if (count > GetLength() - GetPosition()) throw xKRN_Exception(KRN_Error::AssertionFail);
  std::string text(count, '\0');
  Read(AsMutableBytes(text));
  return text;
}

std::string KRN_FileStream::ReadName() {
  constexpr size_t kLongestName = 255;
  std::string name = ReadString();
  if (name.size() > kLongestName) throw xKRN_CantReadDomain();
  return name;
}

void KRN_FileStream::WriteString(std::string_view text) {
  WriteValue<uint32_t>(static_cast<uint32_t>(text.size()));
  Write(AsBytes(text));
}

}  // namespace korrindel
