// Database files, as another program or a damaged disk may leave them: the input is the file of a
// single-file database. One that opens is read, queried, diagnosed, written to and closed. It may
// be refused with a code at any step, but must not crash, leak or run away.

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/base_object.h"
#include "api/cursor.h"
#include "engine/data_base.h"
#include "fuzz/support.h"

namespace korrindel::fuzz {
namespace {

struct Fixture : Started {
  Scratch scratch;
};

void Query(APX_DataBase& db, const std::string& query) {
  Answers([&] {
    APX_Handle<APX_Cursor> cursor = db.SqlSelect(query);
    ReadAll(*cursor);
  });
}

void Statement(APX_DataBase& db, const std::string& statement) {
  uint32_t count = 0;
  Answers([&] { db.SqlExecute(statement, count); });
}

void UseTable(APX_DataBase& db, APX_BaseObject& table) {
  const std::string name = "[" + table.GetName() + "]";
  Answers([&] { ReadAll(table); });
  Query(db, "SELECT ** FROM " + name + " ORDER BY RecID DESC");
  Answers([&] {
    table.SetBlank();
    table.AddRecord();
  });
  Statement(db, "DELETE FROM " + name + " WHERE RecID = 1");
}

}  // namespace
}  // namespace korrindel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korrindel;
  using namespace korrindel::fuzz;
  static Fixture fixture;
  fixture.scratch.Clear();
  fixture.scratch.Write("base.kor", ByteSpan(data, size));
  APX_Handle db(APX_DataBase::New());
  if (!Answers([&] { db->Open(fixture.scratch.PathOf("base")); })) return 0;
  std::string report;
  Answers([&] { db->GetEngine().Diagnose(report, /*verbose=*/true); });
  for (size_t i = 0; i < db->GetBaseObjects().size(); ++i) {
    UseTable(*db, *db->GetBaseObjects()[i]);
  }
  Statement(*db, "DIAGNOSE DATABASE");
  Answers([&] { db->Flush(); });
  Answers([&] { db->Close(); });
  return 0;
}
