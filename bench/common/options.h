// The command line of the benchmarks.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korrindel::bench {

struct Options {
  // Whether the workload is to run.
  bool Chooses(std::string_view workload) const;

  int32_t records = 1'000'000;
  int32_t runs = 5;
  std::vector<std::string> only;  // the beginnings of workloads' names; empty for all
  bool growth = true;
  bool smallCache = true;
  bool processorTime = false;
};

// Runs the benchmark with the options of the command line, and returns the program's exit status.
// Bad options, and whatever the benchmark throws, are reported on the standard error stream.
int RunWithOptions(int argc, char** argv, void (*benchmark)(const Options&));

}  // namespace korrindel::bench
