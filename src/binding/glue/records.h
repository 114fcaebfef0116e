// The vocabulary in which the classes are written down as tables of members.
//
// Hosts rely on the order of the records and on every character of the declarations, odd blanks and
// spellings included. The names of the glue are what the trace prints.

#pragma once

#include <cstdint>
#include <span>

#include "binding/glue/frame.h"
#include "korrindel/host_abi.h"

namespace korrindel {

inline constexpr Zelp_OldError kKeep = Zelp_OldError::Keep;
inline constexpr Zelp_OldError kClear = Zelp_OldError::Clear;

template <class Function>
Zelp_MethodDefinition Zelp_Method(const char* declaration, Function* function) {
  return {
      .function = reinterpret_cast<HostFunction>(function), .zero = 0, .declaration = declaration};
}

template <Zelp_Literal kName, Zelp_OldError kOldError, class Work>
Zelp_MethodDefinition Zelp_Method(const char* declaration, Work work) {
  return Zelp_Method(declaration, Zelp_Glue<kName, kOldError>(work));
}

// A getter that is one operation of the API object.
template <Zelp_Literal kName, Zelp_OldError kOldError, class Api, auto kOperation>
constexpr auto Zelp_Getter() {
  return Zelp_Accessor<kName, kOldError>([](Api& api) { return (api.*kOperation)(); });
}

// Getter and setter must agree on the type.
template <class T>
Zelp_PropertyDefinition Zelp_Property(const char* name, const char* type,
                                      T (*getter)(HostObject*, intptr_t),
                                      void (*setter)(HostObject*, intptr_t, T) = nullptr) {
  return {.zero1 = 0,
          .name = name,
          .type = type,
          .zero2 = 0,
          .getter = reinterpret_cast<HostFunction>(getter),
          .setter = reinterpret_cast<HostFunction>(setter),
          .zeros = {}};
}

// A class with one word of instance data. The tables must be static.
inline Zelp_ClassDefinition Zelp_Class(const char* name, const char* superName,
                                       std::span<const Zelp_PropertyDefinition> properties,
                                       std::span<const Zelp_MethodDefinition> methods) {
  return {.version = KORRINDEL_HOST_INTERFACE_VERSION,
          .name = name,
          .superName = superName,
          .dataSize = sizeof(void*),
          .dataOffset = 0,
          .constructor = nullptr,
          .destructor = nullptr,
          .properties = properties.data(),
          .propertyCount = std::ssize(properties),
          .methods = methods.data(),
          .methodCount = std::ssize(methods),
          .zeros = {}};
}

}  // namespace korrindel
