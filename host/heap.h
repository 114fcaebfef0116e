// The memory behind Strings and objects, and the counting of references to it. Host programs use
// the handles of value.h instead.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "host/classes.h"
#include "korrindel/host_abi.h"

namespace korrindel {

// The head of every object. The instance data of its classes follows it.
struct HostObject {
  const host::Class* objectClass = nullptr;
  intptr_t references = 1;
  std::string bytes;  // the path of a FolderItem, the contents of a MemoryBlock
  std::unique_ptr<void, void (*)(void*)> bitmap{nullptr, std::free};  // of a Picture
  std::shared_ptr<void> attachment;                                   // see Object::Attach
};

namespace host {

// What exists at this moment. All three are 0 when nobody has lost a reference or kept a lock.
struct LiveCounts {
  size_t strings = 0;
  size_t objects = 0;
  size_t pictureLocks = 0;

  bool operator==(const LiveCounts&) const = default;
};

extern LiveCounts gLiveCounts;

extern const Class kFolderItemClass;
extern const Class kMemoryBlockClass;
extern const Class kPictureClass;

// These two return one reference. Without `bytes` the String is left for its caller to fill.
HostString* NewString(const char* bytes, size_t length);
HostObject* NewObject(const Class& objectClass);

// Gives the blocks that are kept for reuse back to the allocator, so that the next host program
// starts as the first did.
void FreeSpareBlocks();

// What Unlock does with the last reference.
void Release(HostString* string);
void Release(HostObject* object);

// All four ignore nil. Dropping the last reference to an object runs its destructors. A String is
// one allocation: the record, whose first word counts the references, then the buffer.
inline void Lock(HostString* string) {
  if (string) ++string->hostWord1;
}
inline void Lock(HostObject* object) {
  if (object) ++object->references;
}
inline void Unlock(HostString* string) {
  if (string && --string->hostWord1 <= 0) Release(string);
}
inline void Unlock(HostObject* object) {
  if (object && --object->references <= 0) Release(object);
}

// One counted reference, or nil.
template <class T>
// NOLINTNEXTLINE(cppcoreguidelines-special-member-functions): assignment by value copies and moves
class Reference {
 public:
  Reference() = default;
  // Takes over a reference that the caller holds.
  explicit Reference(T* target) : mTarget(target) {}
  Reference(const Reference& other) : mTarget(other.mTarget) { Lock(mTarget); }
  Reference(Reference&& other) noexcept : mTarget(other.Release()) {}
  Reference& operator=(Reference other) noexcept {
    std::swap(mTarget, other.mTarget);
    return *this;
  }
  ~Reference() {
    if (mTarget) Unlock(mTarget);
  }

  T* Get() const { return mTarget; }
  T* Release() { return std::exchange(mTarget, nullptr); }

 private:
  T* mTarget = nullptr;
};

}  // namespace host
}  // namespace korrindel
