// The work that both sides do, written once.

#pragma once

#include <span>
#include <string>
#include <string_view>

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

struct Workload {
  using Step = void (*)(Contender&, const Input&, Answer&);

  bool Writes() const { return inspect != nullptr; }

  std::string_view name;  // for the command line
  std::string_view title;
  double goal;  // the largest share of SQLite's time
  Contents start;
  Step run;
  // For a workload that writes: reads what it has left, untimed, in another process.
  Step inspect = nullptr;
};

std::span<const Workload> GetWorkloads();

// Brings a new database to that state.
void Fill(Contender& database, const DataSet& data, Contents contents);

}  // namespace korrindel::bench
