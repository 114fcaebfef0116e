// An open database of base objects in a folder of its own, with tables whose cells are texts:
//
//   TestEngine db;
//   ENG_BaseObject& people = db.AddTable("people", {{"id", Long, Unique}, {"name", VarChar}});
//   AddRows(people, {{"1", "Ann"}, {"2", kNull}});
//   db.Reopen();  // every base object and field is now a new object
//   EXPECT_EQ(ReadRows(db["people"]), (Rows{{"1", "Ann"}, {"2", kNull}}));

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_base.h"
#include "engine/object_table.h"
#include "tests/kernel/database_fixture.h"

namespace korrindel::test {

// The cell of a null value.
inline constexpr char kNull[] = "<null>";

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// A size of 0 stands for 40 bytes, or the smallest segment.
struct Column {
  std::string name;
  KRN_FieldType type = KRN_FieldType::Long;
  KRN_FieldFlags flags = KRN_FieldFlags::None;
  ENG_FieldParameters parameters = {};
};

struct EngineKeys {
  std::string data = {};
  std::string structure = {};
};

struct EngineOptions {
  KRN_ByteOrder order = KRN_ByteOrder::Native;
  KRN_StorageMode mode = KRN_StorageMode::DataBLOBIndex;
  uint32_t cacheSize = kMinMainCacheSize;
  EngineKeys keys = {};
};

class TestEngine : public DataBasePlace {
 public:
  explicit TestEngine(const EngineOptions& options = {});

  ENG_DataBase& operator*() { return mDataBase; }
  ENG_DataBase* operator->() { return &mDataBase; }
  // Raises BaseObjectNotFound.
  ENG_BaseObject& operator[](std::string_view name);

  ENG_BaseObject& AddTable(std::string_view name, const std::vector<Column>& columns = {},
                           ENG_BaseObject* parent = nullptr,
                           ENG_InheritanceType type = ENG_InheritanceType::None);

  // Closes the database, if it is open, and opens it with these keys.
  void Reopen(const EngineKeys& keys = {});
  void ReopenReadOnly();

  // The report of a database that is not sound; empty when all is well.
  std::string Diagnose();

 private:
  void GiveKeys(const EngineKeys& keys);

  ENG_DataBase mDataBase;
};

KRN_BaseField& AddColumn(ENG_BaseObject& table, const Column& column);

// Raises FieldNotFound.
KRN_BaseField& FieldOf(const ENG_BaseObject& table, std::string_view name);
template <class Field>
Field& FieldOf(const ENG_BaseObject& table, std::string_view name) {
  return dynamic_cast<Field&>(FieldOf(table, name));
}
std::vector<std::string> FieldNames(const ENG_BaseObject& table);

// The current value. That of a BLOB or a binary field is its bytes.
std::string GetCell(KRN_BaseField& field);
void SetCell(KRN_BaseField& field, std::string_view cell);

// The cells go to the stored fields, in order; the fields that are left stay blank.
RecID AddRow(ENG_BaseObject& table, const Row& row);
void AddRows(ENG_BaseObject& table, const Rows& rows);
// The cells of all fields: of the current record, and of every record in ascending order.
Row ReadRow(ENG_BaseObject& table);
Rows ReadRows(ENG_BaseObject& table);

}  // namespace korrindel::test
