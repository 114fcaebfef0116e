#include "host/heap.h"

#include <cstring>
#include <new>

namespace korrindel::host {
namespace {

// A String is one allocation: the record, whose first word counts the references, then the buffer.
intptr_t& ReferencesOf(HostString& string) { return string.hostWord1; }

void RunConstructors(const Class& objectClass, HostObject* object) {
  if (objectClass.super) RunConstructors(*objectClass.super, object);
  if (objectClass.definition && objectClass.definition->constructor) {
    objectClass.definition->constructor(object);
  }
}

void RunDestructors(HostObject* object) {
  for (const Class* level = object->objectClass; level; level = level->super) {
    if (level->definition && level->definition->destructor) level->definition->destructor(object);
  }
}

Class MakeOwnClass(const char* name) { return {name, nullptr, nullptr, sizeof(HostObject), {}}; }

}  // namespace

LiveCounts gLiveCounts;

const Class kFolderItemClass = MakeOwnClass("FolderItem");
const Class kMemoryBlockClass = MakeOwnClass("MemoryBlock");
const Class kPictureClass = MakeOwnClass("Picture");

HostString* NewString(const char* bytes, size_t length) {
  char* memory = static_cast<char*>(::operator new(sizeof(HostString) + length + 2));
  char* buffer = memory + sizeof(HostString);
  buffer[0] = buffer[length + 1] = '\0';
  if (bytes) std::memcpy(buffer + 1, bytes, length);
  ++gLiveCounts.strings;
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): a host string is counted, not owned
  return new (memory) HostString{1, buffer, 0, static_cast<intptr_t>(length)};
}

HostObject* NewObject(const Class& objectClass) {
  void* memory = std::memset(::operator new(objectClass.objectSize), 0, objectClass.objectSize);
  auto* object = new (memory) HostObject;  // NOLINT(cppcoreguidelines-owning-memory): counted
  object->objectClass = &objectClass;
  ++gLiveCounts.objects;
  RunConstructors(objectClass, object);
  return object;
}

void Lock(HostString* string) {
  if (string) ++ReferencesOf(*string);
}

void Lock(HostObject* object) {
  if (object) ++object->references;
}

void Unlock(HostString* string) {
  if (!string || --ReferencesOf(*string) > 0) return;
  --gLiveCounts.strings;
  ::operator delete(string);
}

void Unlock(HostObject* object) {
  if (!object || --object->references > 0) return;
  RunDestructors(object);
  --gLiveCounts.objects;
  std::destroy_at(object);
  ::operator delete(object);
}

}  // namespace korrindel::host
