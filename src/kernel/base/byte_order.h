// The one way in which numbers get into and out of stored bytes.
//
// A volume keeps its numbers in the order of the platform that created it. Ours ("native") is
// least significant byte first; a foreign volume has the bytes of every number reversed. None of
// these functions needs aligned memory, and each compiles to a move and at most one byte swap.

#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace korrindel {

static_assert(std::endian::native == std::endian::little);

enum class KRN_ByteOrder : uint8_t { Native, Foreign };

// For formats that have one order on every platform.
inline constexpr KRN_ByteOrder kLittleEndian = KRN_ByteOrder::Native;
inline constexpr KRN_ByteOrder kBigEndian = KRN_ByteOrder::Foreign;

// An integer, a float or an enumeration. Not bool: most stored bytes are no valid bool.
template <class T>
concept KRN_Storable = (std::is_arithmetic_v<T> || std::is_enum_v<T>)&&!std::is_same_v<T, bool>;

template <KRN_Storable T>
constexpr T KRN_SwapBytes(T value) {
  if constexpr (sizeof(T) == 2) {
    return std::bit_cast<T>(__builtin_bswap16(std::bit_cast<uint16_t>(value)));
  } else if constexpr (sizeof(T) == 4) {
    return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
  } else if constexpr (sizeof(T) == 8) {
    return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<uint64_t>(value)));
  } else {
    static_assert(sizeof(T) == 1);
    return value;
  }
}

// Converts between the native order and `order`, in either direction.
template <KRN_Storable T>
constexpr T KRN_ConvertOrder(T value, KRN_ByteOrder order) {
  return order == KRN_ByteOrder::Native ? value : KRN_SwapBytes(value);
}

// Reads the T that is stored at `from` in the given order.
template <KRN_Storable T>
T KRN_Load(const void* from, KRN_ByteOrder order = KRN_ByteOrder::Native) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return KRN_ConvertOrder(value, order);
}

// Stores a T at `to` in the given order. The caller names T, since the width is file format:
// KRN_Store<uint16_t>(header + 4, count, order).
template <KRN_Storable T>
void KRN_Store(void* to, std::type_identity_t<T> value,
               KRN_ByteOrder order = KRN_ByteOrder::Native) {
  value = KRN_ConvertOrder(value, order);
  std::memcpy(to, &value, sizeof value);
}

// Reverses the bytes of each of `count` adjacent values of type T.
template <KRN_Storable T>
void KRN_SwapInPlace(void* values, size_t count = 1) {
  auto* at = static_cast<uint8_t*>(values);
  for (size_t i = 0; i < count; ++i, at += sizeof(T)) {
    KRN_Store<T>(at, KRN_Load<T>(at), KRN_ByteOrder::Foreign);
  }
}

// Three-byte numbers are least significant byte first in every volume.
inline uint32_t KRN_LoadUInt24(const void* from) {
  const auto* bytes = static_cast<const uint8_t*>(from);
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16;
}

inline int32_t KRN_LoadInt24(const void* from) {
  return static_cast<int32_t>(KRN_LoadUInt24(from) << 8) >> 8;
}

// Stores the low three bytes of `value`.
inline void KRN_Store24(void* to, uint32_t value) { std::memcpy(to, &value, 3); }

}  // namespace korrindel
