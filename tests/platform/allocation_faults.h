// Replaces the program's operator new and delete, so that a test can make the n-th allocation
// fail. Include it in one source file of a test program. Until a test asks, allocations only pass
// through to malloc.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace korrindel::test {

struct AllocationFaults {
  bool counting = false;
  uint64_t count = 0;   // of the allocations while counting
  uint64_t failAt = 0;  // none when 0
  uint64_t failures = 0;
  size_t largest = 0;  // of the allocations while counting

  bool Fails(size_t size) {
    if (!counting) return false;
    largest = std::max(largest, size);
    if (++count != failAt) return false;
    ++failures;
    return true;
  }
};

inline AllocationFaults gAllocations;

inline void* AllocateOrNull(size_t size) noexcept {
  if (gAllocations.Fails(size)) return nullptr;
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): it is operator new
  return std::malloc(size == 0 ? 1 : size);
}

inline void* Allocate(size_t size) {
  if (void* memory = AllocateOrNull(size)) return memory;
  throw std::bad_alloc();
}

}  // namespace korrindel::test

// The replacements of one test program, over malloc.
// NOLINTBEGIN(misc-definitions-in-headers)
// NOLINTBEGIN(cppcoreguidelines-no-malloc)
// NOLINTBEGIN(cppcoreguidelines-owning-memory)
void* operator new(size_t size) { return korrindel::test::Allocate(size); }
void* operator new[](size_t size) { return korrindel::test::Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return korrindel::test::AllocateOrNull(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return korrindel::test::AllocateOrNull(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
// NOLINTEND(cppcoreguidelines-owning-memory)
// NOLINTEND(cppcoreguidelines-no-malloc)
// NOLINTEND(misc-definitions-in-headers)
