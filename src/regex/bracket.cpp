/*
 * Collects the bytes that a bracket expression lists into one set, in a single pass over the
 * caller's pattern reader. Single values go through AddValue, which may hold one back as the start
 * of a range until the next arrives, while named classes and class escapes join the set directly.
 * Negation and case folding are left to the caller.
 */
#include "regex/bracket.h"

#include <optional>
#include <string>
#include <string_view>

#include "regex/compile_error.h"

namespace korrindel {
namespace {

struct NamedClass {
  std::string_view name;
  RGX_ClassMask mask;
};

// The blank bit covers the space alone, so "blank" adds the tab bit and "print" leaves the tab
// out.
constexpr NamedClass kNamedClasses[] = {
    {"alnum", kByteAlphanumeric},
    {"alpha", kByteLetter},
    {"blank", kByteBlank | kByteTab},
    {"cntrl", kByteControl | kByteSpaceControl},
    {"digit", kByteDigit},
    {"graph", kByteAlphanumeric | kBytePunctuation},
    {"lower", kByteLower},
    {"print", kByteAlphanumeric | kBytePunctuation | kByteBlank},
    {"punct", kBytePunctuation},
    {"space", kByteSpace},
    {"upper", kByteUpper},
    {"xdigit", kByteHexDigit},
};
constexpr size_t kLongestClassName = 6;

struct ClassEscape {
  uint8_t letter;
  uint8_t opposite;
  RGX_ClassMask mask;
};

// Within brackets '\s' includes the vertical tab, unlike outside, where it stands for kByteLayout.
constexpr ClassEscape kClassEscapes[] = {
    {'w', 'W', kByteWord}, {'s', 'S', kByteSpace}, {'d', 'D', kByteDigit}};

RGX_ByteSet BytesOfNamedClass(std::string_view name) {
  for (const NamedClass& named : kNamedClasses) {
    if (named.name == name) return RGX_BytesOfClass(named.mask);
  }
  throw xRGX_CompileError{kRegexInvalid};
}

std::optional<RGX_ByteSet> BytesOfClassEscape(uint8_t letter) {
  for (const ClassEscape& escape : kClassEscapes) {
    if (letter == escape.letter) return RGX_BytesOfClass(escape.mask);
    if (letter == escape.opposite) return ~RGX_BytesOfClass(escape.mask);
  }
  return std::nullopt;
}

// Reads "name:]". The reader moves only if that is what follows.
std::optional<std::string> ReadClassName(RGX_PatternReader& reader) {
  RGX_PatternReader ahead = reader;
  std::string name;
  while (name.size() < kLongestClassName && !ahead.AtEnd() && !ahead.NextIsOneOf(":]")) {
    name += static_cast<char>(ahead.Read());
  }
  // The name may be empty: "[[::]]" yields "", which is in no table row and fails the compile.
  // "[[:alphabet:]]" stops after six letters, finds no ':' and falls back to ordinary members.
  if (!ahead.Accept(':') || !ahead.Accept(']')) return std::nullopt;
  reader = ahead;
  return name;
}

class BracketReader {
 public:
  explicit BracketReader(RGX_PatternReader& reader) : mReader(reader) {}

  RGX_ByteSet ReadItems() {
    // A ']' in first place is a member, so "[]a]" holds ']' and 'a'.
    if (mReader.Accept(']')) {
      RequireMore();
      AddValue(']');
    }
    while (!mReader.Accept(']')) ReadItem();
    return mMembers;
  }

 private:
  void ReadItem() {
    const uint8_t byte = mReader.Read();
    // A named class cannot start a range: "[[:digit:]-z]" fails, while the '-' of "[[:digit:]-]"
    // is a member.
    if (byte == '-' && mAfterNamedClass && !mReader.LookingAt("]")) {
      throw xRGX_CompileError{kRegexInvalid};
    }
    if (byte == '\\') return ReadEscape();
    AddValue(byte);
  }

  void ReadEscape() {
    if (mReader.NextIsOneOf("0123456789")) return AddValue(mReader.ScanOctal());
    const uint8_t letter = mReader.ReadRaw();
    if (const std::optional<RGX_ByteSet> bytes = BytesOfClassEscape(letter)) {
      mMembers |= *bytes;
    } else {
      AddValue(letter == 'x' ? mReader.ScanHex() : RGX_EscapeChar(letter));
    }
  }

  // An octal escape can exceed 255. Ranges go by the whole value, and members by its low byte.
  void AddValue(uint32_t value) {
    // For "a-z" the first call gets 'a', takes the '-' and only stores 97; the second gets 'z' and
    // adds 97 to 122. This test comes first, so a '[' that ends a range opens no class. A '-'
    // right before the closing ']' stays a member.
    if (mRangeStart) {
      AddRange(*mRangeStart, value);
      mRangeStart.reset();
    } else if (!mReader.LookingAt("-]") && mReader.Accept('-')) {
      mRangeStart = value;
    } else if (value == '[' && mReader.Accept(':')) {
      ReadNamedClass();
    } else {
      AddRange(value, value);
    }
  }

  void AddRange(uint32_t first, uint32_t last) {
    if (last < first) throw xRGX_CompileError{kRegexInvalid};
    // A range from 255 to 256 sets 0xFF, then 0x00.
    for (uint32_t value = first; value <= last; ++value) mMembers.set(value & 0xFF);
  }

  // After "[:", which are two ordinary members unless a name and ":]" follow.
  void ReadNamedClass() {
    RequireMore();
    const std::optional<std::string> name = ReadClassName(mReader);
    mAfterNamedClass = name.has_value();
    if (name) {
      mMembers |= BytesOfNamedClass(*name);
      RequireMore();
    } else {
      mMembers.set('[').set(':');
    }
  }

  void RequireMore() const {
    if (mReader.AtEnd()) throw xRGX_CompileError{kRegexInvalid};
  }

  RGX_PatternReader& mReader;
  RGX_ByteSet mMembers;
  std::optional<uint32_t> mRangeStart;
  bool mAfterNamedClass = false;
};

}  // namespace

RGX_ByteSet RGX_ReadBracketItems(RGX_PatternReader& reader) {
  return BracketReader(reader).ReadItems();
}

}  // namespace korrindel
