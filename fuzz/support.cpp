/*
 * Makes the sample databases and their folders, and watches how far one input makes the library
 * grow. The sample statements go through Execute, and SampleFiles keeps a closed result from which
 * CopyTo makes fresh copies. GrowthLimit joins two sources: the allocator's hooks, which add up in
 * the global gHeap, and the file hook, which adds up in the object. Growth and an unsound database
 * end in abort, which Answers cannot catch.
 */
#include "fuzz/support.h"

#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "api/api.h"
#include "api/base_object.h"
#include "api/cursor.h"
#include "api/field/field.h"
#include "engine/data_base.h"
#include "kernel/cache/cache.h"

namespace korrindel::fuzz {
namespace {

constexpr uint32_t kSegmentSize = 1024;
constexpr std::string_view kSampleName = "sample";

// Serves both ReadAll overloads. Fields are numbered from 1, and the first null ends the row; the
// values are dropped, because only the decoding matters.
template <class Holder>
uint32_t ReadRows(Holder& holder) {
  uint32_t rows = 0;
  for (bool found = holder.FirstRecord(); found; found = holder.NextRecord()) {
    ++rows;
    for (uint32_t position = 1; APX_Field* field = holder.GetField(position); ++position) {
      if (!field->IsBound()) continue;
      static_cast<void>(field->IsNull());
      static_cast<void>(field->GetValueAsString());
    }
  }
  return rows;
}

// What the heap holds beyond what it held when the limit began, and the most it held; while no
// limit lives, nothing is counted.
struct HeapGrowth {
  bool counting = false;
  int64_t inUse = 0;
  int64_t most = 0;
  int64_t limit = 0;
};

HeapGrowth gHeap;

[[noreturn]] void ReportGrowth(const char* what, uint64_t amount, uint64_t limit) {
  // Counting stops first: printing the report may allocate, which would enter CountAllocation
  // again.
  gHeap.counting = false;
  std::fprintf(stderr, "==%d==ERROR: one input made the library %s %llu bytes, beyond %llu\n",
               static_cast<int>(getpid()), what, static_cast<unsigned long long>(amount),
               static_cast<unsigned long long>(limit));
  __sanitizer_print_stack_trace();
  std::abort();
}

void CountAllocation(const volatile void* /*memory*/, size_t size) {
  if (!gHeap.counting) return;
  gHeap.inUse += static_cast<int64_t>(size);
  // Only a new peak is tested. With 10 bytes held, 4 released and 3 more taken, inUse is 9 and
  // most stays 10.
  if (gHeap.inUse <= gHeap.most) return;
  gHeap.most = gHeap.inUse;
  if (gHeap.most > gHeap.limit) ReportGrowth("hold", gHeap.most, gHeap.limit);
}

void CountRelease(const volatile void* memory) {
  if (!gHeap.counting) return;
  // The hook gets no size, so the allocator is asked while the block still exists. Blocks older
  // than the limit are subtracted too, so inUse can fall below zero and is signed.
  gHeap.inUse -= static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<void*>(memory)));
}

}  // namespace

GrowthLimit::GrowthLimit(size_t inputSize)
    : mPrevious(platform::SetFileHook(this)), mMostWritten(kBase + kWritesPerByte * inputSize) {
  // Once for the process, since a second installation would count each block twice. Between limits
  // the hooks stay in place and return at once.
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks(CountAllocation, CountRelease) != 0;
  if (!installed) std::abort();
  // For an input of 1000 bytes the heap limit is 67108864 + 1100000 = 68208864 bytes, and the
  // limit for writes 67108864 + 64000 = 67172864.
  gHeap = {.counting = true, .limit = static_cast<int64_t>(kBase + kMemoryPerByte * inputSize)};
}

GrowthLimit::~GrowthLimit() {
  gHeap.counting = false;
  // Puts back the hook that the constructor found, so nested limits must end in reverse order.
  platform::SetFileHook(mPrevious);
}

void GrowthLimit::BeforeOperation(platform::FileOperation operation, platform::FileReach reach) {
  using platform::FileOperation;
  // Lengths add up over all writes, so bytes written twice to one place count twice.
  if (operation == FileOperation::Write) mWritten += reach.length;
  if (mWritten > mMostWritten) ReportGrowth("write", mWritten, mMostWritten);
  // A file that is made longer without a write takes room all the same, once written to.
  if (operation == FileOperation::Resize && reach.offset > mMostWritten) {
    ReportGrowth("make a file of", reach.offset, mMostWritten);
  }
}

void Start() {
  static const bool started = [] {
    KRN_CreateCaches(kMinMainCacheSize);
    APX_Initialize();
    return true;
  }();
  static_cast<void>(started);
}

Scratch::Scratch() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp fills in the six X in place, so the pattern must be a writable string. An unset or
  // empty TMPDIR means /tmp.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/korrindel-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in " + pattern);
  mPath = pattern;
}

