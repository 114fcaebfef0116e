// Statement texts, one a line, run by SqlExecute over a new copy of the sample tables. Whatever
// the statements do or refuse, the database must stay sound, and open again after it is closed.

#include <cstddef>
#include <cstdint>

#include "api/base_object.h"
#include "fuzz/pattern_work.h"
#include "fuzz/support.h"

namespace korrindel::fuzz {
namespace {

constexpr size_t kMostStatements = 8;
// As in the select target, for the conditions of UPDATE and DELETE.
constexpr size_t kMostQuantifiers = 4;

struct Fixture : Started {
  SampleFiles sample;
  Scratch scratch;
};

// Each in a buffer of exactly its size, so that the sanitizer sees a read beyond its end.
std::vector<std::vector<char>> Lines(std::string_view text) {
  std::vector<std::vector<char>> lines;
  while (!text.empty() && lines.size() < kMostStatements) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    lines.emplace_back(line.begin(), line.end());
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

void ReadTables(APX_DataBase& db) {
  for (const auto& table : db.GetBaseObjects()) ReadAll(*table);
}

}  // namespace
}  // namespace korrindel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korrindel;
  using namespace korrindel::fuzz;
  static Fixture fixture;
  const std::string path = fixture.sample.CopyTo(fixture.scratch);
  {
    APX_Handle db(APX_DataBase::New());
    db->Open(path);
    for (const std::vector<char>& line : Lines(AsText(ByteSpan(data, size)))) {
      const std::string_view statement(line.data(), line.size());
      if (CountQuantifiers(QuotedBytes(statement)) > kMostQuantifiers) continue;
      uint32_t count = 0;
      Answers([&] { db->SqlExecute(statement, count); });
    }
    RequireSound(*db, "the statements");
    db->Close();
  }
  APX_Handle db(APX_DataBase::New());
  db->Open(path);
  ReadTables(*db);
  RequireSound(*db, "reopening");
  return 0;
}
