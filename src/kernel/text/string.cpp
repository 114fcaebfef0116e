#include "kernel/text/string.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kernel/base/types.h"

namespace korrindel {

std::string KRN_DecodeUTF8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    const bool isLead = byte >= 0xC0 && i + 1 < text.size();
    result += static_cast<char>(isLead ? (byte & 0x03) << 6 | (text[++i] & 0x7F) : byte);
  }
  return result;
}

std::string KRN_EscapeXML(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    if (c == '&') {
      result += "&amp;";
    } else if (c == '<') {
      result += "&lt;";
    } else if (c == '>') {
      result += "&gt;";
    } else {
      result += c;
    }
  }
  return result;
}

KRN_String::KRN_String(const char* text, uint32_t limit) {
  size_t length = 0;
  while (text && length < limit && text[length] != '\0') ++length;
  Assign(std::string_view(text, length));
}

void KRN_String::SetLength(size_t length) {
  mLength = std::min(length, mBuffer.size());
  mBuffer[mLength] = '\0';
}

std::string KRN_String::Detach() {
  std::string text = std::move(mBuffer);
  text.resize(mLength);
  FreeBuffer();
  return text;
}

KRN_String& KRN_String::Insert(std::string_view text, uint32_t position) {
  return text.empty() ? *this : Replace(std::min<size_t>(position, mLength), 0, text);
}

KRN_String& KRN_String::Erase(uint32_t position, uint32_t count) {
  if (position >= mLength) return *this;
  return Replace(position, std::min<size_t>(count, mLength - position), "");
}

KRN_String KRN_String::Right(uint32_t count) const {
  return KRN_String(View().substr(mLength - std::min<size_t>(count, mLength)));
}

int32_t KRN_String::Find(std::string_view text, uint32_t start) const {
  const size_t from = std::min<size_t>(start, mLength);
  const size_t found = UpToTerminator(View().substr(from)).find(text);
  return found == std::string_view::npos ? kNotFound : static_cast<int32_t>(from + found);
}

int KRN_String::Compare(const char* text) const {
  if (!mHasBuffer) return text ? -1 : 0;
  return text ? std::strcmp(mBuffer.c_str(), text) : 1;
}

KRN_String& KRN_String::Replace(size_t position, size_t count, std::string_view text) {
  const size_t room = mBuffer.size();
  const size_t length = mLength - count + text.size();
  // A change that reaches the end of the text overwrites the spare room instead of moving it.
  const bool reachesEnd = position + count == mLength;
  mBuffer.replace(position, reachesEnd ? text.size() : count, text);
  mBuffer.resize(std::max(room, length));
  mHasBuffer = true;
  SetLength(length);
  return *this;
}

void KRN_String::Swap(KRN_String& other) noexcept {
  std::swap(mBuffer, other.mBuffer);
  std::swap(mLength, other.mLength);
  std::swap(mHasBuffer, other.mHasBuffer);
}

}  // namespace korrindel
