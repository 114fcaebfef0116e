// SELECT texts, run over the sample tables. The database is made once, and a query reads it only.

#include <cstddef>
#include <cstdint>

#include "api/cursor.h"
#include "fuzz/support.h"

namespace korrindel::fuzz {
namespace {

struct Fixture : Started {
  Scratch scratch;
  APX_Handle<APX_DataBase> db = CreateSample(scratch.PathOf("base"));
};

}  // namespace
}  // namespace korrindel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korrindel;
  using namespace korrindel::fuzz;
  static Fixture fixture;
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
