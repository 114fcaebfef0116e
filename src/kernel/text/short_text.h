#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korrindel {

// Where a text goes that is written in place. Reserve gives room for exactly `length` characters,
// which the caller then fills, or null where there is none, and the text is dropped. A value's
// text knows its length before its characters, so that one kept elsewhere, such as a host's
// String, takes them where they are written, without a copy.
template <class Writer>
concept KRN_TextWriter = requires(Writer& writer, size_t length) {
  { writer.Reserve(length) } -> std::same_as<char*>;
};

// The text of a number, date or time, held without allocation. Like a std::string, it must outlive
// the views taken of it.
class KRN_ShortText {
 public:
  // More than the longest such text.
  static constexpr size_t kCapacity = 39;

  // What does not fit is dropped.
  KRN_ShortText& Append(std::string_view text) {
    mLength += static_cast<uint8_t>(text.copy(mChars.data() + mLength, kCapacity - mLength));
    return *this;
  }
  KRN_ShortText& Append(char c) {
    if (mLength < kCapacity) mChars[mLength++] = c;
    return *this;
  }
  // Has `write(char* first, char* last)` put what fits behind the text in place and return the end
  // of what it wrote.
  template <class Write>
  KRN_ShortText& AppendWritten(Write write) {
    const char* end = write(mChars.data() + mLength, mChars.data() + kCapacity);
    mLength = static_cast<uint8_t>(end - mChars.data());
    return *this;
  }

  // Appends what is written into its room, which may not reach past the capacity.
  class Writer {
   public:
    explicit Writer(KRN_ShortText& text) : mText(text) {}
    char* Reserve(size_t length) {
      if (length > kCapacity - mText.mLength) return nullptr;
      char* const room = mText.mChars.data() + mText.mLength;
      mText.mLength = static_cast<uint8_t>(mText.mLength + length);
      return room;
    }

   private:
    KRN_ShortText& mText;
  };

  std::string_view View() const { return {mChars.data(), mLength}; }
  std::string ToString() const { return std::string(View()); }
  operator std::string_view() const { return View(); }

 private:
  std::array<char, kCapacity> mChars{};
  uint8_t mLength = 0;
};

}  // namespace korrindel
