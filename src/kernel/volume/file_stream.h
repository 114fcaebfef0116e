#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/volume/embeded_file.h"

namespace korrindel {

// An embedded file of numbers and texts that follow one another at the current position. A text is
// a 32-bit count and that many bytes. Up to format 390, a database keeps its schema in one.
class KRN_FileStream : public KRN_EmbededFile {
 public:
  KRN_FileStream(KRN_DataFile& volume, KRN_FileID id) : KRN_EmbededFile(volume, id) {}

  // The next number, in the volume's byte order.
  template <KRN_Storable T>
  T ReadValue() {
    const T value = ReadNumber<T>(GetPosition());
    SetPosition(GetPosition() + sizeof(T));
    return value;
  }
  template <KRN_Storable T>
  void WriteValue(std::type_identity_t<T> value) {
    WriteNumber<T>(GetPosition(), value);
    SetPosition(GetPosition() + sizeof(T));
  }

  // Fails with AssertionFail when the count is more than the rest of the file.
  std::string ReadString();
  // The same for a name, which fails with CantReadDomain when it is longer than 255 bytes.
  std::string ReadName();
  void WriteString(std::string_view text);
};

}  // namespace korrindel
