#include "bench/common/measuring.h"

#include <fcntl.h>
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
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace korrindel::bench {
namespace {

#ifdef __clang__
constexpr const char* kCompiler = __VERSION__;
#else
constexpr const char* kCompiler = "g++ " __VERSION__;
#endif

void Require(bool succeeded, const char* call) {
  if (!succeeded) throw std::system_error(errno, std::generic_category(), call);
}

// The value in the first line "name: value" of a file.
std::string ReadEntry(const char* path, std::string_view name) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with(name)) return line.substr(line.find_first_not_of(" \t:", name.size()));
  }
  return "unknown";
}

uint64_t ReadKibibytes(const char* path, std::string_view name) {
  return std::stoull(ReadEntry(path, name)) * 1024;
}

void SyncFile(const std::filesystem::path& path) {
  const int file = open(path.c_str(), O_RDONLY);
  Require(file >= 0 && fsync(file) == 0 && close(file) == 0, "fsync");
}

bool HaveTheSameBytes(const std::string& onePath, const std::string& otherPath) {
  if (std::filesystem::file_size(onePath) != std::filesystem::file_size(otherPath)) return false;
  constexpr size_t kPieceSize = 1 << 20;
  std::ifstream one(onePath, std::ios::binary);
  std::ifstream other(otherPath, std::ios::binary);
  std::vector<char> onePiece(kPieceSize);
  std::vector<char> otherPiece(kPieceSize);
  while (one && other) {
    one.read(onePiece.data(), kPieceSize);
    other.read(otherPiece.data(), kPieceSize);
    if (one.gcount() != other.gcount() ||
        !std::equal(onePiece.begin(), onePiece.begin() + one.gcount(), otherPiece.begin()))
      return false;
  }
  return one.eof() && other.eof();
}

}  // namespace

double Stopwatch::Now() const {
  timespec now{};
  clock_gettime(mProcessorTime ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return (values[(values.size() - 1) / 2] + values[values.size() / 2]) / 2;
}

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

void RunInChild(std::span<std::byte> result, const std::function<void()>& fill) {
  int ends[2];
  Require(pipe(ends) == 0, "pipe");
  std::cout.flush();
  const pid_t child = fork();
  Require(child >= 0, "fork");
  if (child == 0) {
    try {
      fill();
      Require(write(ends[1], result.data(), result.size()) == std::ssize(result), "write");
    } catch (const std::exception& failure) {
      std::cerr << failure.what() << '\n';
      _exit(EXIT_FAILURE);
    }
    _exit(EXIT_SUCCESS);
  }

  close(ends[1]);
  const bool answered = read(ends[0], result.data(), result.size()) == std::ssize(result);
  close(ends[0]);
  Require(waitpid(child, nullptr, 0) == child, "waitpid");
  if (!answered) throw std::runtime_error("a run failed");
}

ScratchFolder::ScratchFolder()
    : mPath(std::filesystem::temp_directory_path() / "korrindel-bench-XXXXXX") {
  Require(mkdtemp(mPath.data()) != nullptr, "mkdtemp");
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(mPath, ignored);
}

void ScratchFolder::CopyFrom(const ScratchFolder& other) const {
  for (const auto& entry : std::filesystem::directory_iterator(other.mPath)) {
    const std::string copy = PathOf(entry.path().filename());
    std::filesystem::copy_file(entry.path(), copy);
    SyncFile(copy);
  }
  SyncFile(mPath);
}

bool ScratchFolder::HoldsTheSameAs(const ScratchFolder& other) const {
  const auto listFiles = [](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> names = listFiles(mPath);
  if (names != listFiles(other.mPath)) return false;
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
    return HaveTheSameBytes(PathOf(name), other.PathOf(name));
  });
}

}  // namespace korrindel::bench
