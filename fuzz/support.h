// What the fuzz targets share: a started interface, a folder of their own, a small database, and
// the line between an answer and a fault.
//
// A target gets its bytes through one door of the library. An error code that the library raises
// is an answer, and the target goes on with the next input; any other exception, a sanitizer's
// report, a leak, a hang or an allocation beyond the limit is a fault, which libFuzzer reports
// with the input that caused it.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/data_base.h"
#include "api/host_link.h"
#include "kernel/base/error.h"
#include "kernel/base/types.h"
#include "platform/file.h"

namespace korrindel::fuzz {

// Starts the caches, at their smallest, and the interface, once for the process.
void Start();

// For a fixture, whose members may need what Start makes: it derives from this first.
struct Started {
  Started() { Start(); }
};

// A folder of its own, removed with the process.
class Scratch {
 public:
  Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch();

  std::string PathOf(std::string_view name) const;
  // Removes everything in the folder.
  void Clear() const;
  void Write(std::string_view name, ByteSpan bytes) const;
  std::vector<uint8_t> Read(std::string_view name) const;
  std::vector<std::string> List() const;

 private:
  std::string mPath;
};

// Statements that make the tables "people" and "pets", with fields of most types, indexes, a link
// and a few records.
const std::vector<std::string_view>& SampleStatements();

// Runs each statement, and raises the first failure.
void Execute(APX_DataBase& db, std::span<const std::string_view> statements);

// A new database with the sample tables. The segment size is the smallest.
APX_Handle<APX_DataBase> CreateSample(std::string_view path,
                                      KRN_StorageMode mode = KRN_StorageMode::DataBLOBIndex);

// The engine started, and the sample database open in a scratch folder, for the whole run.
struct SampleFixture : Started {
  Scratch scratch;
  APX_Handle<APX_DataBase> db = CreateSample(scratch.PathOf("base"));
};

// The sample database, made and closed once in a folder of its own, for inputs that each need a
// new copy of it.
class SampleFiles {
 public:
  explicit SampleFiles(KRN_StorageMode mode = KRN_StorageMode::DataBLOBIndex);

  // Replaces what is in the folder by the sample's files, and returns the location of the copy.
  std::string CopyTo(const Scratch& folder) const;

 private:
  Scratch mFolder;
};

// Reads every value of every row, which makes each field decode what it holds. Returns the rows.
uint32_t ReadAll(APX_Cursor& cursor);
uint32_t ReadAll(APX_BaseObject& table);

// Aborts with the report unless the engine finds the database sound.
void RequireSound(APX_DataBase& db, std::string_view after);

// While it lives, counts what the library writes to files and takes from the heap, and aborts with
// a report (which libFuzzer takes for a crash, and keeps the input of) as soon as either grows out
// of all proportion to the input: a size, a count or a length that is read from a file and taken
// on trust shows so. Memory counts as the most that was in use at once.
class GrowthLimit final : platform::FileHook {
 public:
  // The library may write this many bytes, and hold this many more, for each byte of the input:
  // no stream expands to more than 1032 times its length.
  static constexpr uint64_t kWritesPerByte = 64;
  static constexpr uint64_t kMemoryPerByte = 1100;
  // And this many whatever the input.
  static constexpr uint64_t kBase = uint64_t{64} << 20;

  explicit GrowthLimit(size_t inputSize);
  GrowthLimit(const GrowthLimit&) = delete;
  GrowthLimit& operator=(const GrowthLimit&) = delete;
  ~GrowthLimit();

  void BeforeOperation(platform::FileOperation operation, platform::FileReach reach) override;

 private:
  platform::FileHook* mPrevious;
  uint64_t mMostWritten;
  uint64_t mWritten = 0;
};

// Runs the action. True if it returned; false if it raised one of the library's error codes, which
// is the library's answer to bad input. Anything else escapes.
template <class Action>
bool Answers(Action&& action) {
  try {
    action();
    return true;
  } catch (const xKRN_Exception& error) {
    if (error.GetCode() == KRN_Error::Internal) throw;
    return false;
  }
}

}  // namespace korrindel::fuzz
