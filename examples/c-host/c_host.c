/* A host in C11, which knows the library only by host_abi.h and docs/writing-a-host.md. It loads
 * the library, keeps the classes and module methods that the library registers, and then runs a
 * program through them: it declares a table of two fields, makes the database, adds a record
 * through the fields and one through SQL with binds, corrects a value through a cursor, and closes
 * and opens the database again.
 *
 * It offers the fourteen services that this needs. Without pictures and memory blocks it lacks the
 * other six. In the end it checks that no object and no String of its own is left. */

#include <ctype.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "korrindel/host_abi.h"

/* ---- Classes, objects, Strings and arrays */

typedef struct Class {
  Zelp_ClassDefinition* record; /* null for the host's own FolderItem */
  const struct Class* super;
  size_t objectSize;
} Class;

/* The head of every object. The instance data of its classes follows, the root class's first. */
struct HostObject {
  const Class* objectClass;
  intptr_t references;
  char* path; /* of a FolderItem */
};

struct HostArray {
  int32_t count;
  HostString** elements;
};

enum { kMaxClasses = 32, kMaxModuleMethods = 8 };
static Class gClasses[kMaxClasses];
static int gClassCount;
static const Zelp_MethodDefinition* gModuleMethods[kMaxModuleMethods];
static int gModuleMethodCount;
static int32_t gPluginVersion;
static const Class gFolderItemClass = {NULL, NULL, sizeof(HostObject)};
static long gLiveObjects, gLiveStrings;

/* Names of classes, members and types are compared without regard to case. */
static int IsSameName(const char* a, size_t length, const char* b) {
  for (size_t i = 0; i < length; ++i) {
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return 0;
  }
  return b[length] == '\0';
}

static const Class* FindClass(const char* name) {
  for (int i = 0; i < gClassCount; ++i) {
    if (IsSameName(name, strlen(name), gClasses[i].record->name)) return &gClasses[i];
  }
  return NULL;
}

static void Construct(const Class* objectClass, HostObject* object) {
  if (objectClass->super) Construct(objectClass->super, object);
  if (objectClass->record && objectClass->record->constructor) {
    objectClass->record->constructor(object);
  }
}

static void Destruct(const Class* objectClass, HostObject* object) {
  if (objectClass->record && objectClass->record->destructor) {
    objectClass->record->destructor(object);
  }
  if (objectClass->super) Destruct(objectClass->super, object);
}

/* With one reference. All instance data is zero before the first constructor runs. */
static HostObject* NewObject(const Class* objectClass) {
  HostObject* object = calloc(1, objectClass->objectSize);
  if (!object) return NULL;
  object->objectClass = objectClass;
  object->references = 1;
  ++gLiveObjects;
  Construct(objectClass, object);
  return object;
}

static void LockObject(HostObject* object) { ++object->references; }

/* A destructor may drop references to other objects, while this one is being destroyed. */
static void UnlockObject(HostObject* object) {
  if (--object->references > 0) return;
  Destruct(object->objectClass, object);
  free(object->path);
  free(object);
  --gLiveObjects;
}

/* A String is one block: the record, then the buffer, whose first byte is the host's. The text
 * follows that byte, and a zero follows the text. hostWord1 counts the references. */
static HostString* BuildString(const char* bytes, int32_t length) {
  if (length < 0) return NULL;
  HostString* string = malloc(sizeof(HostString) + (size_t)length + 2);
  if (!string) return NULL;
  string->hostWord1 = 1;
  string->buffer = (char*)(string + 1);
  string->hostWord2 = 0;
  string->length = length;
  string->buffer[0] = string->buffer[length + 1] = '\0';
  if (bytes) memcpy(string->buffer + 1, bytes, (size_t)length);
  ++gLiveStrings;
  return string;
}

static HostString* Text(const char* text) { return BuildString(text, (int32_t)strlen(text)); }

static void UnlockString(HostString* string) {
  if (--string->hostWord1 > 0) return;
  free(string);
  --gLiveStrings;
}

static const char* TextOf(const HostString* string) { return string ? string->buffer + 1 : ""; }

static HostObject* FolderItem(const char* path) {
  HostObject* item = NewObject(&gFolderItemClass);
  item->path = malloc(strlen(path) + 1);
  strcpy(item->path, path);
  return item;
}

