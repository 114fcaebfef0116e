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
  IndexedItems,  // with those two indexes, and the teams with theirs
  Files,
};

struct Input {
  const DataSet& data;
  std::string textPath;  // the items as text
};

// The items as plain arrays in memory, in the order of their records.
struct Columns {
  explicit Columns(const DataSet& data);

  std::vector<int32_t> ids;
  std::vector<int32_t> teams;
  std::vector<int32_t> amounts;
  std::string names;               // one after the other
  std::vector<uint32_t> nameEnds;  // where each one ends in `names`
  std::vector<uint8_t> regions;    // of each team, at its number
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

// Brings a new database to that state.
void Fill(Contender& database, const DataSet& data, Contents contents);

}  // namespace korrindel::bench
