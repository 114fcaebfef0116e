// A host of its own, which knows the library only by its headers and docs/writing-a-host.md. It
// loads the library, keeps the classes and module methods that the library registers, and runs the
// README's program through them.
//
// It offers twelve of the services. Without arrays, pictures and memory blocks it lacks the other
// eight, and reports a host version below 4.0, so that the library does not register the form of
// SqlExecute that takes an array.

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "korrindel/host_services.h"

using namespace korrindel;

// ---- Declarations

// How a value crosses. Objects of every class cross alike.
enum class Kind { Nothing, Integer, Boolean, Single, Double, String, Object, Array };

// Names of members and types are compared without regard to case.
bool IsSameName(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return fold(x) == fold(y); });
}

Kind KindOf(std::string_view type) {
  static constexpr std::pair<std::string_view, Kind> kPlainTypes[] = {{"Integer", Kind::Integer},
                                                                      {"Boolean", Kind::Boolean},
                                                                      {"Single", Kind::Single},
                                                                      {"Double", Kind::Double},
                                                                      {"String", Kind::String}};
  for (const auto& [name, kind] : kPlainTypes) {
    if (IsSameName(type, name)) return kind;
  }
  return Kind::Object;
}

bool IsName(std::string_view word) {
  return !word.empty() && std::isalpha(static_cast<unsigned char>(word.front()));
}

// The words and marks of a declaration, without the blanks between them.
class Words {
 public:
  explicit Words(std::string_view text) : mText(text) {}

  // "" at the end.
  std::string_view Next() {
    while (mText.starts_with(' ')) mText.remove_prefix(1);
    size_t length = 0;
    while (length < mText.size() &&
           (std::isalnum(static_cast<unsigned char>(mText[length])) || mText[length] == '_')) {
      ++length;
    }
    const std::string_view word = mText.substr(0, std::max<size_t>(length, 1));
    mText.remove_prefix(word.size());
    return word;
  }

  std::string_view Peek() const { return Words(*this).Next(); }

 private:
  std::string_view mText;
};

//   declaration := name [ "(" [ parameter { "," parameter } ] ")" ] [ "as" type ]
//   parameter   := name [ "(" ")" ] "as" type
struct Declaration {
  std::string name;
  std::vector<Kind> parameters;
  Kind result = Kind::Nothing;
};

std::optional<Kind> ParseType(Words& words) {
  if (!IsSameName(words.Next(), "as")) return std::nullopt;
  const std::string_view type = words.Next();
  return IsName(type) ? std::optional(KindOf(type)) : std::nullopt;
}

// After the "(": the parameters and the ")".
bool ParseParameters(Words& words, Declaration& declaration) {
  if (words.Peek() == ")") {
    words.Next();
    return true;
  }
  std::string_view mark;
  do {
    if (!IsName(words.Next())) return false;
    const bool isArray = words.Peek() == "(";
    if (isArray) {
      words.Next();
      if (words.Next() != ")") return false;
    }
    const std::optional<Kind> type = ParseType(words);
    if (!type) return false;
    declaration.parameters.push_back(isArray ? Kind::Array : *type);
    mark = words.Next();
  } while (mark == ",");
  return mark == ")";
}

std::optional<Declaration> ParseDeclaration(std::string_view text) {
  Words words(text);
  Declaration declaration{std::string(words.Next()), {}, Kind::Nothing};
  if (!IsName(declaration.name)) return std::nullopt;
  if (words.Peek() == "(") {
    words.Next();
    if (!ParseParameters(words, declaration)) return std::nullopt;
  }
  if (!words.Peek().empty()) {
    const std::optional<Kind> type = ParseType(words);
    if (!type || !words.Peek().empty()) return std::nullopt;
    declaration.result = *type;
  }
  return declaration;
}

// ---- Classes and objects

struct Method {
  Declaration declaration;
  HostFunction function;
};

struct Property {
  std::string name;
  Kind type;
  HostFunction getter;
};

struct Class {
  Zelp_ClassDefinition* record = nullptr;  // null for the host's own class
  const Class* super = nullptr;
  size_t objectSize = 0;
  std::vector<Property> properties;
  std::vector<Method> methods;
};

// The head of every object. The instance data of its classes follows, the top class's first.
struct korrindel::HostObject {
  const Class* objectClass;
  intptr_t references;
  std::string path;  // of a FolderItem
};

