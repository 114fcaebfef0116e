// Clocks, memory, processes and folders: what a benchmark needs of the system.

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace korrindel::bench {

// Starts when it is made.
class Stopwatch {
 public:
  explicit Stopwatch(bool processorTime) : mProcessorTime(processorTime), mStart(Now()) {}

  double GetSeconds() const { return Now() - mStart; }

 private:
  double Now() const;

  bool mProcessorTime;
  double mStart;
};

// Where a run of a benchmark spends its elapsed time, by what it was doing, told on the standard
// error: a line after each piece of work and the totals at the end, so that a long run shows how
// far it has come and what took its time. The standard output keeps the figures alone.
class TimeSheet {
 public:
  // Adds the time from its making to its end under the heading.
  class Entry {
   public:
    explicit Entry(std::string heading) : mHeading(std::move(heading)) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() { mSheet.Add(mHeading, mWatch.GetSeconds()); }

   private:
    TimeSheet& mSheet = Get();  // made, and its clock started, with the first entry
    std::string mHeading;
    Stopwatch mWatch{false};
  };

  // The one of this process.
  static TimeSheet& Get();

  void Add(const std::string& heading, double seconds);
  // What was added since the line before, after the time since the start and the label.
  void PrintLine(std::string_view label);
  // Each heading's seconds, the largest first, and the time that none of them took.
  void PrintTotals() const;

 private:
  Stopwatch mStart{false};
  std::vector<std::pair<std::string, double>> mLine;  // in the order of their first entry
  std::map<std::string, double> mTotals;
};

// Requires at least one value.
double Median(std::vector<double> values);

// How many runs fit in the budget when the first took so long: `most`, or fewer where they do not
// fit, but no fewer than `least` (nor than `most`).
int32_t CountRuns(double budgetSeconds, double firstSeconds, int32_t least, int32_t most);

// The resident memory of this process: now, and the most that it has had.
uint64_t GetResidentBytes();
uint64_t GetPeakResidentBytes();

// Processor, memory, system and compiler, in one line.
std::string DescribeMachine();

// Has a child process fill in `result`. Throws when the child fails, which has then told why.
void RunInChild(std::span<std::byte> result, const std::function<void()>& fill);

// Runs each job in a process of its own, at most `concurrency` at once, and returns when all have
// ended. Throws when any failed, which has then told why; the others still run to their end.
void RunInChildren(std::span<const std::function<void()>> jobs, int32_t concurrency);

// How many processors this process may run on (its affinity), at least one.
int32_t CountUsableProcessors();
// The memory that the system could give without swapping (its own estimate).
uint64_t GetAvailableBytes();

// What `work` returns when it runs in a process of its own, where it inherits no warm heap and
// leaves nothing behind.
template <class Work>
auto RunIsolated(Work work) {
  decltype(work()) result{};
  static_assert(std::is_trivially_copyable_v<decltype(result)>);
  RunInChild(std::as_writable_bytes(std::span(&result, 1)), [&] { result = work(); });
  return result;
}

// A new, empty folder that is removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  std::string PathOf(const std::string& name) const { return mPath + "/" + name; }
  // Makes its files those of the other, byte for byte: copies again those that differ or are
  // missing, which is cheaper than copying all, removes those that the other lacks, and waits
  // until the disk has them, so that no later sync pays. A file that nothing has written since
  // an earlier call found it the same is not read again.
  void Mirror(const ScratchFolder& other);
  // A digest of the names and the bytes of its files: folders with the same have the same, and
  // any other change gives another.
  uint64_t Digest() const;

 private:
  std::string mPath;
  // When the status of each file last changed, as it was when a call left it the same as the
  // other's: every write moves that time, and nothing sets it back.
  std::map<std::string, int64_t> mMirroredChanges;
};

}  // namespace korrindel::bench
