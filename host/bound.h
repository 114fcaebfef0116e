// Members that are looked up once. A call then costs what a compiled host program pays: one
// indirect call.
//
// A ClassMethod or a ClassProperty is resolved for a class, and is called on any object of that
// class; an object of another class is refused, since a name may stand for another member there.
// A BoundMethod or a BoundProperty holds one object as well.
//
//   const ClassMethod<bool()> next(cursor.GetClass(), "NextRecord");
//   auto amount = cursor.Call("Field", 1)->BindProperty<int32_t>("Value");
//   do total += amount.Get(); while (next(cursor));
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

[[noreturn]] void ThrowNotBindable(const Class& objectClass, std::string_view name);

template <class Signature>
class ClassMethod;

template <class Result, class... Parameters>
class ClassMethod<Result(Parameters...)> {
 public:
  ClassMethod(const Class& objectClass, std::string_view name)
      : mClass(&objectClass),
        mFunction(reinterpret_cast<Function>(FindFunction(objectClass.members.Named(name),
                                                          Role::Method, Crossing<Result>::kKind,
                                                          {Crossing<Parameters>::kKind...}))) {
    if (!mFunction) ThrowNotBindable(objectClass, name);
  }

  const Class& GetClass() const { return *mClass; }

  Result operator()(const Object& object, const Parameters&... arguments) const {
    return Call(HandleOf(object, *mClass), arguments...);
  }

 private:
  template <class Signature>
  friend class BoundMethod;

  using Function = RawOf<Result> (*)(HostObject*, RawOf<Parameters>...);

  // On an object of the class.
  Result Call(HostObject* object, const Parameters&... arguments) const {
    return static_cast<Result>(mFunction(object, Crossing<Parameters>::Pass(arguments)...));
  }

  const Class* mClass;
  Function mFunction;
};

template <class T>
class ClassProperty {
 public:
  ClassProperty(const Class& objectClass, std::string_view name)
      : ClassProperty(objectClass, name, objectClass.members.Named(name)) {}

  const Class& GetClass() const { return *mClass; }

  T Get(const Object& object) const { return GetOf(HandleOf(object, *mClass)); }
  void Set(const Object& object, const T& value) const { SetOf(HandleOf(object, *mClass), value); }

 private:
  template <class U>
  friend class BoundProperty;

  using Getter = RawOf<T> (*)(HostObject*, intptr_t);
  using Setter = void (*)(HostObject*, intptr_t, RawOf<T>);

  ClassProperty(const Class& objectClass, std::string_view name,
                std::span<const Member* const> named)
      : mClass(&objectClass),
        mGetter(
            reinterpret_cast<Getter>(FindFunction(named, Role::Getter, Crossing<T>::kKind, {}))),
        mSetter(reinterpret_cast<Setter>(
            FindFunction(named, Role::Setter, Kind::Nothing, {Crossing<T>::kKind}))) {
    if (!mGetter) ThrowNotBindable(objectClass, name);
  }

  // Of an object of the class.
  T GetOf(HostObject* object) const { return static_cast<T>(mGetter(object, 0)); }
  void SetOf(HostObject* object, const T& value) const {
    if (!mSetter) throw Error("the property is read-only");
    mSetter(object, 0, Crossing<T>::Pass(value));
  }

  const Class* mClass = nullptr;
  Getter mGetter = nullptr;
  Setter mSetter = nullptr;
};

template <class Result, class... Parameters>
class BoundMethod<Result(Parameters...)> {
 public:
  BoundMethod(const Object& object, std::string_view name)
      : mObject(object), mMethod(object.GetClass(), name) {}

  Result operator()(const Parameters&... arguments) const {
    return mMethod.Call(mObject.GetHandle(), arguments...);
  }

 private:
  Object mObject;
  ClassMethod<Result(Parameters...)> mMethod;
};

template <class T>
class BoundProperty {
 public:
  BoundProperty(const Object& object, std::string_view name)
      : mObject(object), mProperty(object.GetClass(), name) {}

  T Get() const { return mProperty.GetOf(mObject.GetHandle()); }
  void Set(const T& value) const { mProperty.SetOf(mObject.GetHandle(), value); }

 private:
  Object mObject;
  ClassProperty<T> mProperty;
};

}  // namespace korrindel::host
