// Everything that the plugin and its host share: the entry point, the records in which the plugin
// describes its classes, and the services that the host offers in return.
//
// Values cross as follows. Every function is called through its exact type.
//
//   Integer  int32_t     Single  float      String  HostString*    any object  HostObject*
//   Boolean  uint8_t     Double  double     array   HostArray*     nil         a null pointer
//
// Arguments are borrowed. A String or an object that a member or a service returns carries one
// reference, which its caller must drop. An empty String may be nil or not.
//
// Every word of a record is as wide as a pointer.

#pragma once

#include <cstdint>

namespace korrindel {

struct HostObject;
struct HostArray;

struct HostString {
  intptr_t hostWord1;
  char* buffer;  // the text starts at the second byte and ends with a zero
  intptr_t hostWord2;
  intptr_t length;  // in bytes; zero bytes inside the text count
};

// A bitmap is a packed device-independent bitmap (header, colours, rows) in memory from malloc.
struct HostPictureDescription {
  intptr_t hostWord;
  void* bitmap;  // stays the host's, and is valid until the description is unlocked
  intptr_t hostWords[6];
};

// A function of any type. The declaration beside it tells which.
using HostFunction = void (*)();

struct Zelp_PropertyDefinition {
  intptr_t zero1 = 0;
  const char* name = nullptr;
  const char* type = nullptr;  // "Integer", "String", ... or the name of a class
  intptr_t zero2 = 0;
  HostFunction getter = nullptr;  // T(HostObject*, intptr_t ignored)
  HostFunction setter = nullptr;  // void(HostObject*, intptr_t ignored, T); null when read-only
  intptr_t zeros[4] = {};
};

struct Zelp_MethodDefinition {
  HostFunction function = nullptr;  // a method of a class takes the object first
  intptr_t zero = 0;
  const char* declaration = nullptr;  // as in "Open(location as FolderItem) As Boolean"
};

// The version of the plugin interface, and of the class record.
inline constexpr int32_t kHostInterfaceVersion = 5;

// An object holds one block of instance data for each class of its chain, zeroed by the host.
struct Zelp_ClassDefinition {
  intptr_t version = kHostInterfaceVersion;
  const char* name = nullptr;
  const char* superName = nullptr;  // null for a root class
  intptr_t dataSize = 0;
  intptr_t dataOffset = 0;  // of the block from the object's address; the host writes it
  void (*constructor)(HostObject*) = nullptr;
  void (*destructor)(HostObject*) = nullptr;
  const Zelp_PropertyDefinition* properties = nullptr;
  intptr_t propertyCount = 0;
  const Zelp_MethodDefinition* methods = nullptr;
  intptr_t methodCount = 0;
  intptr_t zeros[7] = {};
};

static_assert(sizeof(HostString) == 4 * sizeof(void*));
static_assert(sizeof(HostPictureDescription) == 8 * sizeof(void*));
static_assert(sizeof(Zelp_PropertyDefinition) == 10 * sizeof(void*));
static_assert(sizeof(Zelp_MethodDefinition) == 3 * sizeof(void*));
static_assert(sizeof(Zelp_ClassDefinition) == 18 * sizeof(void*));

// Gives the entry point of the service of that name, or null when the host does not offer it.
using HostResolver = void* (*)(const char* name);

// The name and the type of a service.
template <class Signature>
struct HostService {
  using Function = Signature*;
  const char* name;
};

namespace service {

inline constexpr HostService<void(int32_t)> kRegisterPluginVersion{"RegisterPluginVersion"};
inline constexpr HostService<void(Zelp_ClassDefinition*)> kRegisterClass{"PluginRegisterClass"};
inline constexpr HostService<void(const Zelp_MethodDefinition*)> kRegisterMethod{
    "PluginRegisterMethod"};
inline constexpr HostService<double()> kGetHostVersion{"REALGetRBVersion"};
// Whether a host program is running, rather than being edited.
inline constexpr HostService<uint8_t()> kInRuntime{"REALinRuntime"};

// A new object of the registered class of that name. Its class constructors have run.
inline constexpr HostService<HostObject*(const char*)> kNewInstance{"PluginNewInstance"};
inline constexpr HostService<void(HostObject*)> kLockObject{"REALLockObject"};
inline constexpr HostService<void(HostObject*)> kUnlockObject{"REALUnlockObject"};

// A String of the given bytes. Without bytes it is a String of its own of that length, which the
// plugin may fill and shorten; it then writes the terminating zero again.
inline constexpr HostService<HostString*(const char*, int32_t)> kBuildString{"REALBuildString"};
inline constexpr HostService<const char*(HostString*)> kGetCString{"StringGetCString"};
inline constexpr HostService<void(HostString*)> kUnlockString{"REALUnlockString"};

inline constexpr HostService<HostString*(HostObject*)> kPathFromFolderItem{
    "REALpathFromFolderItem"};

// The last index of an array, from 0; -1 when it is empty.
inline constexpr HostService<int32_t(HostArray*)> kUpperBound{"RuntimeUBound"};
inline constexpr HostService<HostString*(HostArray*, int32_t)> kReadStringArray{
    "RuntimeDirectReadStringArray"};

inline constexpr HostService<void(HostObject*, HostPictureDescription*)> kLockPicture{
    "lockPictureDescription"};
inline constexpr HostService<void(HostObject*)> kUnlockPicture{"unlockPictureDescription"};
// A host that builds the Picture takes the bitmap over, and frees it with free.
inline constexpr HostService<HostObject*(void*, uint8_t)> kBuildPicture{"REALBuildPictureFromDIB"};

inline constexpr HostService<HostObject*(int32_t)> kNewMemoryBlock{"newMemoryBlock"};
inline constexpr HostService<void*(HostObject*)> kGetMemoryBlockBytes{"memoryBlockGetPtr"};
inline constexpr HostService<int32_t(HostObject*)> kGetMemoryBlockSize{"memoryBlockGetSize"};

}  // namespace service
}  // namespace korrindel

// The library's one entry point. It registers the classes and the module methods.
extern "C" [[gnu::visibility("default")]] void REALPluginMain(korrindel::HostResolver resolver);
