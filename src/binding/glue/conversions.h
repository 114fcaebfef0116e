// How values cross between the host and the work of a member. The types in the work's signature
// choose the conversions.
//
//   parameter                         the host's   conversion
//   bool                              Boolean      anything but 0 is true
//   other integers, enumerations      Integer      as many low bits as fit, unchecked
//   std::string_view                  String       the text before the first zero byte, in place
//   ByteSpan                          String       all bytes, in place
//   std::optional of these two        String       the same, but nothing for nil
//   char                              String       the first byte, 0 when there is none
//   Zelp_Key                          String       a key of all bytes
//   Zelp_Path                         FolderItem   its full path
//   a pointer to an API object        a wrapper    see Zelp_ApiOf
//
//   result
//   integers, enumerations            Integer      the low 32 bits
//   texts, ByteSpan, Zelp_String      String
//   a pointer to an API object        a wrapper    see Zelp_GetWrapper
//
// Floating-point numbers and the host's own pointers cross as they are.

#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include "binding/glue/host_string.h"
#include "binding/glue/wrappers.h"
#include "kernel/crypto/encryption.h"

namespace korrindel {

using Zelp_Key = KRN_SharedPtr<const KRN_EncryptionKey>;

template <class T, class... Candidates>
concept Zelp_OneOf = (std::same_as<T, Candidates> || ...);

template <class T>
concept Zelp_Integer = (std::integral<T> || std::is_enum_v<T>)&&!Zelp_OneOf<T, bool, char>;

template <class T>
concept Zelp_Unconverted = Zelp_OneOf<T, float, double, HostString*, HostObject*, HostArray*>;

// Zelp_FromHost(Zelp_To<T>(), value) makes a T of the host's value.
template <class T>
struct Zelp_To {};

template <Zelp_Unconverted T>
T Zelp_FromHost(Zelp_To<T>, T value) {
  return value;
}
template <Zelp_Integer T>
T Zelp_FromHost(Zelp_To<T>, int32_t value) {
  return static_cast<T>(value);
}
inline bool Zelp_FromHost(Zelp_To<bool>, uint8_t value) { return value != 0; }

inline std::string_view Zelp_FromHost(Zelp_To<std::string_view>, HostString* string) {
  return UpToTerminator(Zelp_BytesOf(string));
}
inline ByteSpan Zelp_FromHost(Zelp_To<ByteSpan>, HostString* string) {
  return AsBytes(Zelp_BytesOf(string));
}
template <class T>
std::optional<T> Zelp_FromHost(Zelp_To<std::optional<T>>, HostString* string) {
  return string ? std::optional(Zelp_FromHost(Zelp_To<T>(), string)) : std::nullopt;
}
inline char Zelp_FromHost(Zelp_To<char>, HostString* string) {
  const std::string_view bytes = Zelp_BytesOf(string);
  return bytes.empty() ? '\0' : bytes.front();
}
inline Zelp_Key Zelp_FromHost(Zelp_To<Zelp_Key>, HostString* string) {
  return string ? std::make_shared<KRN_EncryptionKey>(Zelp_BytesOf(string)) : nullptr;
}

inline Zelp_Path Zelp_FromHost(Zelp_To<Zelp_Path>, HostObject* folderItem) {
  return Zelp_Path(folderItem);
}
template <Zelp_OneOf<APX_DataBase, APX_BaseObject, APX_Field> Api>
Api* Zelp_FromHost(Zelp_To<Api*>, HostObject* wrapper) {
  return Zelp_ApiOf<Api>(wrapper);
}

// The type in which the host passes a parameter of type T.
template <class T>
auto Zelp_PassedAs() {
  if constexpr (Zelp_Unconverted<T>) {
    return std::type_identity<T>();
  } else if constexpr (std::same_as<T, bool>) {
    return std::type_identity<uint8_t>();
  } else if constexpr (Zelp_Integer<T>) {
    return std::type_identity<int32_t>();
  } else if constexpr (std::is_pointer_v<T> || std::same_as<T, Zelp_Path>) {
    return std::type_identity<HostObject*>();
  } else {
    return std::type_identity<HostString*>();
  }
}
template <class T>
using Zelp_HostParameter = typename decltype(Zelp_PassedAs<std::remove_cvref_t<T>>())::type;

template <Zelp_Unconverted T>
T Zelp_ToHost(T value) {
  return value;
}
template <Zelp_Integer T>
int32_t Zelp_ToHost(T value) {
  return static_cast<int32_t>(value);
}
template <std::same_as<bool> T>
uint8_t Zelp_ToHost(T value) {
  return value;
}

inline HostString* Zelp_ToHost(Zelp_String string) { return string.release(); }
inline HostString* Zelp_ToHost(std::string_view text) { return Zelp_BuildString(text).release(); }
inline HostString* Zelp_ToHost(ByteSpan bytes) { return Zelp_ToHost(AsText(bytes)); }

template <Zelp_OneOf<APX_DataBase, APX_BaseObject, APX_Field> Api>
HostObject* Zelp_ToHost(Api* api) {
  return Zelp_GetWrapper(api);
}

template <class T>
struct Zelp_ReturnedAs {
  using Type = decltype(Zelp_ToHost(std::declval<T>()));
};
template <>
struct Zelp_ReturnedAs<void> {
  using Type = void;
};
template <class T>
using Zelp_HostResult = typename Zelp_ReturnedAs<T>::Type;

}  // namespace korrindel