Scratch::~Scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(mPath, ignored);
}

std::string Scratch::PathOf(std::string_view name) const { return mPath + '/' + std::string(name); }

void Scratch::Clear() const {
  for (const auto& entry : std::filesystem::directory_iterator(mPath)) {
    std::filesystem::remove_all(entry.path());
  }
}

void Scratch::Write(std::string_view name, ByteSpan bytes) const {
  std::ofstream file(PathOf(name), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A failed open shows here as well, since write does nothing on a failed stream.
  if (!file) throw std::runtime_error("cannot write " + PathOf(name));
}

std::vector<uint8_t> Scratch::Read(std::string_view name) const {
  std::ifstream file(PathOf(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Scratch::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(mPath)) {
    names.push_back(entry.path().filename());
  }
  return names;
}

const std::vector<std::string_view>& SampleStatements() {
  // The order matters: pets refers to people, and CONVERT needs the rows of both to turn ownerId 1
  // and 2 into links to Ada and Grace. The text import target deletes people with RecID above 3
  // and pets above 2, so its queries must change with the number of rows here.
  static const std::vector<std::string_view> statements = {
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): each statement is split over lines
      "CREATE TABLE people (name VarChar(40, English) NOT NULL INDEXED, born Long, city String(20) "
      "INDEXED, height Double, birthday Date, note Text WORDS, alive Boolean, id Long UNIQUE, "
      "initials String(4) METHOD(Left(name, 1)))",
      "CREATE TABLE pets (name VarChar(20) INDEXED, kind String(10, German), owner ObjectPtr "
      "REFERENCES people ON DELETE CASCADE, age Byte, weight Float, tag VarBinary(16), seen "
      "DateTime, noon Time, big LLong INDEXED, code FixedBinary(4), photo Picture, data BLOB "
      "COMPRESSED, ownerId Long)",
      "INSERT INTO people (name, born, city, height, birthday, note, alive, id) VALUES ('Ada', "
      "1815, 'London', 1.65, '1815-12-10', 'counted the numbers of Bernoulli', 1, 1)",
      "INSERT INTO people (name, born, city, height, birthday, note, alive, id) VALUES ('Grace', "
      "1906, 'New York', 1.70, '1906-12-09', 'found a moth', 0, 2)",
      "INSERT INTO people (name, born, id) VALUES ('Alan', NULL, 3)",
      "INSERT INTO pets (name, kind, age, weight, tag, seen, noon, big, code, data, ownerId) "
      "VALUES ('Rex', 'Hund', 3, 12.5, 'ab', '2001-02-03 04:05:06', '12:00:00', 9000000000, "
      "'wxyz', 'some bytes', 1)",
      "INSERT INTO pets (name, kind, age, ownerId) VALUES ('Tom', 'Katze', 7, 2)",
      "CONVERT RDBLINK pets.ownerId = people.id INTO pets.owner",
  };
  return statements;
}

void Execute(APX_DataBase& db, std::span<const std::string_view> statements) {
  for (const std::string_view statement : statements) {
    uint32_t count = 0;
    try {
      db.SqlExecute(statement, count);
    } catch (const xKRN_Exception& error) {
      // Keeps the code, by which Answers tells an internal error from an answer, and adds the
      // statement to the text.
      throw xKRN_Exception(error.GetCode(),
                           std::string(error.ErrorString()) + " in " + std::string(statement));
    }
  }
}

APX_Handle<APX_DataBase> CreateSample(std::string_view path, KRN_StorageMode mode) {
  APX_Handle db(APX_DataBase::New());
  db->Create(path, kSegmentSize, mode);
  Execute(*db, SampleStatements());
  return db;
}

SampleFiles::SampleFiles(KRN_StorageMode mode) {
  APX_Handle<APX_DataBase> db = CreateSample(mFolder.PathOf(kSampleName), mode);
  // Closed here, so that CopyTo reads files that no database has open.
  db->Close();
}

std::string SampleFiles::CopyTo(const Scratch& folder) const {
  folder.Clear();
  // Through streams, which go on after a signal; libFuzzer's timer sends one every second.
  for (const std::string& name : mFolder.List()) folder.Write(name, mFolder.Read(name));
  // The copies keep their file names, so the sample's name opens the copy too.
  return folder.PathOf(kSampleName);
}

uint32_t ReadAll(APX_Cursor& cursor) { return ReadRows(cursor); }
uint32_t ReadAll(APX_BaseObject& table) { return ReadRows(table); }

void RequireSound(APX_DataBase& db, std::string_view after) {
  std::string report;
  if (db.GetEngine().Diagnose(report, /*verbose=*/true)) return;
  std::fprintf(stderr, "The database is not sound after %.*s:\n%s\n",
               static_cast<int>(after.size()), after.data(), report.c_str());
  std::abort();
}

}  // namespace korrindel::fuzz
