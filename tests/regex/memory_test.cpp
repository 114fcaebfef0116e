#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "regex/regex.h"
#include "tests/regex/regex_fixture.h"

namespace {

// While it has a value, only that many more allocations succeed.
std::optional<int> allocationsLeft;
// While it has a value, the size of the largest allocation.
std::optional<size_t> largestAllocation;

}  // namespace

// Not inlined, lest the compiler take the pairing of `new` with `free` for a mistake. They are new
// and delete themselves, so they cannot leave memory to either.
// NOLINTBEGIN(cppcoreguidelines-no-malloc)
// NOLINTBEGIN(cppcoreguidelines-owning-memory)
[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept {
  if (allocationsLeft && (*allocationsLeft)-- <= 0) return nullptr;
  if (largestAllocation) largestAllocation = std::max(*largestAllocation, size);
  return std::malloc(size);
}

[[gnu::noinline]] void* operator new(size_t size) {
  if (void* memory = operator new(size, std::nothrow)) return memory;
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, size_t) noexcept { std::free(memory); }
// NOLINTEND(cppcoreguidelines-owning-memory)
// NOLINTEND(cppcoreguidelines-no-malloc)

namespace korrindel {
namespace {

template <typename Call>
auto WithAllocations(int count, Call call) {
  allocationsLeft = count;
  const auto result = call();
  allocationsLeft.reset();
  return result;
}

TEST(RegexMemory, EveryFailedAllocationIsReported) {
  RGX_PatternBuffer buffer;
  int allowed = 0;
  while (const char* error = WithAllocations(
             allowed, [&] { return RGX_CompilePattern("\\A([[:alpha:]]|1)*(?=2)", buffer); })) {
    ASSERT_STREQ(error, "memory exhausted");
    ++allowed;
  }
  EXPECT_GT(allowed, 0);

  RGX_Registers registers;
  const auto search = [&] { return RGX_Search(buffer, "ab1c2", 0, 5, &registers); };
  for (allowed = 0; WithAllocations(allowed, search) == kRegexOutOfMemory;) ++allowed;
  EXPECT_GT(allowed, 0);
  EXPECT_EQ(test::Describe(registers), "0-4 3-4");
}

TEST(RegexMemory, LaterSearchesAllocateNothing) {
  RGX_PatternBuffer buffer;
  ASSERT_STREQ(RGX_CompilePattern("(a|b)+c", buffer), nullptr);
  const auto search = [&] { return RGX_Search(buffer, "abab abc"); };
  ASSERT_EQ(search(), 5);
  EXPECT_EQ(WithAllocations(0, search), 5);
}

// Only a back reference leaves a pattern to the backtracking matcher alone. Without one, a pattern
// that would unroll into too many nodes does not compile.
TEST(RegexMemory, ARunawayPatternStopsAtItsBound) {
  RGX_PatternBuffer buffer;
  EXPECT_STREQ(RGX_CompilePattern("b|(|a){30000}{30000}", buffer), kRegexTooBig);
  ASSERT_STREQ(RGX_CompilePattern("b|(|a){30000}{30000}\\1", buffer), nullptr);
  EXPECT_EQ(RGX_Search(buffer, "a"), kRegexOutOfMemory);
  EXPECT_EQ(RGX_Match(buffer, "a", 0), kRegexOutOfMemory);
  EXPECT_EQ(RGX_Search(buffer, "b"), 0);
}

// The bound on the work lets the choices that stay open grow with the text, by thousands for each
// of its bytes here; the limit of the stacks holds them whatever the text.
TEST(RegexMemory, ARunawayPatternStopsAtTheStackLimit) {
  RGX_PatternBuffer buffer;
  buffer.stackLimit = 1000;
  ASSERT_STREQ(RGX_CompilePattern("b|(|a){30000}{30000}\\1", buffer), nullptr);
  const std::string text = test::Times(2000, "a");
  largestAllocation = 0;
  EXPECT_EQ(RGX_Search(buffer, text), kRegexOutOfMemory);
  EXPECT_LT(*largestAllocation, size_t{1} << 16);
  largestAllocation.reset();
  EXPECT_EQ(RGX_Search(buffer, "b"), 0);
}

// A look-ahead's body is followed as sets of states, which keep no choice for each byte; only its
// groups, where they are wanted, take the way through a body that matches.
TEST(RegexMemory, ALookAheadTakesNoRoomPerByte) {
  RGX_PatternBuffer buffer;
  buffer.stackLimit = 1000;
  const std::string text = test::Times(64 << 10, "a");
  for (const char* pattern : {"(?=(a|aa)+b)", "(?=(?:a|aa)+b)", "(?!(a|aa)+b)c", "(?=(a|aa)*$)b"}) {
    ASSERT_STREQ(RGX_CompilePattern(pattern, buffer), nullptr);
    EXPECT_EQ(RGX_Search(buffer, text), kRegexNoMatch) << pattern;
  }
  ASSERT_STREQ(RGX_CompilePattern("(?=(a|aa)+b)", buffer), nullptr);
  EXPECT_EQ(RGX_Search(buffer, text + "b"), 0);
  ASSERT_STREQ(RGX_CompilePattern("(?=(?:a|aa)+b)a", buffer), nullptr);
  RGX_Registers registers;
  EXPECT_EQ(RGX_Search(buffer, text + "b", 0, INT32_MAX, &registers), 0);
  EXPECT_EQ(test::Describe(registers), "0-1");
}

// Over a long text, a look-ahead goes to the linear matcher at once: the backtracking one would
// fill its stacks, by entries for each byte, before it gave up.
TEST(RegexMemory, ALookAheadOverALongTextTakesNoStackPerByte) {
  const std::string text = test::Times(1 << 20, "a");
  RGX_PatternBuffer buffer;
  ASSERT_STREQ(RGX_CompilePattern("(?=(a|aa)+b)", buffer), nullptr);
  largestAllocation = 0;
  EXPECT_EQ(RGX_Search(buffer, text), kRegexNoMatch);
  EXPECT_EQ(RGX_Search(buffer, text + "b"), 0);
  // The memo has a few bits for each byte.
  EXPECT_LT(*largestAllocation, 4 * text.size());
  largestAllocation.reset();
}

// Where the DFA reads a long text, and the threads that began at the first position match, a
// search that wants only where the match begins needs no matcher, nor room for one.
TEST(RegexMemory, TheDfaAloneFindsAMatchAtTheFirstPosition) {
  const std::string text = test::Times(1 << 19, "ab") + "c";
  RGX_PatternBuffer buffer;
  buffer.stackLimit = 0;
  ASSERT_STREQ(RGX_CompilePattern("(a|ab)*c", buffer), nullptr);
  EXPECT_EQ(RGX_Search(buffer, text), 0);
  EXPECT_EQ(RGX_Search(buffer, "x" + text, 1), 1);
  RGX_Registers registers;
  EXPECT_EQ(RGX_Search(buffer, text, 0, INT32_MAX, &registers), kRegexOutOfMemory);
  EXPECT_EQ(RGX_Search(buffer, "b" + text), kRegexOutOfMemory);
}

// What a short text needed is enough for a long one.
TEST(RegexMemory, RunsAndLoopsWithoutChoicesTakeNoRoomPerByte) {
  const std::string text = test::Times(5000, "ab") + "c";
  for (const char* pattern :
       {".*bc", "[ab]*bc", "(ab){5000}c", "(ab)*?c", "(a|b)*c", "(?:b|a|a)+c", "([ab]|a){2,}c",
        "(?:.|\\n)*c", "(\\w|[[:space:]])*c$", "(?i:a|b)*c", "((a|b))*c", "(a|b)*?c"}) {
    RGX_PatternBuffer buffer;
    ASSERT_STREQ(RGX_CompilePattern(pattern, buffer), nullptr);
    RGX_Match(buffer, "ababc", 0);
    EXPECT_EQ(WithAllocations(0, [&] { return RGX_Match(buffer, text, 0); }), 10001) << pattern;
  }
}

}  // namespace
}  // namespace korrindel
