/*
 * Reads clocks and the /proc files, runs work in forked children, and keeps scratch folders on
 * disk. Failed system calls mostly become exceptions through Require, and a child turns an
 * exception into a message and a failure status for its parent. Results come back from a child
 * through a pipe, since after the fork the two processes no longer share ordinary memory.
 * ScratchFolder remembers change times between calls of Mirror, so that files left alone need not
 * be read again.
 */
#include "bench/common/measuring.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace korrindel::bench {
namespace {

#ifdef __clang__
// Clang's version string already names the compiler, while that of GCC is a bare number and needs
// the prefix.
constexpr const char* kCompiler = __VERSION__;
#else
constexpr const char* kCompiler = "g++ " __VERSION__;
#endif

// Takes the reason from errno, so it must directly follow the call that it checks, before anything
// else can overwrite errno.
void Require(bool succeeded, const char* call) {
  if (!succeeded) throw std::system_error(errno, std::generic_category(), call);
}

// The value in the first line "name: value" of a file.
std::string ReadEntry(const char* path, std::string_view name) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    // The name is matched as a prefix, and the search for the value starts behind it: "MemTotal:
    // 16384 kB" gives "16384 kB".
    if (line.starts_with(name)) return line.substr(line.find_first_not_of(" \t:", name.size()));
  }
  return "unknown";
}

// The conversion stops at the first character that is no digit, so the unit is ignored: "16384 kB"
// gives 16384 * 1024 = 16,777,216. Where the entry is missing, "unknown" makes stoull throw.
uint64_t ReadKibibytes(const char* path, std::string_view name) {
  return std::stoull(ReadEntry(path, name)) * 1024;
}

// A descriptor opened for reading is enough for fsync, and it lets the same function sync a
// folder, which cannot be opened for writing.
void SyncFile(const std::filesystem::path& path) {
  const int file = open(path.c_str(), O_RDONLY);
  Require(file >= 0 && fsync(file) == 0 && close(file) == 0, "fsync");
}

// In nanoseconds of the real-time clock, which stamps the files.
int64_t ToNanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Uses the time of the status change and not that of the modification, which a program can set to
// any value it likes.
int64_t GetChangeTime(const std::string& path) {
  struct stat status {};
  Require(stat(path.c_str(), &status) == 0, "stat");
  return ToNanoseconds(status.st_ctim);
}

// A file's descriptor, closed when it goes.
class OpenFile {
 public:
  OpenFile(const std::string& path, int flags) : mDescriptor(open(path.c_str(), flags)) {
    Require(mDescriptor >= 0, "open");
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { close(mDescriptor); }

  int Get() const { return mDescriptor; }

 private:
  int mDescriptor;
};

// Makes the copy hold the source's bytes, and returns whether it had to write. A copy of another
// size is copied again whole; one of the same size has only the pieces that differ written again,
// since a run that writes a few bytes leaves most of a file as it was.
bool MirrorFile(const std::string& sourcePath, const std::string& copyPath) {
  if (!std::filesystem::exists(copyPath) ||
      std::filesystem::file_size(copyPath) != std::filesystem::file_size(sourcePath)) {
    std::filesystem::copy_file(sourcePath, copyPath,
                               std::filesystem::copy_options::overwrite_existing);
    SyncFile(copyPath);
    return true;
  }
  constexpr size_t kPieceSize = 1 << 20;
  const OpenFile source(sourcePath, O_RDONLY);
  const OpenFile copy(copyPath, O_RDWR);
  std::vector<char> sourcePiece(kPieceSize);
  std::vector<char> copyPiece(kPieceSize);
  bool wrote = false;
  for (off_t offset = 0;;) {
    const ssize_t length = pread(source.Get(), sourcePiece.data(), kPieceSize, offset);
    Require(length >= 0, "pread");
    if (length == 0) break;
    // Both files were found to have the same size, so the copy must yield as many bytes here as
    // the source did; anything less counts as an error.
    Require(pread(copy.Get(), copyPiece.data(), length, offset) == length, "pread");
    if (!std::equal(sourcePiece.begin(), sourcePiece.begin() + length, copyPiece.begin())) {
      Require(pwrite(copy.Get(), sourcePiece.data(), length, offset) == length, "pwrite");
      wrote = true;
    }
    offset += length;
  }
  if (wrote) Require(fsync(copy.Get()) == 0, "fsync");
  return wrote;
}

// A process that does the work and ends, with a failure status where the work threw, after saying
// why.
pid_t StartChild(const std::function<void()>& work) {
  // The child inherits a copy of the stream's buffer. Text still waiting in it would appear twice
  // if the work flushed the stream as well.
  std::cout.flush();
  const pid_t child = fork();
  Require(child >= 0, "fork");
  if (child != 0) return child;
  try {
    work();
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << '\n';
    _exit(EXIT_FAILURE);
  }
  // Ends the child here and not by a return, which would run the caller's destructors a second
  // time: a ScratchFolder there would delete the folder that the parent still uses. Handlers
  // registered for the normal exit are skipped too.
  _exit(EXIT_SUCCESS);
}

}  // namespace

