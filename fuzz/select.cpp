// SELECT texts, run over the sample tables. The database is made once, and a query reads it only.
//
// The patterns of LIKE and REGEX are the regex target's subject; here they meet the sample's
// texts and one long note, as deeply nested as the input makes them. A search bounds its own work
// by the text, so a slow query is a fault.

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/cursor.h"
#include "fuzz/support.h"

namespace korrindel::fuzz {
namespace {

constexpr size_t kLongNote = 1 << 12;

// The sample, and a person whose note is long.
struct LongNoteFixture : SampleFixture {
  LongNoteFixture() {
    std::string note;
    for (size_t i = 0; note.size() < kLongNote; ++i) note += i % 7 == 0 ? "moth " : "aab";
    uint32_t count = 0;
    db->SqlExecute("INSERT INTO people (name, note, id) VALUES ('Long', '" + note + "', 4)", count);
  }
};

}  // namespace
}  // namespace korrindel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korrindel;
  using namespace korrindel::fuzz;
  static LongNoteFixture fixture;
  const std::string_view query = AsText(ByteSpan(data, size));
  Answers([&] {
    APX_Handle<APX_Cursor> cursor = fixture.db->SqlSelect(query);
    ReadAll(*cursor);
    if (cursor->LastRecord()) {
      while (cursor->PrevRecord()) {
      }
    }
  });
  return 0;
}
