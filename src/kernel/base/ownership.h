// The kernel's names for both kinds of ownership, and the upkeep of lists that own their objects.

#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <utility>
#include <vector>

namespace korrindel {

// Deletes one object when its block is left; release() hands the object over instead.
template <class T>
using KRN_Deleter = std::unique_ptr<T>;

// A counted reference; the last one deletes the object. Keys and ciphers travel this way.
template <class T>
using KRN_SharedPtr = std::shared_ptr<T>;

// Owns an object in memory that its owner gives back all at once, after the objects: the pointer
// only destroys it.
struct KRN_DestroyOnly {
  template <class T>
  void operator()(T* object) const {
    std::destroy_at(object);
  }
};
template <class T>
using KRN_Placed = std::unique_ptr<T, KRN_DestroyOnly>;

// Memory inside its owner, from which a few objects are made without asking the allocator; more go
// to the heap. It is all given back at once, when the owner goes or it is released. Its bytes are
// left as they are, since each object made in them sets its own.
template <size_t kBytes>
struct KRN_LocalBytes {
  alignas(std::max_align_t) std::array<std::byte, kBytes> bytes;
};

// The bytes are a base, so that they exist before the resource that is given them.
template <size_t kBytes>
class KRN_LocalMemory final : private KRN_LocalBytes<kBytes>,
                              public std::pmr::monotonic_buffer_resource {
 public:
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): raw memory for the objects made in it
  KRN_LocalMemory() : monotonic_buffer_resource(this->bytes.data(), this->bytes.size()) {}
};

// The first object that passes the test; null when there is none. The list holds owning pointers,
// of either kind.
template <class Owners, class Test>
auto* KRN_FindOwned(const Owners& owners, Test test) {
  for (const auto& owner : owners) {
    if (test(*owner)) return owner.get();
  }
  return decltype(owners.front().get()){};
}

// With these two, an object is out of the list by the time its destructor runs, which may therefore
// use the list. The first hands the object over, or gives null when it is not listed.
template <class T, class Deleter>
std::unique_ptr<T, Deleter> KRN_TakeOut(std::vector<std::unique_ptr<T, Deleter>>& owners,
                                        const T& object) {
  const auto found = std::find_if(owners.begin(), owners.end(),
                                  [&](const auto& owner) { return owner.get() == &object; });
  if (found == owners.end()) return nullptr;
  std::unique_ptr<T, Deleter> taken = std::move(*found);
  owners.erase(found);
  return taken;
}

template <class Owners>
void KRN_DestroyAll(Owners& owners) {
  while (!owners.empty()) {
    const auto last = std::move(owners.back());
    owners.pop_back();
  }
}

}  // namespace korrindel