double Stopwatch::Now() const {
  timespec now{};
  // The processor clock counts the time of all threads of this process but not that of its
  // children; the monotonic one is unaffected when the system's time is set.
  clock_gettime(mProcessorTime ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

TimeSheet& TimeSheet::Get() {
  static TimeSheet sheet;
  return sheet;
}

// Each time is added twice: to the totals of the whole run and to the current line, which
// PrintLine empties. The line is a vector searched from the front, so that headings keep the order
// in which they first came.
void TimeSheet::Add(const std::string& heading, double seconds) {
  mTotals[heading] += seconds;
  const auto entry = std::ranges::find(mLine, heading, &std::pair<std::string, double>::first);
  if (entry == mLine.end()) {
    mLine.emplace_back(heading, seconds);
  } else {
    entry->second += seconds;
  }
}

void TimeSheet::PrintLine(std::string_view label) {
  double all = 0;
  for (const auto& [heading, seconds] : mLine) all += seconds;
  std::ostringstream line;
  line << std::fixed << std::setprecision(1) << '[' << mStart.GetSeconds() << " s] " << label
       << ": " << all << " s";
  for (const auto& [heading, seconds] : mLine) line << "; " << heading << ' ' << seconds;
  std::cerr << line.str() << std::endl;
  mLine.clear();
}

void TimeSheet::PrintTotals() const {
  std::vector<std::pair<double, std::string>> largestFirst;
  double all = 0;
  for (const auto& [heading, seconds] : mTotals) {
    largestFirst.emplace_back(seconds, heading);
    all += seconds;
  }
  std::ranges::sort(largestFirst, std::greater());
  const double elapsed = mStart.GetSeconds();
  std::ostringstream totals;
  totals << std::fixed << std::setprecision(1) << "Where the " << elapsed << " s went:\n";
  for (const auto& [seconds, heading] : largestFirst)
    totals << std::setw(9) << seconds << " s  " << heading << '\n';
  // Times that overlap, as with one Entry inside another, count under both headings, so this
  // remainder can even be negative.
  totals << std::setw(9) << elapsed - all << " s  the rest\n";
  std::cerr << totals.str() << std::flush;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // With five values both indices are 2, the middle one; with four they are 1 and 2, whose mean is
  // taken.
  return (values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2;
}

// With a budget of 120 s and a first run of 50 s, 2 runs fit; with one of 130 s none does, and
// `least` decides. The comparison with `most` comes before the conversion to an integer, so a huge
// or infinite quotient, from a tiny or zero first time, never reaches the cast.
int32_t CountRuns(double budgetSeconds, double firstSeconds, int32_t least, int32_t most) {
  const double fitting = std::floor(budgetSeconds / firstSeconds);
  if (fitting >= most) return most;
  return std::max(std::min(least, most), static_cast<int32_t>(fitting));
}

uint64_t GetResidentBytes() { return ReadKibibytes("/proc/self/status", "VmRSS"); }

uint64_t GetPeakResidentBytes() { return ReadKibibytes("/proc/self/status", "VmHWM"); }

std::string DescribeMachine() {
  utsname system{};
  uname(&system);
  return ReadEntry("/proc/cpuinfo", "model name") + ", " +
         std::to_string(std::thread::hardware_concurrency()) + " cores, " +
         std::to_string(ReadKibibytes("/proc/meminfo", "MemTotal") >> 30) + " GiB, " +
         system.sysname + " " + system.release + " " + system.machine + ", " + kCompiler;
}

// The child fills its own copy of `result` and writes the bytes to the pipe, from which the parent
// reads them into the real one. A single read must bring them all, so this is meant for small
// results.
void RunInChild(std::span<std::byte> result, const std::function<void()>& fill) {
  int ends[2];
  Require(pipe(ends) == 0, "pipe");
  const pid_t child = StartChild([&] {
    fill();
    Require(write(ends[1], result.data(), result.size()) == std::ssize(result), "write");
  });
  // While the parent held this end open, the read below would never see the end of the pipe, and
  // would hang if the child failed without writing.
  close(ends[1]);
  const bool answered = read(ends[0], result.data(), result.size()) == std::ssize(result);
  close(ends[0]);
  // The child is waited for even when it gave no answer, so that it does not remain as a zombie;
  // only then is the failure thrown.
  Require(waitpid(child, nullptr, 0) == child, "waitpid");
  if (!answered) throw std::runtime_error("a run failed");
}

// Three jobs at a concurrency of 2 go so: two start, one ends, the third starts, and the last two
// are awaited. `concurrency` must be at least 1. As wait() takes whichever child ends first, the
// process should have no other children meanwhile.
void RunInChildren(std::span<const std::function<void()>> jobs, int32_t concurrency) {
  size_t started = 0;
  int32_t running = 0;
  bool failed = false;
  while (started < jobs.size() || running > 0) {
    if (started < jobs.size() && running < concurrency) {
      StartChild(jobs[started++]);
      ++running;
      continue;
    }
    int status = 0;
    Require(wait(&status) > 0, "wait");
    --running;
    failed |= !WIFEXITED(status) || WEXITSTATUS(status) != EXIT_SUCCESS;
  }
  if (failed) throw std::runtime_error("a run failed");
}

int32_t CountUsableProcessors() {
  cpu_set_t processors;
  CPU_ZERO(&processors);
  if (sched_getaffinity(0, sizeof processors, &processors) != 0) return 1;
  return std::max(1, CPU_COUNT(&processors));
}

uint64_t GetAvailableBytes() { return ReadKibibytes("/proc/meminfo", "MemAvailable"); }

ScratchFolder::ScratchFolder()
    : mPath(std::filesystem::temp_directory_path() / "korrindel-bench-XXXXXX") {
  // Replaces the six X's in place with characters that make the name unique, and creates the
  // folder.
  Require(mkdtemp(mPath.data()) != nullptr, "mkdtemp");
}

ScratchFolder::~ScratchFolder() {
  // Takes the error in place of an exception, which must not leave a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(mPath, ignored);
}

uint64_t ScratchFolder::Digest() const {
  const auto mix = [](uint64_t digest, uint64_t value) {
    digest = (digest ^ value) * 0x9E3779B97F4A7C15;
    return digest ^ digest >> 29;
  };
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(mPath))
    names.push_back(entry.path().filename());
  // The iterator gives the names in no specified order, and the digest depends on the order in
  // which files are mixed in.
  std::ranges::sort(names);
  constexpr size_t kPieceSize = 1 << 20;
  std::vector<char> piece(kPieceSize);
  uint64_t digest = 0;
  for (const std::string& name : names) {
    digest = mix(digest, std::hash<std::string>()(name));
    const OpenFile file(PathOf(name), O_RDONLY);
    uint64_t size = 0;
    for (;;) {
      const ssize_t length = pread(file.Get(), piece.data(), kPieceSize, static_cast<off_t>(size));
      Require(length >= 0, "pread");
      if (length == 0) break;
      // Since std::hash may differ between standard libraries, digests are comparable only among
      // programs built alike, and are not for storing.
      digest =
          mix(digest, std::hash<std::string_view>()({piece.data(), static_cast<size_t>(length)}));
      size += length;
    }
    digest = mix(digest, size);
  }
  return digest;
}

void ScratchFolder::Mirror(const ScratchFolder& other) {
  // The system stamps a change with a clock that may lag a tick behind, so a change time is kept
  // only once it lies well in the past, where a later write cannot have the same.
  constexpr int64_t kSettledNanoseconds = 100'000'000;
  bool changed = false;
  for (const auto& entry : std::filesystem::directory_iterator(mPath)) {
    if (!std::filesystem::exists(other.PathOf(entry.path().filename()))) {
      std::filesystem::remove_all(entry.path());
      changed = true;
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(other.mPath)) {
    const std::string name = entry.path().filename();
    const std::string copy = PathOf(name);
    const auto known = mMirroredChanges.find(name);
    // The copy may have been removed since the last call, and GetChangeTime throws for a missing
    // file, so its existence is checked first.
    if (known != mMirroredChanges.end() && std::filesystem::exists(copy) &&
        GetChangeTime(copy) == known->second)
      continue;
    // Forgotten before the copy is touched, so that no outdated time remains if MirrorFile throws.
    mMirroredChanges.erase(name);
    changed |= MirrorFile(entry.path(), copy);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t changeTime = GetChangeTime(copy);
    // A file written 30 ms ago is not remembered yet; the next call compares it again and, if it
    // is unchanged and old enough by then, keeps its time.
    if (ToNanoseconds(now) - changeTime > kSettledNanoseconds) mMirroredChanges[name] = changeTime;
  }
  // Syncing a file does not ensure that its entry in the folder is on disk, so additions and
  // removals need this as well.
  if (changed) SyncFile(mPath);
}

}  // namespace korrindel::bench