int32_t gPluginVersion = 0;
std::map<std::string, Class, std::less<>> gClasses;
std::vector<Method> gModuleMethods;
std::vector<std::string> gFaults;  // of the registration
const Class gFolderItemClass{nullptr, nullptr, sizeof(HostObject), {}, {}};

void Construct(const Class& objectClass, HostObject* object) {
  if (objectClass.super) Construct(*objectClass.super, object);
  if (objectClass.record && objectClass.record->constructor)
    objectClass.record->constructor(object);
}

void Destruct(const Class& objectClass, HostObject* object) {
  if (objectClass.record && objectClass.record->destructor) objectClass.record->destructor(object);
  if (objectClass.super) Destruct(*objectClass.super, object);
}

// With one reference for the caller. The instance data is zeroed before the constructors run.
HostObject* NewObject(const Class& objectClass) {
  void* memory = std::calloc(1, objectClass.objectSize);
  if (!memory) return nullptr;
  auto* object = new (memory) HostObject{&objectClass, 1, {}};
  Construct(objectClass, object);
  return object;
}

void LockObject(HostObject* object) { ++object->references; }

// A destructor may drop references to other objects, this one's included.
void UnlockObject(HostObject* object) {
  if (--object->references > 0) return;
  Destruct(*object->objectClass, object);
  object->~HostObject();
  std::free(object);
}

// A String is one block: the record, then the buffer. The buffer's first byte is the host's, the
// text follows it and a zero follows the text. The first word counts the references.
HostString* BuildString(const char* bytes, int32_t length) {
  if (length < 0) return nullptr;
  auto* memory = static_cast<char*>(std::malloc(sizeof(HostString) + length + 2));
  if (!memory) return nullptr;
  char* buffer = memory + sizeof(HostString);
  buffer[0] = buffer[length + 1] = '\0';
  if (bytes) std::memcpy(buffer + 1, bytes, length);
  return new (memory) HostString{1, buffer, 0, length};
}

void UnlockString(HostString* string) {
  if (--string->hostWord1 == 0) std::free(string);
}

const Class* FindClass(std::string_view name) {
  const auto found = gClasses.find(name);
  return found == gClasses.end() ? nullptr : &found->second;
}

// ---- Services

void RegisterClass(Zelp_ClassDefinition* record) {
  const Class* super = record->superName ? FindClass(record->superName) : nullptr;
  if (record->version != kHostInterfaceVersion || (record->superName && !super)) {
    gFaults.push_back(std::string("cannot register ") + record->name);
    return;
  }
  record->dataOffset = static_cast<intptr_t>(super ? super->objectSize : sizeof(HostObject));
  Class& added = gClasses[record->name];
  added = {record, super, static_cast<size_t>(record->dataOffset + record->dataSize), {}, {}};
  for (intptr_t i = 0; i < record->propertyCount; ++i) {
    const Zelp_PropertyDefinition& property = record->properties[i];
    added.properties.push_back({property.name, KindOf(property.type), property.getter});
  }
  for (intptr_t i = 0; i < record->methodCount; ++i) {
    const Zelp_MethodDefinition& method = record->methods[i];
    if (std::optional<Declaration> declaration = ParseDeclaration(method.declaration)) {
      added.methods.push_back({std::move(*declaration), method.function});
    } else {
      gFaults.push_back(std::string("cannot read ") + record->name + '.' + method.declaration);
    }
  }
}

void RegisterMethod(const Zelp_MethodDefinition* method) {
  if (std::optional<Declaration> declaration = ParseDeclaration(method->declaration)) {
    gModuleMethods.push_back({std::move(*declaration), method->function});
  } else {
    gFaults.push_back(std::string("cannot read ") + method->declaration);
  }
}

HostObject* NewInstance(const char* className) {
  const Class* objectClass = FindClass(className);
  return objectClass ? NewObject(*objectClass) : nullptr;
}

template <class Signature>
std::pair<const std::string_view, void*> Offer(HostService<Signature> service,
                                               typename HostService<Signature>::Function function) {
  return {service.name, reinterpret_cast<void*>(function)};
}

