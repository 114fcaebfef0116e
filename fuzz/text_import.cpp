// Delimited text, imported through a cursor over one of the sample tables. The first byte chooses
// the table and the delimiters; the rest is the file. The records that the import adds must fit
// the table, and are deleted again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/cursor.h"
#include "fuzz/support.h"

namespace korrindel::fuzz {
namespace {

constexpr std::array<char, 4> kFieldDelimiters = {'\t', ',', ';', ' '};
constexpr std::array<char, 4> kLineDelimiters = {'\r', '\n', '|', '\v'};

struct Table {
  std::string_view query;
  std::string_view clear;
};
constexpr std::array<Table, 2> kTables = {{
    {"SELECT * FROM people", "DELETE FROM people WHERE RecID > 3"},
    {"SELECT * FROM pets", "DELETE FROM pets WHERE RecID > 2"},
}};

}  // namespace
}  // namespace korrindel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korrindel;
  using namespace korrindel::fuzz;
  static SampleFixture fixture;
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const Table& table = kTables[choice >> 7];
  fixture.scratch.Write("import.txt", ByteSpan(data + 1, size - 1));
  {
    APX_Handle<APX_Cursor> cursor = fixture.db->SqlSelect(table.query);
    Answers([&] {
      cursor->ImportText(fixture.scratch.PathOf("import.txt"), kFieldDelimiters[choice & 0x03],
                         kLineDelimiters[choice >> 2 & 0x03], "Import");
    });
    ReadAll(*cursor);
  }
  RequireSound(*fixture.db, "the import");
  Execute(*fixture.db, std::array{table.clear});
  return 0;
}
