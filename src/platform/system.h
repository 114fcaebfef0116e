// Facts about the machine and the process, and the debug output.

#pragma once

#include <cstdint>
#include <string_view>

namespace korrindel::platform {

// The bytes of physical memory, counted as at most 2^32 - 1.
uint32_t GetPhysicalMemorySize();

// The calling thread's identifier. Never 0.
uint32_t GetCurrentThreadId();

// Writes the text as it is to the standard error stream. Failures are ignored.
void WriteDebugOutput(std::string_view text);

}  // namespace korrindel::platform
