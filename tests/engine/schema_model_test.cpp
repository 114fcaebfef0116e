// Random changes to the schemas and records of two open databases, against a model of each.

#include <gmock/gmock.h>

#include <list>
#include <map>
#include <random>

#include "engine/schema/sys_item.h"
#include "kernel/sets/bit_set.h"
#include "tests/engine/engine_fixture.h"

namespace korrindel {
namespace {

using namespace test;
using enum KRN_FieldType;
using Cells = std::map<std::string, std::string>;  // by field name

// The cells are small numbers, which each of these types holds and gives back alike.
constexpr KRN_FieldType kTypes[] = {Byte, Long, LLong, Double, String, VarChar};

// Holds the cells of the fields that the table itself declares. Those of its ancestors stay in
// their own rows, reached through parentRow.
struct ModelRow {
  Cells cells;
  RecID parentRow = kNoRecord;
};

struct ModelTable {
  std::string name;
  // Points into mTables. It stays valid because list nodes do not move and Drop leaves a table
  // with children alone.
  ModelTable* parent = nullptr;
  std::map<std::string, KRN_FieldType> fields;
  std::map<RecID, ModelRow> rows;
};

// Carries out each change on the database and on the plain containers here. Tables are matched by
// name and rows by record number, so both must agree after a step.
class Model {
 public:
  Model(KRN_ByteOrder order, std::mt19937& random) : mDb({.order = order}), mRandom(random) {}

  void Step() {
    // This keeps Pick from an empty list, on which Roll would take a remainder by zero.
    if (mTables.size() < 2) return AddTable(nullptr);
    ModelTable& table = Pick(mTables);
    // The limits below add up: 0 to 4 add a table, 5 to 8 drop one, 16 to 32 add a field, and 68
    // to 99, about a third, add a record.
    const uint32_t action = Roll(100);
    if (action < 5) return AddTable(Roll(3) == 0 ? nullptr : &table);
    if (action < 9) return Drop(table);
    if (action < 13) return Rename(table);
    if (action < 16) return mDb.Reopen();
    if (action < 33) return AddField(table);
    if (action < 60) return ChangeField(table);
    if (action < 68) return DeleteRecord(table);
    AddRecord(table);
  }

  void Check() {
    ASSERT_EQ(mDb->GetUserBaseObjects().size(), mTables.size());
    for (const ModelTable& table : mTables) CheckTable(table);
    ASSERT_EQ(mDb.Diagnose(), "");
  }

  // Nothing is left in the schema of what has been dropped.
  void CheckDroppingAll() {
    while (!mTables.empty()) Drop(mTables.back());
    // The loop above comes to an end because a child is listed behind its parent, so the last
    // table has no children and each Drop removes one.
    mDb.Reopen();
    EXPECT_EQ(mDb->GetSysItem()->GetRecordCount(), TestEngine()->GetSysItem()->GetRecordCount());
  }

 private:
  uint32_t Roll(size_t count) { return static_cast<uint32_t>(mRandom() % count); }
  template <class Container>
  auto Pick(Container& items) -> decltype(*std::begin(items)) {
    return *std::next(std::begin(items), Roll(std::size(items)));
  }
  // A number is never used twice, so names stay distinct along a chain too, and joining the cells
  // of its levels loses none.
  std::string NewName() { return "n" + std::to_string(++mNames); }
  ENG_BaseObject& Real(const ModelTable& table) { return mDb[table.name]; }
  bool HasChildren(const ModelTable& table) const {
    return std::any_of(mTables.begin(), mTables.end(),
                       [&](const auto& t) { return t.parent == &table; });
  }

  void Rename(ModelTable& table) {
    // Looked up while the model still has the old name, the one under which the database knows the
    // object.
    ENG_BaseObject& object = Real(table);
    object.SetName(table.name = NewName());
  }

  void AddTable(ModelTable* parent) {
    mTables.push_back({NewName(), parent, {}, {}});
    mDb.AddTable(mTables.back().name, {}, parent ? &Real(*parent) : nullptr);
  }

  void Drop(ModelTable& table) {
    if (HasChildren(table)) return;
    Real(table).Drop();
    mTables.remove_if([&](const ModelTable& other) { return &other == &table; });
  }

  void AddField(ModelTable& table) {
    const Column column{NewName(), Pick(kTypes),
                        Roll(2) ? KRN_FieldFlags::Indexed : KRN_FieldFlags::None};
    AddColumn(Real(table), column);
    table.fields[column.name] = column.type;
    // An empty text would not convert as a zero does, so the new column is filled.
    for (auto& [record, row] : table.rows) {
      ASSERT_TRUE(Real(table).GoToRecord(record));
      SetCell(FieldOf(Real(table), column.name),
              row.cells[column.name] = std::to_string(Roll(200)));
      Real(table).UpdateRecord();
    }
  }

