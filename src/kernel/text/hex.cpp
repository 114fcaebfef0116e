/*
 * Writes bytes as lines of hexadecimal pairs and reads such pairs back. KRN_HexDump cuts the bytes
 * into lines for AppendLine, while KRN_HexToBytes takes its text apart pair by pair and gives up
 * at the first bad one.
 */
#include "kernel/text/hex.h"

#include <algorithm>

#include "kernel/text/ascii.h"

namespace korrindel {
namespace {

constexpr size_t kBytesPerLine = 16;
constexpr size_t kColumnsPerByte = 3;

void AppendLine(std::string& text, ByteSpan line, bool withCharacters) {
  for (const uint8_t byte : line) {
    KRN_AppendHex(text, byte);
    text += ' ';
  }
  if (!withCharacters) {
    // The caller passes no empty line, so the last character is the blank behind the last byte.
    text.pop_back();
    return;
  }
  // A last line of 5 bytes gets 11 * 3 = 33 blanks, which puts its characters under those of the
  // full lines.
  text.append((kBytesPerLine - line.size()) * kColumnsPerByte, ' ');
  text += '\t';
  for (const char c : AsText(line)) text += KRN_IsPrintable(c) ? c : '.';
}

}  // namespace

void KRN_AppendHex(std::string& text, uint8_t byte) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  text += kDigits[byte >> 4];
  text += kDigits[byte & 15];
}

std::string KRN_HexDump(ByteSpan bytes, bool withCharacters, uint32_t indent) {
  std::string text;
  text.reserve(bytes.size() * kColumnsPerByte);
  for (size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
    if (at > 0) text += '\n';
    if (indent > 0) text.append(size_t{indent} + 1, '\t');
    AppendLine(text, bytes.subspan(at, std::min(kBytesPerLine, bytes.size() - at)), withCharacters);
  }
  return text;
}

std::optional<std::vector<uint8_t>> KRN_HexToBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / kColumnsPerByte + 1);
  for (text = KRN_SkipSpace(text); !text.empty(); text = KRN_SkipSpace(text)) {
    // A place past the end counts as no digit, so the last pair needs no separator behind it.
    const auto digit = [&](size_t at) {
      return at < text.size() ? KRN_HexDigitValue(text[at]) : -1;
    };
    if (digit(0) < 0 || digit(1) < 0 || digit(2) >= 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(digit(0) << 4 | digit(1)));
    text.remove_prefix(std::min(kColumnsPerByte, text.size()));
  }
  return bytes;
}

}  // namespace korrindel
