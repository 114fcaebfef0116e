// The work that both sides do, written once.

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/versus/contender.h"

namespace korrindel::bench {

// What a database holds.
enum class Contents {
  Nothing,
  IndexesAlone,  // a unique one of items.id, and one of items.team
  Items,
  IndexedItems,       // with those two indexes, and the teams with theirs
  SqlItems,           // the same, with the items declared by CREATE TABLE
  SqlItemsWithNulls,  // and with a tenth of their teams, amounts and names NULL
  Files,
};

Declaring GetDeclaring(Contents contents);
Nulls GetNulls(Contents contents);

struct Input {
  const DataSet& data;
  std::string textPath;  // the items as text
};

// Memory for the plain loops' arrays. Each starts on a boundary of 2 MiB and asks the system for
// huge pages, so that no vector load straddles two cache lines and a stream seldom misses the
// TLB, wherever the heap stands: the loops' figures are those of the machine, not of the place.
void* AllocateForLoops(size_t bytes);
void FreeForLoops(void* memory);

template <class T>
struct LoopAllocator {
  using value_type = T;

  LoopAllocator() = default;
  template <class U>
  LoopAllocator(const LoopAllocator<U>&) {}

  T* allocate(size_t count) { return static_cast<T*>(AllocateForLoops(count * sizeof(T))); }
  void deallocate(T* memory, size_t) { FreeForLoops(memory); }
  bool operator==(const LoopAllocator&) const = default;
};

template <class T>
using LoopArray = std::vector<T, LoopAllocator<T>>;

// The items as plain arrays in memory, in the order of their records. An item with NULLs has team
// 0, amount 0 and an empty name, and its bit set in `nullItems`.
struct Columns {
  Columns(const DataSet& data, Nulls nulls);

  LoopArray<int32_t> ids;
  LoopArray<int32_t> teams;
  LoopArray<int32_t> amounts;
  LoopArray<char> names;          // one after the other
  LoopArray<uint32_t> nameEnds;   // where each one ends in `names`
  LoopArray<uint8_t> regions;     // of each team, at its number
  LoopArray<uint64_t> nullItems;  // a bit for each item, in the order of the words' bits
};

struct Workload {
  using Step = void (*)(Contender&, const Input&, Answer&);
  // The same work as a plain loop over the columns, giving the same answer.
  using Loop = void (*)(const Columns&, Answer&);

  bool Writes() const { return inspect != nullptr; }

  std::string_view name;  // for the command line
  std::string_view title;
  double goal;  // the largest share of SQLite's time
  Contents start;
  Step run;
  // For a workload that writes: reads what it has left, untimed, in another process.
  Step inspect = nullptr;
  Loop loop = nullptr;
  double loopGoal = 0;  // the largest multiple of the loop's time
};

std::span<const Workload> GetWorkloads();

// The plain loops, compiled for this machine with the flags that GetLoopFlags gives, however the
// library is compiled.
void SumLoop(const Columns& columns, Answer& answer);
void AvgLoop(const Columns& columns, Answer& answer);
void SumRangeLoop(const Columns& columns, Answer& answer);
void GroupLoop(const Columns& columns, Answer& answer);
void JoinLoop(const Columns& columns, Answer& answer);
void LikeLoop(const Columns& columns, Answer& answer);
std::string_view GetLoopFlags();

inline constexpr int32_t kJoinedRegion = 3;
inline constexpr std::string_view kLetters = "abc";

// The ids of a tenth of the items, which lie all over the table: those above `low`, up to `high`.
struct TenthOfIds {
  explicit TenthOfIds(int32_t itemCount) : low(4 * (itemCount / 10)), high(5 * (itemCount / 10)) {}

  int32_t low;
  int32_t high;
};

// Brings a new database to that state.
void Fill(Contender& database, const DataSet& data, Contents contents);

}  // namespace korrindel::bench
