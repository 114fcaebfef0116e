#include "host/heap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace korrindel::host {
namespace {

// GCC and clang tell of the address sanitizer in different ways.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Host programs make and drop objects and Strings all the time, so freed blocks of up to 256 bytes
// are kept for the next of their size, as a host's own allocator would keep them. A String that the
// plugin has shortened goes to the list of its new size, whose blocks are no larger. A build with
// the address sanitizer keeps none, so that it still sees a block that is used after its release.
class Blocks {
 public:
  static void* Take(size_t size) {
    if (SpareList* spares = ListFor(size); spares && spares->first) {
      Spare* block = spares->first;
      spares->first = block->next;
      --spares->count;
      return block;
    }
    return ::operator new(Rounded(size));
  }

  static void Give(void* block, size_t size) {
    if (SpareList* spares = ListFor(size); spares && spares->count < kKept) {
      spares->first = new (block) Spare{spares->first};  // NOLINT(cppcoreguidelines-owning-memory)
      ++spares->count;
      return;
    }
    ::operator delete(block);
  }

  static void FreeAll() {
    for (SpareList& spares : Lists()) {
      while (Spare* block = spares.first) {
        spares.first = block->next;
        ::operator delete(block);
      }
      spares.count = 0;
    }
  }

 private:
  static constexpr size_t kStep = 16;
  static constexpr size_t kLargest = 256;
  static constexpr size_t kKept = kSanitized ? 0 : 64;

  struct Spare {
    Spare* next;
  };
  struct SpareList {
    Spare* first = nullptr;
    size_t count = 0;
  };

  // The sanitized build keeps none and allocates no more than asked, so that it sees any overrun.
  static size_t Rounded(size_t size) {
    return size <= kLargest && !kSanitized ? (size + kStep - 1) / kStep * kStep : size;
  }
  static std::array<SpareList, kLargest / kStep>& Lists() {
    static std::array<SpareList, kLargest / kStep> lists;
    return lists;
  }
  static SpareList* ListFor(size_t size) {
    return size <= kLargest ? &Lists()[(std::max(size, kStep) - 1) / kStep] : nullptr;
  }
};

size_t SizeOfString(size_t length) { return sizeof(HostString) + length + 2; }

Class MakeOwnClass(const char* name) { return {name, nullptr, nullptr, sizeof(HostObject), {}}; }

}  // namespace

LiveCounts gLiveCounts;

const Class kFolderItemClass = MakeOwnClass("FolderItem");
const Class kMemoryBlockClass = MakeOwnClass("MemoryBlock");
const Class kPictureClass = MakeOwnClass("Picture");

HostString* NewString(const char* bytes, size_t length) {
  char* memory = static_cast<char*>(Blocks::Take(SizeOfString(length)));
  char* buffer = memory + sizeof(HostString);
  buffer[0] = buffer[length + 1] = '\0';
  if (bytes) std::memcpy(buffer + 1, bytes, length);
  ++gLiveCounts.strings;
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): a host string is counted, not owned
  return new (memory) HostString{1, buffer, 0, static_cast<intptr_t>(length)};
}

// The head is constructed, and the instance data behind it zeroed.
HostObject* NewObject(const Class& objectClass) {
  char* memory = static_cast<char*>(Blocks::Take(objectClass.objectSize));
  std::memset(memory + sizeof(HostObject), 0, objectClass.objectSize - sizeof(HostObject));
  auto* object = new (memory) HostObject;  // NOLINT(cppcoreguidelines-owning-memory): counted
  object->objectClass = &objectClass;
  ++gLiveCounts.objects;
  for (const ObjectHook construct : objectClass.constructors) construct(object);
  return object;
}

void Release(HostString* string) {
  --gLiveCounts.strings;
  Blocks::Give(string, SizeOfString(static_cast<size_t>(string->length)));
}

void FreeSpareBlocks() { Blocks::FreeAll(); }

void Release(HostObject* object) {
  for (const ObjectHook destruct : object->objectClass->destructors) destruct(object);
  --gLiveCounts.objects;
  const size_t size = object->objectClass->objectSize;
  std::destroy_at(object);
  Blocks::Give(object, size);
}

}  // namespace korrindel::host
