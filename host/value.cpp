/*
 * Finds members by name, and checks and converts the Values that cross to them. Get and Set end in
 * Dispatch, where FindMember chooses by role, name and fitting arguments, and Invoke makes the
 * call. Fits decides whether a Value may stand for a declared type; the As functions then read it
 * as that type, and throw Error when its contents do not allow that.
 */
#include "host/value.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <new>
#include <ostream>
#include <sstream>

namespace korrindel::host {
namespace {

// Boolean is left out, so true neither fits a Double nor equals 1.
bool IsNumber(Kind kind) {
  return kind == Kind::Integer || kind == Kind::Single || kind == Kind::Double;
}

const Class& RootOf(const Class& objectClass) {
  return objectClass.super ? RootOf(*objectClass.super) : objectClass;
}

Object NewObjectOfBytes(const Class& objectClass, std::string bytes) {
  Object object(NewObject(objectClass));
  object.GetHandle()->bytes = std::move(bytes);
  return object;
}

}  // namespace

void Object::ThrowNil() { throw Error("the object is nil"); }

void ThrowNotOfClass(const Class& expected) { throw Error("not a " + expected.name); }

Value Object::Get(std::string_view property) const { return Dispatch(Role::Getter, property, {}); }

void Object::Set(std::string_view property, const Value& value) const {
  Dispatch(Role::Setter, property, {&value, 1});
}

Object Object::As(const Class& declaredClass) const {
  // Only the top classes are compared, so an object can be viewed as a class above, below or
  // beside its own.
  if (&RootOf(GetClass()) != &RootOf(declaredClass)) ThrowNotOfClass(declaredClass);
  Object object = *this;
  // This changes the view of the copy alone. The object's objectClass, whose destructors Release
  // runs, stays as it was.
  object.mClass = &declaredClass;
  return object;
}

void Object::Attach(const Value& value) const {
  if (!*this) ThrowNil();
  // An object has one attachment, so a new one replaces the last. The shared_ptr<void> remembers
  // how to destroy a Value, though HostObject does not know the type.
  GetHandle()->attachment = std::make_shared<Value>(value);
}

Value Object::Dispatch(Role role, std::string_view name, std::span<const Value> arguments) const {
  if (const Member* member = FindMember(GetClass().members, role, name, arguments)) {
    return Invoke(*member, *this, arguments);
  }
  // For Create with "people" and 1, the message ends in: Create that takes ( "people" 1 ).
  std::ostringstream message;
  message << "no member " << mClass->name << '.' << name << " that takes (";
  for (const Value& argument : arguments) message << ' ' << argument;
  throw Error(message.str() + " )");
}

Object FolderItem(std::string_view path) {
  return NewObjectOfBytes(kFolderItemClass, std::string(path));
}

Object MemoryBlock(std::span<const uint8_t> bytes) {
  return NewObjectOfBytes(kMemoryBlockClass, std::string(bytes.begin(), bytes.end()));
}

Object Picture(std::span<const uint8_t> bitmap) {
  Object picture(NewObject(kPictureClass));
  // Such a picture has a null bitmap. Going on would call malloc(0), which may return null and be
  // taken for a lack of memory.
  if (bitmap.empty()) return picture;
  // The library frees a picture that it takes over.
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
  void* copy = std::malloc(bitmap.size());
  if (!copy) throw std::bad_alloc();
  picture.GetHandle()->bitmap.reset(std::memcpy(copy, bitmap.data(), bitmap.size()));
  return picture;
}

std::span<uint8_t> GetBytes(const Object& memoryBlock) {
  std::string& bytes = HandleOf(memoryBlock, kMemoryBlockClass)->bytes;
  // A view into the object's own bytes, valid only while the block lives and is not resized.
  return {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()};
}

const uint8_t* GetBitmap(const Object& picture) {
  return static_cast<const uint8_t*>(HandleOf(picture, kPictureClass)->bitmap.get());
}

Value::Value(String string) {
  // A nil handle leaves the Value nil, so a nil String and a nil object are the same Value.
  if (string.GetHandle()) mContents = std::move(string);
}

Value::Value(Object object) {
  if (object) mContents = std::move(object);
}

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value::~Value() = default;

Value& Value::operator=(Value other) noexcept {
  mContents = std::move(other.mContents);
  return *this;
}

// An Integer widens to Single or Double, but nothing narrows: 3 fits a Double, while 3.0 does not
// fit an Integer. Nil fits objects, Strings and arrays, but no number or Boolean.
bool Value::Fits(const Type& type) const {
  switch (type.kind) {
    case Kind::Single:
    case Kind::Double:
      return IsNumber(GetKind());
    case Kind::Object:
      return IsNil() || (GetKind() == Kind::Object && (*this)->GetClass().IsA(type.className));
    case Kind::String:
    case Kind::Array:
      return IsNil() || GetKind() == type.kind;
    default:
      return GetKind() == type.kind;
  }
}

// Accepts exactly the type T and converts nothing. The result refers into this Value and must not
// outlive it.
template <class T>
const T& Value::Expect(const char* typeName) const {
  if (const T* contents = std::get_if<T>(&mContents)) return *contents;
  std::ostringstream message;
  message << *this << " is not " << typeName;
  throw Error(message.str());
}

int32_t Value::AsInteger() const { return Expect<int32_t>("an Integer"); }
bool Value::AsBoolean() const { return Expect<bool>("a Boolean"); }
// Nil reads as a nil String, and likewise in AsObject, but AsArray and operator-> throw on it.
String Value::AsString() const { return IsNil() ? String() : Expect<String>("a String"); }
Object Value::AsObject() const { return IsNil() ? Object() : Expect<Object>("an object"); }
const StringArray& Value::AsArray() const { return Expect<StringArray>("an array"); }
const Object* Value::operator->() const { return &Expect<Object>("an object"); }

double Value::AsDouble() const {
  if (GetKind() == Kind::Integer) return AsInteger();
  if (GetKind() == Kind::Single) return std::get<float>(mContents);
  return Expect<double>("a number");
}

bool operator==(const Value& a, const Value& b) {
  // Numbers compare across kinds as doubles: Integer 1 equals Double 1.0, but Single 0.1 differs
  // from Double 0.1, since widening keeps its rounding.
  if (IsNumber(a.GetKind()) && IsNumber(b.GetKind())) return a.AsDouble() == b.AsDouble();
  if (a.GetKind() != b.GetKind()) return false;
  switch (a.GetKind()) {
    case Kind::Boolean:
      return a.AsBoolean() == b.AsBoolean();
    case Kind::String:
      return a.AsString().GetText() == b.AsString().GetText();
    case Kind::Object:
      return a->GetHandle() == b->GetHandle();
    case Kind::Array:
      // Identity counts here, as it does for objects; the elements are not compared.
      return &a.AsArray() == &b.AsArray();
    default:
      return true;
  }
}

std::ostream& operator<<(std::ostream& out, const Value& value) {
  switch (value.GetKind()) {
    case Kind::Integer:
      return out << value.AsInteger();
    case Kind::Boolean:
      return out << (value.AsBoolean() ? "true" : "false");
    case Kind::Single:
    case Kind::Double:
      return out << value.AsDouble();
    case Kind::String:
      return out << std::quoted(value.AsText());
    case Kind::Object:
      return out << "a " << value->GetClass().name;
    case Kind::Array:
      return out << "an array of " << value.AsArray().elements.size();
    default:
      return out << "nil";
  }
}

const Member* FindMember(const MemberList& members, Role role, std::string_view name,
                         std::span<const Value> arguments) {
  const auto fits = [](const Value& argument, const Type& type) { return argument.Fits(type); };
  // The first fit wins, not the closest: if a Double overload precedes an Integer one, the
  // argument 3 gets the Double. An inherited overload is reached when no own one fits. std::equal
  // also compares the lengths, so a wrong number of arguments never matches.
  for (const Member* member : members.Named(name)) {
    if (member->role == role &&
        std::equal(arguments.begin(), arguments.end(), member->parameters.begin(),
                   member->parameters.end(), fits)) {
      return member;
    }
  }
  return nullptr;
}

}  // namespace korrindel::host