/* ---- Services */

static void RegisterPluginVersion(int32_t version) { gPluginVersion = version; }

/* Each class's block follows the blocks of the classes above it, at a multiple of a word. */
static void RegisterClass(Zelp_ClassDefinition* record) {
  const Class* super = record->superName ? FindClass(record->superName) : NULL;
  if (gClassCount == kMaxClasses || record->version != KORRINDEL_HOST_INTERFACE_VERSION ||
      (record->superName && !super)) {
    fprintf(stderr, "cannot register %s\n", record->name);
    return;
  }
  const size_t word = sizeof(void*);
  const size_t offset = super ? super->objectSize : sizeof(HostObject);
  record->dataOffset = (intptr_t)offset;
  const size_t end = offset + (size_t)record->dataSize;
  gClasses[gClassCount++] = (Class){record, super, (end + word - 1) / word * word};
}

static void RegisterMethod(const Zelp_MethodDefinition* record) {
  if (gModuleMethodCount < kMaxModuleMethods) gModuleMethods[gModuleMethodCount++] = record;
}

static double GetHostVersion(void) { return 5.0; }
static uint8_t InRuntime(void) { return 1; }

static HostObject* NewInstance(const char* className) {
  const Class* objectClass = FindClass(className);
  return objectClass ? NewObject(objectClass) : NULL;
}

static const char* GetCString(HostString* string) { return string->buffer + 1; }
static HostString* PathFromFolderItem(HostObject* item) { return Text(item->path); }
static int32_t UpperBound(HostArray* array) { return array->count - 1; }

static HostString* ReadStringArray(HostArray* array, int32_t index) {
  if (index < 0 || index >= array->count) return NULL;
  HostString* element = array->elements[index];
  ++element->hostWord1;
  return element;
}

/* The compound literal checks each function against the type of its service. */
#define OFFER(kName, Type, function)   \
  {                                    \
    kName, (void*)(Type*) { function } \
  }

/* The library asks for a service when it first needs it, and again while the answer is null. */
static void* Resolve(const char* name) {
  const struct {
    const char* name;
    void* function;
  } services[] = {
      OFFER(KORRINDEL_SERVICE_REGISTER_PLUGIN_VERSION, HostRegisterPluginVersion,
            RegisterPluginVersion),
      OFFER(KORRINDEL_SERVICE_REGISTER_CLASS, HostRegisterClass, RegisterClass),
      OFFER(KORRINDEL_SERVICE_REGISTER_METHOD, HostRegisterMethod, RegisterMethod),
      OFFER(KORRINDEL_SERVICE_GET_HOST_VERSION, HostGetHostVersion, GetHostVersion),
      OFFER(KORRINDEL_SERVICE_IN_RUNTIME, HostInRuntime, InRuntime),
      OFFER(KORRINDEL_SERVICE_NEW_INSTANCE, HostNewInstance, NewInstance),
      OFFER(KORRINDEL_SERVICE_LOCK_OBJECT, HostLockObject, LockObject),
      OFFER(KORRINDEL_SERVICE_UNLOCK_OBJECT, HostUnlockObject, UnlockObject),
      OFFER(KORRINDEL_SERVICE_BUILD_STRING, HostBuildString, BuildString),
      OFFER(KORRINDEL_SERVICE_GET_C_STRING, HostGetCString, GetCString),
      OFFER(KORRINDEL_SERVICE_UNLOCK_STRING, HostUnlockString, UnlockString),
      OFFER(KORRINDEL_SERVICE_PATH_FROM_FOLDER_ITEM, HostPathFromFolderItem, PathFromFolderItem),
      OFFER(KORRINDEL_SERVICE_UPPER_BOUND, HostUpperBound, UpperBound),
      OFFER(KORRINDEL_SERVICE_READ_STRING_ARRAY, HostReadStringArray, ReadStringArray),
  };
  for (size_t i = 0; i < sizeof services / sizeof services[0]; ++i) {
    if (strcmp(services[i].name, name) == 0) return services[i].function;
  }
  return NULL;
}

