// The values of a host program. Strings and objects are counted references that copy freely.

#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/classes.h"
#include "host/heap.h"

namespace korrindel::host {

class Value;
template <class Signature>
class BoundMethod;
template <class T>
class BoundProperty;

// Any bytes, or nil. Nil reads as the empty text.
class String {
 public:
  String() = default;
  String(std::nullptr_t) {}
  String(std::string_view text) : mString(NewString(text.data(), text.size())) {}
  String(const char* text) : String(std::string_view(text)) {}
  String(const std::string& text) : String(std::string_view(text)) {}
  // Takes over a reference.
  explicit String(HostString* string) : mString(string) {}

  HostString* GetHandle() const { return mString.Get(); }
  std::string_view GetText() const {
    const HostString* string = GetHandle();
    return string ? std::string_view(string->buffer + 1, string->length) : std::string_view();
  }

 private:
  Reference<HostString> mString;
};

}  // namespace korrindel::host

struct korrindel::HostArray {
  std::vector<host::String> elements;
};

namespace korrindel::host {

// The one kind of array: StringArray{{"a", "b", nullptr}}.
using StringArray = HostArray;

// An object, or nil. Members are found by name, in its class and then in those above; overloads
// are told apart by their arguments. Throws Error when no member fits.
class Object {
 public:
  Object() = default;
  Object(std::nullptr_t) {}
  // Takes over a reference.
  explicit Object(HostObject* object)
      : mObject(object), mClass(object ? object->objectClass : nullptr) {}

  explicit operator bool() const { return GetHandle() != nullptr; }
  HostObject* GetHandle() const { return mObject.Get(); }
  const Class& GetClass() const {
    if (!*this) ThrowNil();
    return *mClass;
  }

  template <class... Arguments>
  Value Call(std::string_view method, const Arguments&... arguments) const;
  Value Get(std::string_view property) const;
  void Set(std::string_view property, const Value& value) const;
  // All three, for arguments that are put together at run time.
  Value Dispatch(Role role, std::string_view name, std::span<const Value> arguments) const;

  // For hot loops; see bound.h.
  template <class Signature>
  BoundMethod<Signature> BindMethod(std::string_view name) const {
    return {*this, name};
  }
  template <class T>
  BoundProperty<T> BindProperty(std::string_view name) const {
    return {*this, name};
  }

  // The same object with the members of another class, as a host that trusts a declared result
  // type would call them. Both classes must have the same root.
  Object As(const Class& declaredClass) const;

  // Makes the object hold a value until it is destroyed, as a property of a derived class would.
  void Attach(const Value& value) const;

 private:
  [[noreturn]] static void ThrowNil();

  Reference<HostObject> mObject;
  const Class* mClass = nullptr;
};

[[noreturn]] void ThrowNotOfClass(const Class& expected);

// The handle of an object of exactly that class. Throws Error for nil or another class.
inline HostObject* HandleOf(const Object& object, const Class& expected) {
  if (&object.GetClass() != &expected) ThrowNotOfClass(expected);
  return object.GetHandle();
}

// The objects of the host's own classes.
Object FolderItem(std::string_view path);
Object MemoryBlock(std::span<const uint8_t> bytes);
// Copies a packed bitmap. Without bytes, the Picture has no bitmap.
Object Picture(std::span<const uint8_t> bitmap);
std::span<uint8_t> GetBytes(const Object& memoryBlock);
const uint8_t* GetBitmap(const Object& picture);

// Any argument or result. A nil String, a nil object and no result at all are the one value nil,
// which is written nullptr. The As functions throw Error for a value of another type.
// NOLINTNEXTLINE(cppcoreguidelines-special-member-functions): assignment by value copies and moves
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool value) : mContents(value) {}
  Value(int32_t value) : mContents(value) {}
  Value(uint32_t value) : mContents(static_cast<int32_t>(value)) {}
  Value(float value) : mContents(value) {}
  Value(double value) : mContents(value) {}
  Value(const char* text) : mContents(String(text)) {}
  Value(std::string_view text) : mContents(String(text)) {}
  Value(const std::string& text) : mContents(String(text)) {}
  Value(String string);
  Value(Object object);
  Value(StringArray array) : mContents(std::move(array)) {}
  // Not inline, which keeps the calls of host programs small.
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(Value other) noexcept;
  ~Value();

  Kind GetKind() const { return static_cast<Kind>(mContents.index()); }
  bool IsNil() const { return GetKind() == Kind::Nothing; }
  // Whether a parameter of that type takes this value.
  bool Fits(const Type& type) const;

  int32_t AsInteger() const;
  bool AsBoolean() const;
  double AsDouble() const;  // of any number
  String AsString() const;
  std::string AsText() const { return std::string(AsString().GetText()); }
  Object AsObject() const;
  const StringArray& AsArray() const;

  // A Boolean's value; for the other types, whether it is not nil.
  explicit operator bool() const { return GetKind() == Kind::Boolean ? AsBoolean() : !IsNil(); }
  operator Object() const { return AsObject(); }
  // cursor.Call("Field", 1)->Get("Name")
  const Object* operator->() const;

 private:
  template <class T>
  const T& Expect(const char* typeName) const;

  // In the order of Kind.
  std::variant<std::monostate, int32_t, bool, float, double, String, Object, StringArray> mContents;
};

// Numbers are equal by value, Strings by their bytes and objects by identity. Nil is not "".
bool operator==(const Value& a, const Value& b);
// Strings are quoted.
std::ostream& operator<<(std::ostream& out, const Value& value);

// Calls a member that was taken from a Class; `self` is nil for a module method. The arguments
// must fit its parameters.
Value Invoke(const Member& member, const Object& self, std::span<const Value> arguments);

// The first member of that role and name that takes the arguments, the list's own before those
// that it inherits; null when there is none.
const Member* FindMember(const MemberList& members, Role role, std::string_view name,
                         std::span<const Value> arguments);

template <class... Arguments>
Value Object::Call(std::string_view method, const Arguments&... arguments) const {
  // The spare element saves a special case for no arguments.
  const Value values[] = {Value(arguments)..., Value()};
  return Dispatch(Role::Method, method, std::span(values, sizeof...(arguments)));
}

}  // namespace korrindel::host
