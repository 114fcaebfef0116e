#pragma once

#include <cstdint>

namespace korrindel {

// The flag word of a field. The bits are stored, and cross the public interface.
enum class KRN_FieldFlags : uint16_t {
  None = 0,
  Indexed = 0x01,
  Unique = 0x02,
  WasUnique = 0x04,  // set together with Unique and left behind by it; nothing tests it
  Nullable = 0x10,
  IndexByWords = 0x20,
  Compressed = 0x40,
  Stored = 0x100,    // the field has a value file
  Constant = 0x200,  // update formulas refuse the field
  Method = 0x400,    // the value is computed from a formula
};

constexpr KRN_FieldFlags operator|(KRN_FieldFlags a, KRN_FieldFlags b) {
  return KRN_FieldFlags(static_cast<uint16_t>(a) | static_cast<uint16_t>(b));
}
constexpr KRN_FieldFlags operator&(KRN_FieldFlags a, KRN_FieldFlags b) {
  return KRN_FieldFlags(static_cast<uint16_t>(a) & static_cast<uint16_t>(b));
}
constexpr KRN_FieldFlags operator^(KRN_FieldFlags a, KRN_FieldFlags b) {
  return KRN_FieldFlags(static_cast<uint16_t>(a) ^ static_cast<uint16_t>(b));
}
constexpr KRN_FieldFlags operator~(KRN_FieldFlags flags) {
  return KRN_FieldFlags(static_cast<uint16_t>(~static_cast<uint16_t>(flags)));
}

// Whether any bit of `mask` is in `flags`.
constexpr bool KRN_HasAny(KRN_FieldFlags flags, KRN_FieldFlags mask) {
  return (flags & mask) != KRN_FieldFlags::None;
}

// Unique brings two more bits with it.
constexpr KRN_FieldFlags KRN_WithImpliedFlags(KRN_FieldFlags flags) {
  using enum KRN_FieldFlags;
  return KRN_HasAny(flags, Unique) ? flags | Indexed | WasUnique : flags;
}

// What a field class allows of its flags.
struct KRN_FlagRules {
  KRN_FieldFlags neverSet = KRN_FieldFlags::None;
  KRN_FieldFlags neverCleared = KRN_FieldFlags::None;
};

}  // namespace korrindel