/* ---- Finding members
 *
 * A member is found by its name and its shape: a letter for each parameter and, after a colon, one
 * for the result, if any. i Integer, b Boolean, f Single, d Double, s String, o an object, a an
 * array. "Create(location as FolderItem, Mode as integer, SegmentSize as integer ) As Boolean"
 * has the shape "oii:b". */

static const char* SkipBlanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

/* The length of the word at text. */
static size_t WordLength(const char* text) {
  size_t length = 0;
  while (isalnum((unsigned char)text[length]) || text[length] == '_') ++length;
  return length;
}

static char KindOf(const char* type, size_t length) {
  static const char* const kTypes[] = {"integer", "boolean", "single", "double", "string"};
  for (int i = 0; i < 5; ++i) {
    if (IsSameName(type, length, kTypes[i])) return "ibfds"[i];
  }
  return 'o';
}

/* After a name: " as Type", which gives the type's letter, or 0 when it is not there. */
static char ReadType(const char** text) {
  const char* at = SkipBlanks(*text);
  if (WordLength(at) != 2 || tolower((unsigned char)at[0]) != 'a' ||
      tolower((unsigned char)at[1]) != 's') {
    return 0;
  }
  at = SkipBlanks(at + 2);
  const size_t length = WordLength(at);
  *text = at + length;
  return length ? KindOf(at, length) : 0;
}

/* Whether the declaration is of that name and shape. Its grammar is in writing-a-host.md. */
static int Fits(const char* declaration, const char* name, const char* shape) {
  const char* at = SkipBlanks(declaration);
  const size_t nameLength = WordLength(at);
  if (!IsSameName(at, nameLength, name)) return 0;
  at = SkipBlanks(at + nameLength);
  char found[16];
  size_t count = 0;
  if (*at == '(') {
    at = SkipBlanks(at + 1);
    while (*at != ')') {
      at = SkipBlanks(at + WordLength(at));
      const int isArray = at[0] == '(' && SkipBlanks(at + 1)[0] == ')';
      if (isArray) at = SkipBlanks(at + 1) + 1;
      const char kind = ReadType(&at);
      if (!kind || count + 3 > sizeof found) return 0;
      found[count++] = isArray ? 'a' : kind;
      at = SkipBlanks(at);
      if (*at == ',')
        at = SkipBlanks(at + 1);
      else if (*at != ')')
        return 0;
    }
    ++at;
  }
  found[count++] = ':';
  const char result = ReadType(&at);
  if (result) found[count++] = result;
  found[count] = '\0';
  return strcmp(found, shape) == 0;
}

static void Fault(const char* what, const char* name) {
  fprintf(stderr, "%s %s\n", what, name);
  exit(1);
}

/* A class's own member wins over the one of the same name and shape that it inherits. */
static HostFunction Method(const HostObject* object, const char* name, const char* shape) {
  if (!object) Fault("nil has no", name);
  for (const Class* c = object->objectClass; c; c = c->super) {
    for (intptr_t i = 0; c->record && i < c->record->methodCount; ++i) {
      const Zelp_MethodDefinition* method = &c->record->methods[i];
      if (Fits(method->declaration, name, shape)) return method->function;
    }
  }
  Fault("no such method:", name);
  return NULL;
}

static HostFunction ModuleMethod(const char* name, const char* shape) {
  for (int i = 0; i < gModuleMethodCount; ++i) {
    if (Fits(gModuleMethods[i]->declaration, name, shape)) return gModuleMethods[i]->function;
  }
  Fault("no such module method:", name);
  return NULL;
}

/* The property record of that name and type letter, here or above. */
static const Zelp_PropertyDefinition* Property(const HostObject* object, const char* name,
                                               char kind) {
  if (!object) Fault("nil has no", name);
  for (const Class* c = object->objectClass; c; c = c->super) {
    for (intptr_t i = 0; c->record && i < c->record->propertyCount; ++i) {
      const Zelp_PropertyDefinition* property = &c->record->properties[i];
      const char* type = property->type;
      if (IsSameName(name, strlen(name), property->name) && KindOf(type, strlen(type)) == kind) {
        return property;
      }
    }
  }
  Fault("no such property:", name);
  return NULL;
}

