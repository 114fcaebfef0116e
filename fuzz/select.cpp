// SELECT texts, run over the sample tables. The database is made once, and a query reads it only.
//
// The patterns of LIKE and REGEX are the regex target's subject. Here the sample's texts are long
// enough for a pattern of a few quantifiers to take exponential time (see pattern_work.h), so a
// query whose literals hold more than kMostQuantifiers is passed over.

#include <cstddef>
#include <cstdint>

#include "api/cursor.h"
#include "fuzz/pattern_work.h"
#include "fuzz/support.h"

namespace korrindel::fuzz {
namespace {

constexpr size_t kMostQuantifiers = 4;

}  // namespace
}  // namespace korrindel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korrindel;
  using namespace korrindel::fuzz;
  static SampleFixture fixture;
  const std::string_view query = AsText(ByteSpan(data, size));
  if (CountQuantifiers(QuotedBytes(query)) > kMostQuantifiers) return 0;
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
