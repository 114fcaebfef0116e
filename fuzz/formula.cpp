// Formulas, as the texts of method fields. The first byte chooses the field's table, type and
// flags; the rest is the formula. The field computes its value in every record, is searched and
// sorted through a query, and is deleted again, which leaves the sample as it was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/base_object.h"
#include "api/cursor.h"
#include "api/field/field.h"
#include "fuzz/support.h"

namespace korrindel::fuzz {
namespace {

using enum KRN_FieldType;

constexpr std::array kTypes = {Boolean, Byte,  Short,    UShort, Medium,      UMedium,  Long,
                               ULong,   LLong, ULLong,   Float,  Double,      String,   VarChar,
                               Date,    Time,  DateTime, Text,   FixedBinary, VarBinary};
constexpr std::array<std::string_view, 2> kTables = {"people", "pets"};

KRN_FieldFlags FlagsOf(uint8_t choice) {
  KRN_FieldFlags flags = KRN_FieldFlags::None;
  if ((choice & 0x20) != 0) flags = flags | KRN_FieldFlags::Nullable;
  if ((choice & 0x40) != 0) flags = flags | KRN_FieldFlags::Indexed;
  return flags;
}

void Query(APX_DataBase& db, const std::string& query) {
  Answers([&] {
    APX_Handle<APX_Cursor> cursor = db.SqlSelect(query);
    ReadAll(*cursor);
  });
}

}  // namespace
}  // namespace korrindel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korrindel;
  using namespace korrindel::fuzz;
  static SampleFixture fixture;
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string_view formula = AsText(ByteSpan(data + 1, size - 1));
  const std::string table(kTables[choice >> 7]);
  APX_BaseObject& owner = *fixture.db->FindBaseObject(table);

  APX_Field* field = nullptr;
  const bool made = Answers([&] {
    field = owner.CreateField("m", kTypes[(choice & 0x1F) % kTypes.size()],
                              {.size = 24, .methodText = formula});
  });
  if (!made || field == nullptr) return 0;
  Answers([&] { field->SetFlags(FlagsOf(choice)); });
  Answers([&] { ReadAll(owner); });
  Query(*fixture.db, "SELECT RecID, m FROM " + table + " WHERE m IS NOT NULL ORDER BY m DESC");
  Query(*fixture.db, "SELECT count(m), min(m), max(m) FROM " + table);
  Query(*fixture.db, "SELECT name FROM " + table + " WHERE m > 1 OR m = 'a'");
  owner.DeleteField(field);
  RequireSound(*fixture.db, "the method field");
  return 0;
}