/* Every function is called through its exact type. */
typedef void (*Procedure)(HostObject*);
typedef uint8_t (*Predicate)(HostObject*);
typedef void (*WithString)(HostObject*, HostString*);
typedef void (*WithStringInteger)(HostObject*, HostString*, int32_t);
typedef HostObject* (*ObjectOfInteger)(HostObject*, int32_t);
typedef HostObject* (*ObjectOfString)(HostObject*, HostString*);
typedef int32_t (*IntegerGetter)(HostObject*, intptr_t);
typedef void (*IntegerSetter)(HostObject*, intptr_t, int32_t);
typedef HostString* (*StringGetter)(HostObject*, intptr_t);
typedef void (*StringSetter)(HostObject*, intptr_t, HostString*);

static int32_t GetInteger(HostObject* object, const char* name) {
  return ((IntegerGetter)Property(object, name, 'i')->getter)(object, 0);
}

/* The setter of a read-only property is null. */
static void SetInteger(HostObject* object, const char* name, int32_t value) {
  ((IntegerSetter)Property(object, name, 'i')->setter)(object, 0, value);
}

/* The String that a getter returns carries a reference, which the caller drops. */
static HostString* GetString(HostObject* object, const char* name) {
  return ((StringGetter)Property(object, name, 's')->getter)(object, 0);
}

/* An argument is lent: the caller keeps its reference, and drops it after the call. */
static void SetString(HostObject* object, const char* name, const char* text) {
  HostString* value = Text(text);
  ((StringSetter)Property(object, name, 's')->setter)(object, 0, value);
  UnlockString(value);
}

/* A new object of a class, and its constructor with arguments: the method named like the class. */
static HostObject* NewWithName(const char* className, const char* name) {
  HostObject* object = NewObject(FindClass(className));
  HostString* text = Text(name);
  ((WithString)Method(object, className, "s:"))(object, text);
  UnlockString(text);
  return object;
}

/* ---- The program */

static HostObject* gDataBase;

/* Whether the last call succeeded. The last error is one value for the whole process. */
static int Succeeded(const char* what) {
  const int32_t code = GetInteger(gDataBase, "ErrNumber");
  if (code == 0) return 1;
  HostString* message = GetString(gDataBase, "ErrString");
  fprintf(stderr, "%s: error %d: %s\n", what, (int)code, TextOf(message));
  if (message) UnlockString(message);
  return 0;
}

/* The database's files are named after "people", in the current folder. */
static int Create(int32_t mode, int32_t segmentSize) {
  HostObject* location = FolderItem("people");
  const uint8_t done = ((uint8_t(*)(HostObject*, HostObject*, int32_t, int32_t))Method(
      gDataBase, "Create", "oii:b"))(gDataBase, location, mode, segmentSize);
  UnlockObject(location);
  return Succeeded("Create") && done;
}

static int Open(void) {
  HostObject* location = FolderItem("people");
  const uint8_t done =
      ((uint8_t(*)(HostObject*, HostObject*))Method(gDataBase, "Open", "o:b"))(gDataBase, location);
  UnlockObject(location);
  return Succeeded("Open") && done;
}

static int32_t SqlExecute(const char* query, const char* first, const char* second) {
  HostString* text = Text(query);
  HostString* binds[] = {Text(first), Text(second)};
  HostArray array = {2, binds};
  const int32_t count = ((int32_t(*)(HostObject*, HostString*, HostArray*))Method(
      gDataBase, "SqlExecute", "sa:i"))(gDataBase, text, &array);
  UnlockString(text);
  UnlockString(binds[0]);
  UnlockString(binds[1]);
  return count;
}

static HostObject* SqlSelect(const char* query) {
  HostString* text = Text(query);
  HostObject* cursor = ((ObjectOfString)Method(gDataBase, "SqlSelect", "s:o"))(gDataBase, text);
  UnlockString(text);
  return cursor;
}

