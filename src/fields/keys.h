// Values as indexes and searches see them.
//
// The key form of a fixed-width value is its bytes in native order, at any alignment. That of a
// text or binary value is a length byte followed by at most 255 bytes. A null has no key.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korrindel {

// A value in key form.
using KRN_Key = const uint8_t*;
// Room for any key.
using KRN_KeyBuffer = std::array<uint8_t, 256>;

// The key of a record number, valid as long as the variable.
inline KRN_Key KRN_AsKey(const uint32_t& record) { return reinterpret_cast<KRN_Key>(&record); }

// The keys from `low` to `high`. A null bound is open.
struct KRN_KeyBounds {
  static KRN_KeyBounds Exactly(KRN_Key key) { return {key, true, key, true}; }

  KRN_Key low = nullptr;
  bool lowInclusive = true;
  KRN_Key high = nullptr;
  bool highInclusive = true;
};

// The same with the bounds as a user writes them.
struct KRN_TextBounds {
  static KRN_TextBounds Exactly(std::string_view text) { return {text, true, text, true}; }

  // The same bounds as keys, which makeKey(text, buffer) builds and returns.
  template <class MakeKey>
  KRN_KeyBounds Map(MakeKey makeKey, KRN_KeyBuffer& lowKey, KRN_KeyBuffer& highKey) const {
    return {low ? makeKey(*low, lowKey) : nullptr, lowInclusive,
            high ? makeKey(*high, highKey) : nullptr, highInclusive};
  }

  std::optional<std::string_view> low;
  bool lowInclusive = true;
  std::optional<std::string_view> high;
  bool highInclusive = true;
};

// How the index of a field class spreads keys over its first-byte directory.
struct KRN_KeyDescriptor {
  uint8_t (*firstByte)(KRN_Key key) = nullptr;  // without it, every key has the first byte 0
  uint16_t entryCount = 0;
};

}  // namespace korrindel
