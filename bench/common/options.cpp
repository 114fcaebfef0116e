/*
 * Turns the command line into an Options value, passes it to the benchmark, and turns any standard
 * exception from either into a message and a failure status. A bad option throws the usage text
 * itself as the message.
 */
#include "bench/common/options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace korrindel::bench {
namespace {

constexpr int32_t kMinRecords = 1000;

constexpr const char* kUsage = R"(Options:
  --records N       the size of the main table (1000000; at least 1000)
  --runs N          each figure is the median of so many runs (5)
  --only NAME       just the workloads whose names begin so; may be repeated
  --no-growth       leave out the runs with a tenth of the records
  --no-small-cache  leave out the runs with a cache of 8 MiB
  --cpu             measure processor time in place of elapsed time, for a busy machine
The databases are made under $TMPDIR.)";

// The whole text must be a number: "10k" leaves a rest and is refused, as are an empty text, a
// value too large for 32 bits and one below `least`.
int32_t ParseNumber(std::string_view text, int32_t least) {
  int32_t number = 0;
  const auto [end, error] = std::from_chars(text.begin(), text.end(), number);
  if (error != std::errc() || end != text.end() || number < least)
    throw std::invalid_argument(kUsage);
  return number;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    // An option that lacks its value at the end of the line matches no branch below and so ends in
    // the usage text.
    const bool hasValue = i + 1 < argc;
    if (option == "--records" && hasValue) {
      options.records = ParseNumber(argv[++i], kMinRecords);
    } else if (option == "--runs" && hasValue) {
      options.runs = ParseNumber(argv[++i], 1);
    } else if (option == "--only" && hasValue) {
      options.only.emplace_back(argv[++i]);
    } else if (option == "--no-growth") {
      options.growth = false;
    } else if (option == "--no-small-cache") {
      options.smallCache = false;
    } else if (option == "--cpu") {
      options.processorTime = true;
    } else {
      throw std::invalid_argument(kUsage);
    }
  }
  return options;
}

}  // namespace

bool Options::Chooses(std::string_view workload) const {
  // With "--only key", a workload "keys" is chosen. Several beginnings widen the choice, as one
  // match is enough.
  return only.empty() || std::any_of(only.begin(), only.end(), [&](const std::string& beginning) {
           return workload.starts_with(beginning);
         });
}

int RunWithOptions(int argc, char** argv, void (*benchmark)(const Options&)) {
  try {
    // Parsing happens inside the try block, so that the usage text is reported like any other
    // failure.
    benchmark(ParseOptions(argc, argv));
    return EXIT_SUCCESS;
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    return EXIT_FAILURE;
  }
}

}  // namespace korrindel::bench
