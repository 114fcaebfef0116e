#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kernel/text/ascii.h"
#include "kernel/text/number_text.h"

namespace korrindel {

// Turns the two-byte UTF-8 forms of U+0080 to U+00FF into single bytes. Every byte from 0xC0 up is
// taken as the start of such a form, unchecked; as the last byte of the text it stays as it is.
std::string KRN_DecodeUTF8(std::string_view text);

// Replaces "&", "<" and ">" by their entities. Quotes stay.
std::string KRN_EscapeXML(std::string_view text);

// Owned, zero-terminated 8-bit text. Beyond what a std::string does, it tells "no buffer" from the
// empty text, and lets a caller write into its room before giving the length. Positions count from
// 0 and are clipped to the text. The text may hold zero bytes; Find and Compare stop at the first.
// NOLINTNEXTLINE(cppcoreguidelines-special-member-functions): assignment by value copies and moves
class KRN_String {
 public:
  static constexpr int32_t kNotFound = -1;

  // No buffer. Every other constructor, that of a copy included, makes one.
  KRN_String() = default;
  // Empty, with room for so many characters.
  explicit KRN_String(uint32_t room) : mBuffer(room, '\0'), mHasBuffer(true) {}
  KRN_String(uint32_t count, char c) { Assign(std::string(count, c)); }
  explicit KRN_String(std::string_view text) { Assign(text); }
  // At most `limit` characters of a C string; null counts as empty.
  explicit KRN_String(const char* text, uint32_t limit = UINT32_MAX);

  KRN_String(const KRN_String& other) : KRN_String(other.View()) {}
  KRN_String(KRN_String&& other) noexcept { Swap(other); }
  KRN_String& operator=(KRN_String other) noexcept {
    Swap(other);
    return *this;
  }

  bool HasBuffer() const { return mHasBuffer; }
  bool IsEmpty() const { return mLength == 0; }
  uint32_t GetLength() const { return static_cast<uint32_t>(mLength); }
  // Null without a buffer.
  const char* GetCString() const { return mHasBuffer ? mBuffer.c_str() : nullptr; }
  std::string_view View() const { return {mBuffer.data(), mLength}; }
  operator std::string_view() const { return View(); }

  // The whole buffer, the terminator's byte included. After writing into it, call SetLength.
  std::span<char> GetRoom() { return {mBuffer.data(), mHasBuffer ? mBuffer.size() + 1 : 0}; }
  // Clipped to the room.
  void SetLength(size_t length);

  // Both leave the string without a buffer; Detach hands the text to the caller.
  void FreeBuffer() { *this = KRN_String(); }
  std::string Detach();

  // The argument of each of these may be a part of this string.
  KRN_String& Assign(std::string_view text) { return Replace(0, mLength, text); }
  // A null pointer changes nothing.
  KRN_String& Assign(const char* bytes, uint32_t count) {
    return bytes ? Assign({bytes, count}) : *this;
  }
  KRN_String& AssignConcat(std::string_view a, std::string_view b) {
    return Assign(std::string(a).append(b));
  }
  KRN_String& Append(std::string_view text) { return Replace(mLength, 0, text); }
  KRN_String& Insert(std::string_view text, uint32_t position);
  KRN_String& Erase(uint32_t position, uint32_t count);
  KRN_String& Truncate(uint32_t length) { return Erase(length, UINT32_MAX); }

  KRN_String& AssignLong(int32_t value) { return Assign(KRN_FormatSigned(value)); }
  KRN_String& AssignULong(uint32_t value) { return Assign(KRN_FormatUnsigned(value)); }
  KRN_String& AssignLLong(int64_t value) { return Assign(KRN_FormatSigned(value)); }
  KRN_String& AssignULLong(uint64_t value) { return Assign(KRN_FormatUnsigned(value)); }
  KRN_String& AssignDouble(double value) { return Assign(KRN_FormatDoubleBrief(value)); }
  KRN_String& AppendLong(int32_t value) { return Append(KRN_FormatSigned(value)); }
  KRN_String& AppendULong(uint32_t value) { return Append(KRN_FormatUnsigned(value)); }
  KRN_String& AppendULLong(uint64_t value) { return Append(KRN_FormatUnsigned(value)); }

  KRN_String& ToUpper() { return IsEmpty() ? *this : Assign(KRN_ToUpper(View())); }
  KRN_String& ToLower() { return IsEmpty() ? *this : Assign(KRN_ToLower(View())); }
  KRN_String& EscapeXML() { return Assign(KRN_EscapeXML(View())); }
  // Decodes the string's own text, or takes the decoded `source` as its text.
  KRN_String& DecodeUTF8() { return DecodeUTF8(View()); }
  KRN_String& DecodeUTF8(std::string_view source) { return Assign(KRN_DecodeUTF8(source)); }

  KRN_String Left(uint32_t count) const { return KRN_String(View().substr(0, count)); }
  KRN_String Right(uint32_t count) const;

  // The position of the first occurrence at or after `start`, or kNotFound.
  int32_t Find(std::string_view text, uint32_t start = 0) const;

  // Below, equal to or above 0, by unsigned bytes. No buffer equals null and sorts before any text.
  int Compare(const char* text) const;

 private:
  KRN_String& Replace(size_t position, size_t count, std::string_view text);
  void Swap(KRN_String& other) noexcept;

  std::string mBuffer;  // the text, then a terminator and spare room when it is longer
  size_t mLength = 0;
  bool mHasBuffer = false;
};

}  // namespace korrindel
