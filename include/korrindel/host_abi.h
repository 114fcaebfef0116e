/* Everything that the plugin and its host share: the entry point, the records in which the plugin
 * describes its classes, and the services that the host offers in return. It is C11 and C++17
 * alike; a C++ host may include korrindel/host_services.h as well, which gives every service its
 * type.
 *
 * Values cross as follows. Every function is called through its exact type.
 *
 *   Integer  int32_t     Single  float      String  HostString*    any object  HostObject*
 *   Boolean  uint8_t     Double  double     array   HostArray*     nil         a null pointer
 *
 * Arguments are borrowed. A String or an object that a member or a service returns carries one
 * reference, which its caller must drop. An empty String may be nil or not.
 *
 * Every word of a record is as wide as a pointer. In C++ the types are in the namespace korrindel.
 */

#ifndef KORRINDEL_HOST_ABI_H
#define KORRINDEL_HOST_ABI_H

#include <stdint.h>

#ifdef __cplusplus
namespace korrindel {
extern "C" {
#define KORRINDEL_STATIC_ASSERT static_assert
#else
#define KORRINDEL_STATIC_ASSERT _Static_assert
#endif

/* The host's own: the plugin never looks inside an object or an array. */
typedef struct HostObject HostObject;
typedef struct HostArray HostArray;

typedef struct HostString {
  intptr_t hostWord1;
  char* buffer; /* the text starts at the second byte and ends with a zero */
  intptr_t hostWord2;
  intptr_t length; /* in bytes; zero bytes inside the text count */
} HostString;

/* A bitmap is a packed device-independent bitmap (header, colours, rows) in memory from malloc. */
typedef struct HostPictureDescription {
  intptr_t hostWord;
  void* bitmap; /* stays the host's, and is valid until the description is unlocked */
  intptr_t hostWords[6];
} HostPictureDescription;

/* A function of any type. The declaration beside it tells which. */
typedef void (*HostFunction)(void);

typedef struct Zelp_PropertyDefinition {
  intptr_t zero1;
  const char* name;
  const char* type; /* "Integer", "String", ... or the name of a class */
  intptr_t zero2;
  HostFunction getter; /* T(HostObject*, intptr_t ignored) */
  HostFunction setter; /* void(HostObject*, intptr_t ignored, T); null when read-only */
  intptr_t zeros[4];
} Zelp_PropertyDefinition;

typedef struct Zelp_MethodDefinition {
  HostFunction function; /* a method of a class takes the object first */
  intptr_t zero;
  const char* declaration; /* as in "Open(location as FolderItem) As Boolean" */
} Zelp_MethodDefinition;

/* The version of the plugin interface, and of the class record. */
#define KORRINDEL_HOST_INTERFACE_VERSION 5

/* An object holds one block of instance data for each class of its chain, zeroed by the host. */
typedef struct Zelp_ClassDefinition {
  intptr_t version; /* KORRINDEL_HOST_INTERFACE_VERSION */
  const char* name;
  const char* superName; /* null for a root class */
  intptr_t dataSize;     /* in bytes */
  /* Of the block from the object's address, a multiple of the size of a pointer; the host writes
   * it when the class is registered. */
  intptr_t dataOffset;
  void (*constructor)(HostObject* object);
  void (*destructor)(HostObject* object);
  const Zelp_PropertyDefinition* properties;
  intptr_t propertyCount;
  const Zelp_MethodDefinition* methods;
  intptr_t methodCount;
  intptr_t zeros[7];
} Zelp_ClassDefinition;

KORRINDEL_STATIC_ASSERT(sizeof(HostString) == 4 * sizeof(void*), "a String is 4 words");
KORRINDEL_STATIC_ASSERT(sizeof(HostPictureDescription) == 8 * sizeof(void*),
                        "a picture description is 8 words");
KORRINDEL_STATIC_ASSERT(sizeof(Zelp_PropertyDefinition) == 10 * sizeof(void*),
                        "a property record is 10 words");
KORRINDEL_STATIC_ASSERT(sizeof(Zelp_MethodDefinition) == 3 * sizeof(void*),
                        "a method record is 3 words");
KORRINDEL_STATIC_ASSERT(sizeof(Zelp_ClassDefinition) == 18 * sizeof(void*),
                        "a class record is 18 words");
#undef KORRINDEL_STATIC_ASSERT

/* Gives the entry point of the service of that name, or null when the host does not offer it. */
typedef void* (*HostResolver)(const char* name);

/* The services: the name by which the plugin asks for each, and the type of its entry point. */

#define KORRINDEL_SERVICE_REGISTER_PLUGIN_VERSION "RegisterPluginVersion"
typedef void HostRegisterPluginVersion(int32_t version);
#define KORRINDEL_SERVICE_REGISTER_CLASS "PluginRegisterClass"
typedef void HostRegisterClass(Zelp_ClassDefinition* record);
#define KORRINDEL_SERVICE_REGISTER_METHOD "PluginRegisterMethod"
typedef void HostRegisterMethod(const Zelp_MethodDefinition* record);
#define KORRINDEL_SERVICE_GET_HOST_VERSION "REALGetRBVersion"
typedef double HostGetHostVersion(void);
/* Whether a host program is running, rather than being edited. */
#define KORRINDEL_SERVICE_IN_RUNTIME "REALinRuntime"
typedef uint8_t HostInRuntime(void);

/* A new object of the registered class of that name. Its class constructors have run. */
#define KORRINDEL_SERVICE_NEW_INSTANCE "PluginNewInstance"
typedef HostObject* HostNewInstance(const char* className);
#define KORRINDEL_SERVICE_LOCK_OBJECT "REALLockObject"
typedef void HostLockObject(HostObject* object);
#define KORRINDEL_SERVICE_UNLOCK_OBJECT "REALUnlockObject"
typedef void HostUnlockObject(HostObject* object);

/* A String of the given bytes. Without bytes it is a String of its own of that length, which the
 * plugin may fill and shorten; it then writes the terminating zero again. */
#define KORRINDEL_SERVICE_BUILD_STRING "REALBuildString"
typedef HostString* HostBuildString(const char* bytes, int32_t length);
#define KORRINDEL_SERVICE_GET_C_STRING "StringGetCString"
typedef const char* HostGetCString(HostString* string);
#define KORRINDEL_SERVICE_UNLOCK_STRING "REALUnlockString"
typedef void HostUnlockString(HostString* string);

#define KORRINDEL_SERVICE_PATH_FROM_FOLDER_ITEM "REALpathFromFolderItem"
typedef HostString* HostPathFromFolderItem(HostObject* folderItem);

/* The last index of an array, from 0; -1 when it is empty. */
#define KORRINDEL_SERVICE_UPPER_BOUND "RuntimeUBound"
typedef int32_t HostUpperBound(HostArray* array);
#define KORRINDEL_SERVICE_READ_STRING_ARRAY "RuntimeDirectReadStringArray"
typedef HostString* HostReadStringArray(HostArray* array, int32_t index);

#define KORRINDEL_SERVICE_LOCK_PICTURE "lockPictureDescription"
typedef void HostLockPicture(HostObject* picture, HostPictureDescription* description);
#define KORRINDEL_SERVICE_UNLOCK_PICTURE "unlockPictureDescription"
typedef void HostUnlockPicture(HostObject* picture);
/* A host that builds the Picture takes the bitmap over, and frees it with free. */
#define KORRINDEL_SERVICE_BUILD_PICTURE "REALBuildPictureFromDIB"
typedef HostObject* HostBuildPicture(void* bitmap, uint8_t flag);

#define KORRINDEL_SERVICE_NEW_MEMORY_BLOCK "newMemoryBlock"
typedef HostObject* HostNewMemoryBlock(int32_t size);
#define KORRINDEL_SERVICE_GET_MEMORY_BLOCK_BYTES "memoryBlockGetPtr"
typedef void* HostGetMemoryBlockBytes(HostObject* block);
#define KORRINDEL_SERVICE_GET_MEMORY_BLOCK_SIZE "memoryBlockGetSize"
typedef int32_t HostGetMemoryBlockSize(HostObject* block);

#ifdef __cplusplus
} /* extern "C" */
} /* namespace korrindel */
extern "C" {
#endif

/* The library's one entry point, which takes a HostResolver. It registers the classes and the
 * module methods. */
#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
void REALPluginMain(void* (*resolver)(const char* name));

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KORRINDEL_HOST_ABI_H */