  void ChangeField(ModelTable& table) {
    if (table.fields.empty()) return;
    // A copy, because the key itself is erased at the end.
    const std::string name = Pick(table.fields).first;
    KRN_BaseField& field = FieldOf(Real(table), name);
    const uint32_t change = Roll(4);
    if (change == 0) return field.SetFlags(KRN_FieldFlags::Nullable, /*store=*/true);
    if (change == 1) {
      // Only the type changes in the model. The cells must read the same under the new one.
      Real(table).ChangeFieldType(field, table.fields[name] = Pick(kTypes));
      return;
    }
    // A rename copies the type and the cells to the new name, then shares with deletion the
    // erasing of the old one below.
    if (change == 2) {
      const std::string newName = NewName();
      field.SetName(newName, /*store=*/true);
      table.fields[newName] = table.fields[name];
      for (auto& [record, row] : table.rows) row.cells[newName] = row.cells[name];
    } else {
      Real(table).DeleteField(field);
    }
    table.fields.erase(name);
    for (auto& [record, row] : table.rows) row.cells.erase(name);
  }

  // Sets the fields of `object`, and returns the record that the table's new row is to take.
  RecID PrepareRow(ENG_BaseObject& object, ModelTable& table) {
    // The parent's row is made first, up to the root, so one new record adds a row to each table
    // of the chain.
    ModelRow row{{}, table.parent ? PrepareRow(object, *table.parent) : kNoRecord};
    for (const auto& [name, type] : table.fields) {
      KRN_BaseField& field = FieldOf(object, name);
      const bool null = field.IsNullable() && Roll(3) == 0;
      SetCell(field, row.cells[name] = null ? kNull : std::to_string(Roll(200)));
    }
    // Finds the lowest free number: with rows 1 and 3 the next one is 2.
    RecID record = 1;
    while (table.rows.contains(record)) ++record;
    table.rows[record] = row;
    return record;
  }

  void AddRecord(ModelTable& table) {
    // This fills the fields as well as the model, so it has to run before AddRecord.
    const RecID record = PrepareRow(Real(table), table);
    ASSERT_EQ(Real(table).AddRecord(), record);
  }

  void DeleteRecord(ModelTable& table) {
    // Rows of a table with children stay, as a child's parentRow may name them. Deleting from a
    // child leaves the parent's rows in the model.
    if (table.rows.empty() || HasChildren(table)) return;
    const RecID record = Pick(table.rows).first;
    ASSERT_TRUE(Real(table).GoToRecord(record) && Real(table).DeleteRecord());
    table.rows.erase(record);
  }

  static Cells CellsOf(const ModelTable& table, RecID record) {
    const ModelRow& row = table.rows.at(record);
    Cells cells = row.cells;
    if (table.parent) cells.merge(CellsOf(*table.parent, row.parentRow));
    return cells;
  }

  void CheckTable(const ModelTable& table) {
    ENG_BaseObject& object = Real(table);
    std::map<std::string, KRN_FieldType> expectedTypes;
    std::map<std::string, KRN_FieldType> types;
    for (const ModelTable* level = &table; level; level = level->parent) {
      expectedTypes.insert(level->fields.begin(), level->fields.end());
    }
    for (const KRN_BaseField* field : object.GetFieldList())
      types[field->GetName()] = field->GetType();
    ASSERT_EQ(types, expectedTypes);

    ASSERT_EQ(object.GetRecordCount(), table.rows.size());
    for (const auto& [record, row] : table.rows) {
      ASSERT_TRUE(object.GoToRecord(record));
      Cells cells;
      for (KRN_BaseField* field : object.GetFieldList()) {
        cells[field->GetName()] = GetCell(*field);
        if (!field->IsIndexed() || field->IsNull()) continue;
        // The field's own current record is asked for, since an inherited field lies in a table
        // that numbers its records differently.
        EXPECT_TRUE(field->FindValue()->Contains(field->GetCurrentRecord()));
      }
      ASSERT_EQ(cells, CellsOf(table, record));
    }
  }

  TestEngine mDb;
  std::mt19937& mRandom;
  std::list<ModelTable> mTables;
  uint32_t mNames = 0;
};

class SchemaModel : public testing::TestWithParam<uint32_t> {};

TEST_P(SchemaModel, RandomChangesAgreeWithAModel) {
  std::mt19937 random(GetParam());
  Model native(KRN_ByteOrder::Native, random);
  Model foreign(KRN_ByteOrder::Foreign, random);
  for (int step = 1; step <= 200; ++step) {
    SCOPED_TRACE(step);
    for (Model* model : {&native, &foreign}) {
      // An ASSERT inside a helper only leaves that helper. The macro ends the test here, before a
      // model out of step goes on.
      ASSERT_NO_FATAL_FAILURE(model->Step());
      if (step % 20 == 0) {
        ASSERT_NO_FATAL_FAILURE(model->Check());
      }
    }
  }
  foreign.CheckDroppingAll();
  native.CheckDroppingAll();
}

INSTANTIATE_TEST_SUITE_P(Seeds, SchemaModel, testing::Values(1, 2, 3));

}  // namespace
}  // namespace korrindel
