/*
 * Checks the platform's thread identifiers, memory size and debug output against the running
 * system.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <thread>

namespace korrindel::platform {
namespace {

TEST(System, EachThreadHasItsOwnIdentifier) {
  const uint32_t mine = GetCurrentThreadId();
  uint32_t theirs = 0;
  std::thread([&] { theirs = GetCurrentThreadId(); }).join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(theirs, 0u);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(GetCurrentThreadId(), mine);
}

// 64u << 20 is 67,108,864; 16 GiB counted in kilobytes, 16,777,216, would fall short.
TEST(System, MemorySizeIsInBytes) { EXPECT_GT(GetPhysicalMemorySize(), 64u << 20); }

TEST(System, DebugOutputGoesToStandardErrorUnchanged) {
  testing::internal::CaptureStderr();
  // Used as a printf format, this text would lose its %s.
  WriteDebugOutput("100%s done\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "100%s done\n");
}

}  // namespace
}  // namespace korrindel::platform
