// Facts about the machine and the process, and the debug output.

#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korrindel::platform {

// The bytes of physical memory, counted as at most 2^32 - 1.
uint32_t GetPhysicalMemorySize();

// Asks the system to back this memory with large pages where it can. They are much cheaper to touch
// for the first time, and to use at random.
void PreferLargePages(std::span<uint8_t> memory);

// The bytes of the largest cache that the calling processor has, as the system tells them; 32 MiB
// where it does not.
uint64_t GetLastLevelCacheSize();

// The calling thread's identifier. Never 0.
uint32_t GetCurrentThreadId();

// Writes the text as it is to the standard error stream. Failures are ignored.
void WriteDebugOutput(std::string_view text);

}  // namespace korrindel::platform
