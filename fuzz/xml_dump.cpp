// XML dumps, loaded into a new database. A dump that loads must give a sound database, whose
// tables can be read and queried, and which closes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/base_object.h"
#include "api/cursor.h"
#include "fuzz/support.h"

namespace korrindel::fuzz {
namespace {

struct Fixture : Started {
  Scratch scratch;
};

void ReadTables(APX_DataBase& db) {
  for (const auto& table : db.GetBaseObjects()) {
    ReadAll(*table);
    Answers([&] {
      APX_Handle<APX_Cursor> cursor = db.SqlSelect("SELECT ** FROM [" + table->GetName() + "]");
      ReadAll(*cursor);
    });
  }
}

}  // namespace
}  // namespace korrindel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korrindel;
  using namespace korrindel::fuzz;
  static Fixture fixture;
  fixture.scratch.Clear();
  fixture.scratch.Write("dump.xml", ByteSpan(data, size));
  APX_Handle db(APX_DataBase::New());
  Answers([&] {
    db->LoadDump(fixture.scratch.PathOf("dump.xml"), fixture.scratch.PathOf("loaded"),
                 ENG_DumpType::XML);
  });
  if (!db->IsOpen()) return 0;
  Answers([&] { ReadTables(*db); });
  RequireSound(*db, "loading");
  Answers([&] { db->Close(); });
  return 0;
}
