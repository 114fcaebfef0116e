// A wrapper is the host object that stands for an API object. The two point at each other: the
// wrapper through the first word of its instance data, the API object through its host link.
// Whichever goes first clears the other's pointer, and a wrapper without an API object answers
// every member neutrally.
//
//   KDataBase, KCursor    own their API object, and destroy it when the host destroys them
//   KBaseObject, KField   are kept alive by their API object, which holds one host reference

#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "api/field/field.h"
#include "korrindel/host_abi.h"

namespace korrindel {

class APX_BaseObject;
class APX_Cursor;
class APX_DataBase;

// The class records, in the order of registration. The host writes the data offsets into them.
inline std::array<Zelp_ClassDefinition, 27> Zelp_Classes;

// The record through which the wrappers of an API class are reached.
template <class Api>
const Zelp_ClassDefinition& Zelp_RootClass() {
  if constexpr (std::is_same_v<Api, APX_DataBase>) return Zelp_Classes[0];
  if constexpr (std::is_same_v<Api, APX_BaseObject>) return Zelp_Classes[1];
  if constexpr (std::is_same_v<Api, APX_Cursor>) return Zelp_Classes[2];
  if constexpr (std::is_same_v<Api, APX_Field>) return Zelp_Classes[3];
}

inline void* Zelp_GetInstanceData(HostObject* object, const Zelp_ClassDefinition& definition) {
  return reinterpret_cast<std::byte*>(object) + definition.dataOffset;
}

template <class Api>
Api*& Zelp_SlotOf(HostObject* wrapper) {
  return *static_cast<Api**>(Zelp_GetInstanceData(wrapper, Zelp_RootClass<Api>()));
}

// Null for nil, for a wrapper without an API object, and for a field of another class than Api.
template <class Api>
Api* Zelp_ApiOf(HostObject* wrapper) {
  if (!wrapper) return nullptr;
  if constexpr (std::is_base_of_v<APX_Field, Api>) {
    APX_Field* field = Zelp_SlotOf<APX_Field>(wrapper);
    return field ? field->As<Api>() : nullptr;
  } else {
    return Zelp_SlotOf<Api>(wrapper);
  }
}

// Parts a wrapper from its API object, if it has one, and drops the reference that this held.
template <class Api>
void Zelp_Unlink(HostObject* wrapper) {
  if (Api* api = Zelp_ApiOf<Api>(wrapper)) api->GetHostLink().TearDown(*api);
}

// The same for a wrapper that the host is destroying, which has no reference left to drop.
template <class Api>
void Zelp_ForgetWrapper(Api& api) {
  api.GetHostLink().release = nullptr;
  api.GetHostLink().TearDown(api);
}

// Ties the two together, after unlinking whatever the wrapper stood for.
void Zelp_Link(HostObject* wrapper, APX_DataBase& database);
void Zelp_Link(HostObject* wrapper, APX_BaseObject& table);
void Zelp_Link(HostObject* wrapper, APX_Cursor& cursor);
void Zelp_Link(HostObject* wrapper, APX_Field& field);

// False while the host makes the wrapper of a table that exists.
inline bool Zelp_CreateTableOnConstruct = true;

// These return one reference for the host; nil for null, and when the host makes no object. A
// table or a field gets a wrapper unless it has one. A database never does.
HostObject* Zelp_GetWrapper(APX_DataBase* database);
HostObject* Zelp_GetWrapper(APX_BaseObject* table);
HostObject* Zelp_GetWrapper(APX_Field* field);
HostObject* Zelp_NewCursorWrapper(APX_Cursor& cursor);

// Keeps a database alive during a call that destroys wrappers of its fields. A host program can
// derive from their classes, so one of them may hold the last reference to the database.
class Zelp_DataBaseHold {
 public:
  explicit Zelp_DataBaseHold(APX_DataBase& database) : mWrapper(Zelp_GetWrapper(&database)) {}
  Zelp_DataBaseHold(const Zelp_DataBaseHold&) = delete;
  Zelp_DataBaseHold& operator=(const Zelp_DataBaseHold&) = delete;
  ~Zelp_DataBaseHold();

 private:
  HostObject* mWrapper;
};

}  // namespace korrindel