// The library asks for a service when it first needs it, and again while the answer is null.
void* Resolve(const char* name) {
  using namespace service;
  static const std::map<std::string_view, void*> kServices = {
      Offer(kRegisterPluginVersion, [](int32_t version) { gPluginVersion = version; }),
      Offer(kRegisterClass, RegisterClass),
      Offer(kRegisterMethod, RegisterMethod),
      Offer(kGetHostVersion, [] { return 3.9; }),
      Offer(kInRuntime, []() -> uint8_t { return 1; }),
      Offer(kNewInstance, NewInstance),
      Offer(kLockObject, LockObject),
      Offer(kUnlockObject, UnlockObject),
      Offer(kBuildString, BuildString),
      Offer(kGetCString, [](HostString* string) -> const char* { return string->buffer + 1; }),
      Offer(kUnlockString, UnlockString),
      Offer(kPathFromFolderItem,
            [](HostObject* item) { return BuildString(item->path.data(), item->path.size()); }),
  };
  const auto found = kServices.find(name);
  return found == kServices.end() ? nullptr : found->second;
}

// ---- What a host program uses

struct Unlocker {
  void operator()(HostString* string) const { UnlockString(string); }
  void operator()(HostObject* object) const { UnlockObject(object); }
};

// One reference each, or nil.
using String = std::unique_ptr<HostString, Unlocker>;
using Object = std::unique_ptr<HostObject, Unlocker>;

String Text(std::string_view text) { return String(BuildString(text.data(), text.size())); }

std::string_view TextOf(const String& string) {
  return string ? std::string_view(string->buffer + 1, string->length) : "";
}

Object FolderItem(std::string_view path) {
  Object item(NewObject(gFolderItemClass));
  item->path = path;
  return item;
}

// An argument as it crosses: Strings and objects are lent, numbers passed.
template <class T>
T Lend(T value) {
  return value;
}
HostString* Lend(const String& string) { return string.get(); }
HostObject* Lend(const Object& object) { return object.get(); }

template <class T>
using Crossing = decltype(Lend(std::declval<const T&>()));

template <class T>
constexpr Kind kKindOf = std::is_same_v<T, int32_t>       ? Kind::Integer
                         : std::is_same_v<T, uint8_t>     ? Kind::Boolean
                         : std::is_same_v<T, float>       ? Kind::Single
                         : std::is_same_v<T, double>      ? Kind::Double
                         : std::is_same_v<T, HostString*> ? Kind::String
                         : std::is_same_v<T, HostObject*> ? Kind::Object
                                                          : Kind::Nothing;

// A String or an object that is returned comes with one reference, which the holder drops.
template <class T>
struct Returned {
  using Type = T;
};
template <>
struct Returned<HostString*> {
  using Type = String;
};
template <>
struct Returned<HostObject*> {
  using Type = Object;
};

const Method* FindMethod(const std::vector<Method>& methods, std::string_view name,
                         std::initializer_list<Kind> parameters, Kind result) {
  for (const Method& method : methods) {
    const Declaration& declaration = method.declaration;
    if (IsSameName(declaration.name, name) &&
        std::ranges::equal(declaration.parameters, parameters) && declaration.result == result) {
      return &method;
    }
  }
  return nullptr;
}

// A class's own member wins over the one of the same name and types that it inherits.
const Method* FindMethod(const Class* objectClass, std::string_view name,
                         std::initializer_list<Kind> parameters, Kind result) {
  for (; objectClass; objectClass = objectClass->super) {
    if (const Method* method = FindMethod(objectClass->methods, name, parameters, result)) {
      return method;
    }
  }
  return nullptr;
}

// A fault of the host program: a member that is not there, or nil in place of an object.
[[noreturn]] void Fault(std::string_view what, std::string_view name) {
  std::cerr << what << ' ' << name << '\n';
  std::exit(1);
}

template <class T>
const T& Require(const T* found, std::string_view name) {
  if (!found) Fault("no such member or class:", name);
  return *found;
}

const Class* ClassOf(const Object& object, std::string_view name) {
  if (!object) Fault("nil has no", name);
  return object->objectClass;
}