/* Prints each row of name and year, and sets the year of the one of that name. */
static int ListPeople(const char* correctedName, int32_t year) {
  /* A query that fails still gives a cursor, without columns. */
  HostObject* rows = SqlSelect("SELECT name, born FROM people ORDER BY born");
  if (!Succeeded("SqlSelect")) {
    UnlockObject(rows);
    return 0;
  }
  const Predicate first = (Predicate)Method(rows, "FirstRecord", ":b");
  const Predicate next = (Predicate)Method(rows, "NextRecord", ":b");
  HostObject* name = ((ObjectOfInteger)Method(rows, "Field", "i:o"))(rows, 1);
  HostObject* born = ((ObjectOfInteger)Method(rows, "Field", "i:o"))(rows, 2);
  int updated = 1;
  for (uint8_t more = first(rows); more; more = next(rows)) {
    HostString* text = GetString(name, "Value");
    printf("%s, born %d\n", TextOf(text), (int)GetInteger(born, "Value"));
    if (correctedName && strcmp(TextOf(text), correctedName) == 0) {
      SetInteger(born, "Value", year);
      updated = ((Predicate)Method(rows, "Update", ":b"))(rows);
    }
    if (text) UnlockString(text);
  }
  UnlockObject(name);
  UnlockObject(born);
  const int succeeded = updated && Succeeded("the cursor");
  UnlockObject(rows); /* the release of an object clears the last error */
  return succeeded;
}

static int Run(void) {
  /* A table joins the current database, the one last made; a field joins the current table. */
  gDataBase = NewObject(FindClass("KDataBase"));
  HostObject* people = NewWithName("KBaseObject", "people");
  HostObject* name = NewObject(FindClass("KVarChar"));
  HostString* text = Text("name");
  ((WithStringInteger)Method(name, "KVarChar", "si:"))(name, text, 40);
  UnlockString(text);
  HostObject* born = NewWithName("KLong", "born");
  int succeeded = Create(/*one file*/ 1, /*segment size*/ 4096);

  if (succeeded) {
    SetString(name, "Value", "Grace");
    SetInteger(born, "Value", 1906);
    ((Procedure)Method(people, "AddRecord", ":"))(people);
    succeeded = Succeeded("AddRecord");
  }
  succeeded = succeeded &&
              SqlExecute("INSERT INTO people (name, born) VALUES (:1, :2)", "Ada", "1851") == 1 &&
              Succeeded("SqlExecute");
  succeeded = succeeded && ListPeople("Ada", 1815);
  if (succeeded) {
    ((Procedure)Method(gDataBase, "Close", ":"))(gDataBase);
    succeeded = Succeeded("Close");
  }

  if (succeeded && Open()) {
    printf("Opened again, with %d records:\n", (int)GetInteger(people, "RecordCount"));
    succeeded = ListPeople(NULL, 0);
    ((Procedure)Method(gDataBase, "Close", ":"))(gDataBase);
    succeeded = succeeded && Succeeded("Close");
  } else {
    succeeded = 0;
  }
  /* Releasing the database destroys its tables and fields; their objects then answer neutrally. */
  UnlockObject(gDataBase);
  UnlockObject(people);
  UnlockObject(name);
  UnlockObject(born);
  return succeeded;
}

int main(void) {
  void* library = dlopen(KORRINDEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  void* entry = library ? dlsym(library, "REALPluginMain") : NULL;
  if (!entry) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  /* ISO C has no conversion from an object pointer to a function pointer; POSIX makes it work. */
  void (*pluginMain)(void* (*)(const char*));
  memcpy(&pluginMain, &entry, sizeof pluginMain);
  pluginMain(Resolve);
  if (gPluginVersion != KORRINDEL_HOST_INTERFACE_VERSION) return 1;

  HostString* version = ((HostString * (*)(void)) ModuleMethod("KorrindelVersion", ":s"))();
  printf("Korrindel %s: %d classes, %d module methods\n", TextOf(version), gClassCount,
         gModuleMethodCount);
  UnlockString(version);

  ((int32_t(*)(int32_t))ModuleMethod("KorrindelInit", "i:i"))(8 << 20); /* the size of the cache */
  const int succeeded = Run();
  ((void (*)(void))ModuleMethod("KorrindelShutDown", ":"))();
  if (gLiveObjects != 0 || gLiveStrings != 0) {
    fprintf(stderr, "left: %ld objects, %ld Strings\n", gLiveObjects, gLiveStrings);
    return 1;
  }
  dlclose(library);
  return succeeded ? 0 : 1;
}
