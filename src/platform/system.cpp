#include "platform/system.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <string>

namespace korrindel::platform {

uint32_t GetPhysicalMemorySize() {
  const int64_t pages = sysconf(_SC_PHYS_PAGES);
  const int64_t pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return UINT32_MAX;
  return static_cast<uint32_t>(std::min<int64_t>(pages * pageSize, UINT32_MAX));
}

void PreferLargePages(std::span<uint8_t> memory) {
  constexpr size_t kLargePage = size_t{2} << 20;
  void* start = memory.data();
  size_t size = memory.size();
  if (std::align(kLargePage, kLargePage, start, size)) {
    madvise(start, size - size % kLargePage, MADV_HUGEPAGE);
  }
}

uint64_t GetLastLevelCacheSize() {
  // sysconf's figure is, on some processors, the sum over caches that one core does not share; the
  // kernel's list of the first processor's caches gives the one it sees.
  static const uint64_t size = [] {
    uint64_t largest = 0;
    for (int index = 0;; ++index) {
      std::ifstream file("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) +
                         "/size");
      uint64_t kibibytes = 0;
      char unit = 0;
      if (!(file >> kibibytes >> unit) || unit != 'K') break;
      largest = std::max(largest, kibibytes << 10);
    }
    return largest != 0 ? largest : uint64_t{32} << 20;
  }();
  return size;
}

uint32_t GetCurrentThreadId() {
  // Every index update takes a lock, and should not pay for a system call.
  thread_local const auto id = static_cast<uint32_t>(gettid());
  return id;
}

void WriteDebugOutput(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace korrindel::platform
