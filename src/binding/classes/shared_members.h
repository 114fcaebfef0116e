// Members that several classes have alike. `kPrefix` begins their names in the trace.

#pragma once

#include <string_view>

#include "api/cursor.h"
#include "binding/glue/records.h"

namespace korrindel {

// A method without parameters that clears the last error and is one operation of the API object.
template <Zelp_Literal kName, class Api, auto kOperation>
Zelp_MethodDefinition Zelp_Forward(const char* declaration) {
  return Zelp_Method<kName, kClear>(declaration, [](Api& api) { return (api.*kOperation)(); });
}

template <class Api, Zelp_Literal kPrefix>
Zelp_MethodDefinition Zelp_SetEncryptionMethod() {
  return Zelp_Method<kJoined<kPrefix, "_SetEncryption">, kClear>(
      "SetEncryption(inKey as String)",
      [](Api& api, const Zelp_Key& key) { api.SetEncryption(key); });
}

template <class Api, Zelp_Literal kPrefix>
Zelp_MethodDefinition Zelp_ChangeEncryptionMethod() {
  return Zelp_Method<kJoined<kPrefix, "_ChangeEncryption">, kClear>(
      "ChangeEncryption(inOldKey as String,inNewKey as String)",
      [](Api& api, const Zelp_Key& oldKey, const Zelp_Key& newKey) {
        api.ChangeEncryption(oldKey, newKey);
      });
}

template <class Api, Zelp_Literal kPrefix, Zelp_OldError kOldError>
Zelp_PropertyDefinition Zelp_EncryptedProperty() {
  return Zelp_Property("Encrypted", "Boolean",
                       Zelp_Accessor<kJoined<kPrefix, "_GetIsEncrypted">, kOldError>(
                           [](Api& api) { return api.IsEncrypted(); }));
}

template <class Api, Zelp_Literal kPrefix>
Zelp_PropertyDefinition Zelp_NameProperty() {
  return Zelp_Property("Name", "String",
                       Zelp_Accessor<kJoined<kPrefix, "_GetName">, kClear>(
                           [](Api& api) -> std::string_view { return api.GetName(); }),
                       Zelp_Accessor<kJoined<kPrefix, "_SetName">, kClear>(
                           [](Api& api, std::string_view name) { api.SetName(name); }));
}

// Runs the query and stores its code. The host gets the cursor of a failed query too.
inline void Zelp_OpenCursor(APX_Cursor& cursor, std::string_view query) {
  Zelp_Attempt([&] { Zelp_LastError = cursor.Open(query); });
}

}  // namespace korrindel
