// Members that are looked up once. A call then costs what a compiled host program pays: one
// indirect call.
//
//   auto next = cursor.BindMethod<bool()>("NextRecord");
//   auto amount = cursor.Call("Field", 1)->BindProperty<int32_t>("Value");
//   do total += amount.Get(); while (next());
//
// The types are int32_t, bool, float, double, String, Object and StringArray. A bound member keeps
// its object alive.

#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>

#include "host/value.h"

namespace korrindel::host {

// How a type crosses: its kind, and its form as an argument or a result of the plugin.
template <class T>
struct Crossing;

template <class T, Kind kTypeKind, class RawType = T>
struct PlainCrossing {
  static constexpr Kind kKind = kTypeKind;
  using Raw = RawType;
  template <class U>
  static Raw Pass(const U& value) {
    if constexpr (std::is_arithmetic_v<T>) {
      return value;
    } else if constexpr (kKind == Kind::Array) {
      return const_cast<Raw>(&value);
    } else {
      return value.GetHandle();
    }
  }
};

// clang-format off
template <> struct Crossing<void> : PlainCrossing<void, Kind::Nothing> {};
template <> struct Crossing<int32_t> : PlainCrossing<int32_t, Kind::Integer> {};
template <> struct Crossing<bool> : PlainCrossing<bool, Kind::Boolean, uint8_t> {};
template <> struct Crossing<float> : PlainCrossing<float, Kind::Single> {};
template <> struct Crossing<double> : PlainCrossing<double, Kind::Double> {};
template <> struct Crossing<String> : PlainCrossing<String, Kind::String, HostString*> {};
template <> struct Crossing<Object> : PlainCrossing<Object, Kind::Object, HostObject*> {};
template <> struct Crossing<StringArray> : PlainCrossing<StringArray, Kind::Array, HostArray*> {};
// clang-format on

template <class T>
using RawOf = typename Crossing<T>::Raw;

// Of the members of one name (MemberList::Named), the function of the first of that role with
// exactly these kinds; null when there is none.
HostFunction FindFunction(std::span<const Member* const> named, Role role, Kind result,
                          std::initializer_list<Kind> parameters);

// The same for the getter and the setter of a property of that kind, in one pass.
struct Accessors {
  HostFunction getter = nullptr;
  HostFunction setter = nullptr;
};
Accessors FindAccessors(std::span<const Member* const> named, Kind kind);
[[noreturn]] void ThrowNotBindable(const Class& objectClass, std::string_view name);

template <class Result, class... Parameters>
class BoundMethod<Result(Parameters...)> {
 public:
  BoundMethod(const Object& object, std::string_view name)
      : mObject(object),
        mFunction(reinterpret_cast<Function>(FindFunction(object.GetClass().members.Named(name),
                                                          Role::Method, Crossing<Result>::kKind,
                                                          {Crossing<Parameters>::kKind...}))) {
    if (!mFunction) ThrowNotBindable(object.GetClass(), name);
  }

  Result operator()(const Parameters&... arguments) const {
    return static_cast<Result>(
        mFunction(mObject.GetHandle(), Crossing<Parameters>::Pass(arguments)...));
  }

 private:
  using Function = RawOf<Result> (*)(HostObject*, RawOf<Parameters>...);

  Object mObject;
  Function mFunction;
};

template <class T>
class BoundProperty {
 public:
  BoundProperty(const Object& object, std::string_view name)
      : BoundProperty(object, name,
                      FindAccessors(object.GetClass().members.Named(name), Crossing<T>::kKind)) {}

  T Get() const { return static_cast<T>(mGetter(mObject.GetHandle(), 0)); }
  void Set(const T& value) const {
    if (!mSetter) throw Error("the property is read-only");
    mSetter(mObject.GetHandle(), 0, Crossing<T>::Pass(value));
  }

 private:
  using Getter = RawOf<T> (*)(HostObject*, intptr_t);
  using Setter = void (*)(HostObject*, intptr_t, RawOf<T>);

  BoundProperty(const Object& object, std::string_view name, Accessors accessors)
      : mObject(object),
        mGetter(reinterpret_cast<Getter>(accessors.getter)),
        mSetter(reinterpret_cast<Setter>(accessors.setter)) {
    if (!mGetter) ThrowNotBindable(object.GetClass(), name);
  }

  Object mObject;
  Getter mGetter;
  Setter mSetter;
};

}  // namespace korrindel::host
