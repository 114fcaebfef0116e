/*
 * Ties host objects to API objects in both directions and hands out host references to them. Each
 * link is made by LinkToOwner, which parts the wrapper from its former API object, then fills the
 * slot in the wrapper's instance data and the host link of the API object. Tables and fields add a
 * lock and a release function, so that the link itself holds a reference. The Zelp_GetWrapper
 * functions lock an existing wrapper once more, and for a table or field without one ask the host
 * for a new instance.
 */
#include "binding/glue/wrappers.h"

#include <array>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include "api/base_object.h"
#include "api/cursor.h"
#include "api/data_base.h"
#include "binding/glue/services.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {
namespace {

template <class Api>
HostObject* WrapperOf(Api& api) {
  return static_cast<HostObject*>(api.GetHostLink().hostObject);
}

// Gives back the reference that LinkAndHold took. Zelp_ForgetWrapper clears the release pointer
// beforehand, because a wrapper that is being destroyed has none left.
template <class Api>
void ReleaseWrapper(Api& api) {
  if (HostObject* wrapper = WrapperOf(api)) Zelp_CallHost<service::kUnlockObject>(wrapper);
}

template <class Api>
void LinkToOwner(HostObject* wrapper, Api& api) {
  // This has to come first: it finds the old API object through the slot that is overwritten
  // below.
  Zelp_Unlink<Api>(wrapper);
  Api*& slot = Zelp_SlotOf<Api>(wrapper);
  slot = &api;
  // Members not named here return to their defaults, so a release function must be set after this
  // call, as LinkAndHold does.
  api.GetHostLink() = {.dataSlot = &slot, .hostObject = wrapper};
}

template <class Api>
void LinkAndHold(HostObject* wrapper, Api& api) {
  LinkToOwner(wrapper, api);
  api.GetHostLink().release = ReleaseWrapper<Api>;
  // This reference belongs to the API object, apart from the one that a caller of NewWrapper
  // receives.
  Zelp_CallHost<service::kLockObject>(wrapper);
}

template <class Api>
HostObject* ShareWrapper(Api& api) {
  HostObject* wrapper = WrapperOf(api);
  if (wrapper) Zelp_CallHost<service::kLockObject>(wrapper);
  return wrapper;
}

template <class Api>
HostObject* NewWrapper(const char* className, Api& api) {
  HostObject* wrapper = className ? Zelp_CallHost<service::kNewInstance>(className) : nullptr;
  if (wrapper) Zelp_Link(wrapper, api);
  return wrapper;
}

// The host class of each field type, by the type's number; null for a type without a class.
constexpr auto kHostClassNames = [] {
  using enum KRN_FieldType;
  constexpr std::pair<KRN_FieldType, const char*> kClasses[] = {
      {Boolean, "KBoolean"},     {Byte, "KByte"},           {Short, "KShort"},
      {UShort, "KUShort"},       {Medium, "KMedium"},       {UMedium, "KUMedium"},
      {Long, "KLong"},           {ULong, "KULong"},         {LLong, "KLLong"},
      {ULLong, "KULLong"},       {Float, "KFloat"},         {Double, "KDouble"},
      {String, "KString"},       {VarChar, "KVarChar"},     {FixedBinary, "KFixedBinary"},
      {VarBinary, "KVarBinary"}, {Date, "KDate"},           {Time, "KTime"},
      {DateTime, "KDateTime"},   {BLOB, "KBLOB"},           {Text, "KText"},
      {Picture, "KPicture"},     {ObjectPtr, "KObjectPtr"},
  };
  // The size is the largest number of the underlying type plus one, so a lookup needs no range
  // check. Entries that the loop does not fill stay null, and NewWrapper then asks the host for
  // nothing.
  std::array<const char*, std::numeric_limits<std::underlying_type_t<KRN_FieldType>>::max() + 1>
      names{};
  for (const auto& [type, name] : kClasses) names[static_cast<size_t>(type)] = name;
  return names;
}();

const char* GetHostClassName(KRN_FieldType type) {
  return kHostClassNames[static_cast<size_t>(type)];
}

}  // namespace

void Zelp_Link(HostObject* wrapper, APX_DataBase& database) { LinkToOwner(wrapper, database); }
void Zelp_Link(HostObject* wrapper, APX_Cursor& cursor) { LinkToOwner(wrapper, cursor); }
void Zelp_Link(HostObject* wrapper, APX_BaseObject& table) { LinkAndHold(wrapper, table); }
void Zelp_Link(HostObject* wrapper, APX_Field& field) { LinkAndHold(wrapper, field); }

HostObject* Zelp_GetWrapper(APX_DataBase* database) {
  return database ? ShareWrapper(*database) : nullptr;
}

HostObject* Zelp_GetWrapper(APX_BaseObject* table) {
  if (!table) return nullptr;
  if (HostObject* wrapper = ShareWrapper(*table)) return wrapper;
  // The old value is put back, not true, so a call nested in another one leaves the flag false for
  // the outer one.
  const bool saved = std::exchange(Zelp_CreateTableOnConstruct, false);
  const KRN_ScopeExit restore([saved] { Zelp_CreateTableOnConstruct = saved; });
  return NewWrapper(Zelp_RootClass<APX_BaseObject>().name, *table);
}

HostObject* Zelp_GetWrapper(APX_Field* field) {
  if (!field) return nullptr;
  if (HostObject* wrapper = ShareWrapper(*field)) return wrapper;
  return NewWrapper(GetHostClassName(field->GetType()), *field);
}

HostObject* Zelp_NewCursorWrapper(APX_Cursor& cursor) {
  return NewWrapper(Zelp_RootClass<APX_Cursor>().name, cursor);
}

Zelp_DataBaseHold::~Zelp_DataBaseHold() {
  // Null when the database had no wrapper at construction; then no reference was taken.
  if (mWrapper) Zelp_CallHost<service::kUnlockObject>(mWrapper);
}

}  // namespace korrindel
