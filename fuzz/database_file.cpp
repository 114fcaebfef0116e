// Database files, as another program or a damaged disk may leave them. The input is a byte that
// says which keys the opener gives, and then the files of a database in the order of their kinds,
// each after a mark:
//
//   keys  description  kNextFile  data  kNextFile  BLOBs  kNextFile  indexes
//
// Bit 0 of the first byte gives kDataKey, bit 1 kStructureKey. A file that is empty or left out is
// not written; the storage mode in the description file's header says which of the others the
// database reads, and which it makes. One that opens is read, queried, diagnosed, written to and
// closed. It may be refused with a code at any step, but must not crash, leak or run away: what it
// makes the library write and hold stays in proportion to its size.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "api/base_object.h"
#include "api/cursor.h"
#include "api/field/field.h"
#include "engine/data_base.h"
#include "fuzz/support.h"
#include "kernel/crypto/encryption.h"
#include "kernel/database/storage_mode.h"

namespace korrindel::fuzz {
namespace {

constexpr std::string_view kNextFile = "\n--- next file ---\n";
constexpr std::string_view kDataKey = "data key";
constexpr std::string_view kStructureKey = "structure key";
constexpr uint8_t kGivesDataKey = 1;
constexpr uint8_t kGivesStructureKey = 2;

constexpr std::string_view kLocation = "base";
constexpr KRN_VolumeRole kRoles[] = {KRN_VolumeRole::Description, KRN_VolumeRole::Data,
                                     KRN_VolumeRole::BLOB, KRN_VolumeRole::Index};

struct Fixture : Started {
  Scratch scratch;
};

// Writes each file that the input holds, and gives the keys that its first byte asks for.
void PrepareOpen(const Scratch& scratch, APX_DataBase& db, std::string_view input) {
  const auto keys = static_cast<uint8_t>(input.front());
  if (keys & kGivesDataKey) db.SetEncryption(std::make_shared<KRN_EncryptionKey>(kDataKey));
  if (keys & kGivesStructureKey) {
    db.SetStructureEncryption(std::make_shared<KRN_EncryptionKey>(kStructureKey));
  }
  std::string_view files = input.substr(1);
  for (const KRN_VolumeRole role : kRoles) {
    const size_t end = files.find(kNextFile);
    const std::string_view file = files.substr(0, end);
    if (!file.empty()) scratch.Write(KRN_MakeVolumePath(kLocation, role), AsBytes(file));
    if (end == std::string_view::npos) break;
    files.remove_prefix(end + kNextFile.size());
  }
}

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

// A record with a value in each field, which reaches the stores, the BLOB volume and the indexes.
void AddRecord(APX_BaseObject& table) {
  Answers([&] {
    table.SetBlank();
    for (uint32_t position = 1; APX_Field* field = table.GetField(position); ++position) {
      if (field->IsBound()) Answers([&] { field->SetString("7 added"); });
    }
    table.AddRecord();
  });
}

void UseTable(APX_DataBase& db, APX_BaseObject& table) {
  const std::string name = "[" + table.GetName() + "]";
  Answers([&] { ReadAll(table); });
  Query(db, "SELECT ** FROM " + name + " ORDER BY RecID DESC");
  AddRecord(table);
  Statement(db, "DELETE FROM " + name + " WHERE RecID = 1");
}

}  // namespace
}  // namespace korrindel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korrindel;
  using namespace korrindel::fuzz;
  static Fixture fixture;
  if (size == 0) return 0;
  fixture.scratch.Clear();
  const GrowthLimit limit(size);
  APX_Handle db(APX_DataBase::New());
  PrepareOpen(fixture.scratch, *db, AsText(ByteSpan(data, size)));
  if (!Answers([&] { db->Open(fixture.scratch.PathOf(kLocation)); })) return 0;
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