// The method is chosen by its name and by the types of the arguments and of the result.
template <class Result = void, class... Arguments>
typename Returned<Result>::Type Call(const Object& object, std::string_view name,
                                     const Arguments&... arguments) {
  const Method& method = Require(
      FindMethod(ClassOf(object, name), name, {kKindOf<Crossing<Arguments>>...}, kKindOf<Result>),
      name);
  auto* function =
      reinterpret_cast<Result (*)(HostObject*, Crossing<Arguments>...)>(method.function);
  if constexpr (std::is_void_v<Result>) {
    function(object.get(), Lend(arguments)...);
  } else {
    return typename Returned<Result>::Type(function(object.get(), Lend(arguments)...));
  }
}

template <class Result = void, class... Arguments>
typename Returned<Result>::Type CallModule(std::string_view name, const Arguments&... arguments) {
  const Method& method = Require(
      FindMethod(gModuleMethods, name, {kKindOf<Crossing<Arguments>>...}, kKindOf<Result>), name);
  auto* function = reinterpret_cast<Result (*)(Crossing<Arguments>...)>(method.function);
  if constexpr (std::is_void_v<Result>) {
    function(Lend(arguments)...);
  } else {
    return typename Returned<Result>::Type(function(Lend(arguments)...));
  }
}

template <class T>
typename Returned<T>::Type Get(const Object& object, std::string_view name) {
  for (const Class* objectClass = ClassOf(object, name); objectClass;
       objectClass = objectClass->super) {
    for (const Property& property : objectClass->properties) {
      if (!IsSameName(property.name, name) || property.type != kKindOf<T>) continue;
      auto* getter = reinterpret_cast<T (*)(HostObject*, intptr_t)>(property.getter);
      return typename Returned<T>::Type(getter(object.get(), 0));
    }
  }
  Fault("no such property:", name);
}

// With arguments, the method named like the class is its constructor.
template <class... Arguments>
Object New(const std::string& className, const Arguments&... arguments) {
  Object object(NewObject(Require(FindClass(className), className)));
  if constexpr (sizeof...(arguments) > 0) Call(object, className, arguments...);
  return object;
}

// ---- The program

int Fail(const Object& db) {
  std::cerr << "error " << Get<int32_t>(db, "ErrNumber") << ": "
            << TextOf(Get<HostString*>(db, "ErrString")) << '\n';
  return 1;
}

int SayHello() {
  const Object db = New("KDataBase");
  if (!Call<uint8_t>(db, "Create", FolderItem("hello"), /*one file*/ 1, /*segment size*/ 4096)) {
    return Fail(db);
  }
  for (const char* statement : {"CREATE TABLE people (name VARCHAR(40), born LONG)",
                                "INSERT INTO people (name, born) VALUES ('Grace', 1906)",
                                "INSERT INTO people (name, born) VALUES ('Ada', 1815)"}) {
    Call<int32_t>(db, "SqlExecute", Text(statement));
    if (Get<int32_t>(db, "ErrNumber") != 0) return Fail(db);
  }

  const Object rows =
      New("KCursor", db, Text("SELECT name FROM people WHERE born < 2000 ORDER BY born"));
  for (bool more = Call<uint8_t>(rows, "FirstRecord"); more;
       more = Call<uint8_t>(rows, "NextRecord")) {
    const Object name = Call<HostObject*>(rows, "Field", Text("name"));
    std::cout << "Hello, " << TextOf(Get<HostString*>(name, "Value")) << "!\n";
  }
  Call(db, "Close");
  return Get<int32_t>(db, "ErrNumber") == 0 ? 0 : Fail(db);
}

int main() {
  const std::unique_ptr<void, int (*)(void*)> library(dlopen(KORRINDEL_LIBRARY, RTLD_NOW), dlclose);
  void* pluginMain = library ? dlsym(library.get(), "REALPluginMain") : nullptr;
  if (!pluginMain) {
    std::cerr << dlerror() << '\n';
    return 1;
  }
  reinterpret_cast<void (*)(HostResolver)>(pluginMain)(Resolve);
  for (const std::string& fault : gFaults) std::cerr << fault << '\n';
  if (!gFaults.empty() || gPluginVersion != kHostInterfaceVersion) return 1;
  std::cout << "Korrindel " << TextOf(CallModule<HostString*>("KorrindelVersion")) << ": "
            << gClasses.size() << " classes, " << gModuleMethods.size() << " module methods\n";

  CallModule<int32_t>("KorrindelInit", 8 << 20);  // the size of the cache
  const int status = SayHello();
  CallModule("KorrindelShutDown");
  return status;
}
