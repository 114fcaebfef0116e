// Random edits of a table with all 23 types, by every road that a host has, against a model.

#include <map>
#include <random>

#include "tests/binding/plugin_fixture.h"

namespace korrindel::test {
namespace {

enum class Form { Boolean, Integer, Real, Text, Bytes, Date, Time, DateTime, Blob, Pointer };

struct Column {
  const char* className;
  Form form;
  int32_t low = 0;  // the range of a number, or of the length
  int32_t high = 0;

  std::string GetName() const { return std::string("a") + className; }
};

constexpr Column kColumns[] = {
    {"KBoolean", Form::Boolean, 0, 1},
    {"KByte", Form::Integer, 0, 255},
    {"KShort", Form::Integer, INT16_MIN, INT16_MAX},
    {"KUShort", Form::Integer, 0, UINT16_MAX},
    {"KMedium", Form::Integer, -(1 << 23), (1 << 23) - 1},
    {"KUMedium", Form::Integer, 0, (1 << 24) - 1},
    {"KLong", Form::Integer, INT32_MIN, INT32_MAX},
    {"KULong", Form::Integer, 0, INT32_MAX},
    {"KLLong", Form::Integer, INT32_MIN, INT32_MAX},
    {"KULLong", Form::Integer, 0, INT32_MAX},
    {"KFloat", Form::Real, -9999, 9999},
    {"KDouble", Form::Real, -9999, 9999},
    {"KString", Form::Text, 0, 30},
    {"KVarChar", Form::Text, 0, 600},
    {"KFixedBinary", Form::Bytes, 1, 16},
    {"KVarBinary", Form::Bytes, 1, 300},
    {"KDate", Form::Date},
    {"KTime", Form::Time},
    {"KDateTime", Form::DateTime},
    {"KBLOB", Form::Blob, 1, 3000},
    {"KText", Form::Text, 1, 3000},
    {"KPicture", Form::Blob, 1, 500},
    {"KObjectPtr", Form::Pointer},
};

// A value as its host parts, and as a statement binds it.
struct Cell {
  std::vector<Value> parts;
  std::string text;
};
using Row = std::vector<Cell>;

std::vector<const char*> PartsOf(Form form) {
  if (form == Form::Date) return {"Year", "Month", "Day"};
  if (form == Form::Time) return {"Hour", "Minute", "Second"};
  if (form == Form::DateTime) return {"Year", "Month", "Day", "Hour", "Minute", "Second"};
  return {"Value"};
}

// Statements cannot give a value to a BLOB or a Picture.
bool IsBindable(const Column& column) { return column.form != Form::Blob; }

class Model : public PluginTest {
 protected:
  static constexpr int32_t kTargetCount = 5;

  void SetUp() override {
    mDb = mHost.New("KDataBase");
    const Object targets = mHost.New("KBaseObject", "Targets");
    mHost.New("KLong", "n");
    mTable = mHost.New("KBaseObject", "Everything");
    mHost.New("KLong", "serial");
    for (const Column& column : kColumns) {
      if (column.form == Form::Pointer) {
        mHost.New(column.className, column.GetName(), targets, 0);
      } else if (column.form == Form::Text || column.form == Form::Bytes ||
                 column.form == Form::Blob) {
        mHost.New(column.className, column.GetName(), column.high);
      } else {
        mHost.New(column.className, column.GetName());
      }
    }
    mDb.Set("DateFormat", 2);
    ASSERT_TRUE(Create(mDb)) << mDb.Get("ErrString");
    for (int32_t i = 0; i < kTargetCount; ++i) targets.Call("AddRecord");
  }

  int32_t Pick(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(mRandom);
  }

  std::string PickText(const Column& column, int32_t lowestByte) {
    std::string text(Pick(column.low, column.high), ' ');
    for (char& c : text) c = static_cast<char>(Pick(lowestByte, 255));
    return text;
  }

  void AddParts(Cell& cell, std::initializer_list<int32_t> parts) {
    for (const int32_t part : parts) {
      cell.text += (cell.text.empty() ? "" : " ") + std::to_string(part);
      cell.parts.emplace_back(part);
    }
  }

  Cell PickCell(const Column& column) {
    const int32_t number = Pick(column.low, column.high);
    Cell cell;
    switch (column.form) {
      case Form::Boolean:
        return {{number != 0}, std::to_string(number)};
      case Form::Integer:
        return {{number}, std::to_string(number)};
      case Form::Real:
        return {{number / 4.0}, std::to_string(number / 4.0)};
      case Form::Text:
      case Form::Bytes:
      case Form::Blob:
        cell.text = PickText(column, column.form == Form::Text ? 1 : 0);
        return {{cell.text}, cell.text};
      case Form::Pointer:
        AddParts(cell, {Pick(1, kTargetCount)});
        return cell;
      default:
        if (column.form != Form::Time) AddParts(cell, {Pick(1000, 3000), Pick(1, 12), Pick(1, 28)});
        if (column.form != Form::Date) AddParts(cell, {Pick(0, 23), Pick(0, 59), Pick(0, 59)});
        return cell;
    }
  }

  static void Write(const Object& field, const Column& column, const Cell& cell) {
    if (column.form == Form::Blob) {
      field.Call("WriteRawData", cell.text);
      return;
    }
    const std::vector<const char*> parts = PartsOf(column.form);
    for (size_t i = 0; i < parts.size(); ++i) field.Set(parts[i], cell.parts[i]);
  }

  static std::vector<Value> Read(const Object& field, const Column& column) {
    if (column.form == Form::Blob) return {field.Call("ReadRawData").AsText()};
    std::vector<Value> values;
    for (const char* part : PartsOf(column.form)) values.push_back(field.Get(part));
    return values;
  }

  // Gives new values to all columns of a new row, or to some of an old one, through a table or a
  // cursor.
  void Edit(const Object& holder, int32_t serial) {
    const bool isNew = !mRows.contains(serial);
    Row& row = mRows[serial];
    row.resize(std::size(kColumns));
    holder.Call("Field", "serial")->Set("Value", serial);
    for (size_t i = 0; i < row.size(); ++i) {
      if (!isNew && Pick(0, 2) != 0) continue;
      row[i] = PickCell(kColumns[i]);
      Write(holder.Call("Field", kColumns[i].GetName()), kColumns[i], row[i]);
    }
  }

  void EditByStatement(int32_t serial) {
    const bool isNew = !mRows.contains(serial);
    Row& row = mRows[serial];
    row.resize(std::size(kColumns), {{""}, ""});
    host::StringArray binds{{std::to_string(serial)}};
    std::string names = "serial", values = ":1", assignments = "serial = :1";
    for (size_t i = 0; i < row.size(); ++i) {
      if (!IsBindable(kColumns[i]) || (!isNew && Pick(0, 2) != 0)) continue;
      row[i] = PickCell(kColumns[i]);
      binds.elements.emplace_back(row[i].text);
      const std::string mark = ':' + std::to_string(binds.elements.size());
      names += ", " + kColumns[i].GetName();
      values += ", " + mark;
      assignments += ", " + kColumns[i].GetName() + " = " + mark;
    }
    const std::string statement =
        isNew ? "INSERT INTO Everything (" + names + ") VALUES (" + values + ")"
              : "UPDATE Everything SET " + assignments + Where(serial);
    EXPECT_EQ(mDb.Call("SqlExecute", statement, binds), 1) << mDb.Get("ErrString") << statement;
  }

  static std::string Where(int32_t serial) { return " WHERE serial = " + std::to_string(serial); }
  Object Select(int32_t serial) {
    return mDb.Call("SqlSelect", "SELECT * FROM Everything" + Where(serial));
  }

  void GoTo(int32_t serial) {
    const Object cursor = mDb.Call("SqlSelect", "SELECT RecID FROM Everything" + Where(serial));
    ASSERT_TRUE(mTable.Call("GoToRecID", cursor.Call("Field", 1)->Get("Value")));
  }

  void Store(int32_t serial, int road) {
    const bool isNew = !mRows.contains(serial);
    if (road == 0) {
      isNew ? static_cast<void>(mTable.Call("SetBlank")) : GoTo(serial);
      Edit(mTable, serial);
      mTable.Call(isNew ? "AddRecord" : "UpdateRecord");
      EXPECT_EQ(LastError(), 0);
    } else if (road == 1) {
      const Object cursor = Select(serial);
      Edit(cursor, serial);
      EXPECT_TRUE(cursor.Call(isNew ? "Add" : "Update")) << mDb.Get("ErrString");
    } else {
      EditByStatement(serial);
    }
  }

  void Delete(int32_t serial, int road) {
    if (road == 0) {
      GoTo(serial);
      EXPECT_TRUE(mTable.Call("DeleteRecord"));
    } else if (road == 1) {
      EXPECT_TRUE(Select(serial).Call("Delete"));
    } else {
      EXPECT_EQ(mDb.Call("SqlExecute", "DELETE FROM Everything" + Where(serial)), 1);
    }
    mRows.erase(serial);
  }

  void ExpectModel(const Object& holder) {
    EXPECT_EQ(holder.Get("RecordCount"), static_cast<int32_t>(mRows.size()));
    const auto serial = holder.Call("Field", "serial")->BindProperty<int32_t>("Value");
    const auto next = holder.BindMethod<bool()>("NextRecord");
    for (bool more = holder.Call("FirstRecord").AsBoolean(); more; more = next()) {
      const Row& row = mRows.at(serial.Get());
      for (size_t i = 0; i < row.size(); ++i) {
        const Object field = holder.Call("Field", kColumns[i].GetName());
        ASSERT_EQ(field.GetClass().name, kColumns[i].className);
        ASSERT_EQ(Read(field, kColumns[i]), row[i].parts) << kColumns[i].className;
      }
    }
  }

  std::mt19937 mRandom{11};
  Object mDb;
  Object mTable;
  std::map<int32_t, Row> mRows;
};

TEST_F(Model, AllTypesKeepTheirValuesThroughTablesCursorsAndStatements) {
  for (int step = 0; step < 400 && !HasFailure(); ++step) {
    SCOPED_TRACE(step);
    const int32_t serial = Pick(1, 60);
    const int road = Pick(0, 2);
    mRows.contains(serial) && Pick(0, 2) == 0 ? Delete(serial, road) : Store(serial, road);
  }
  ExpectModel(mTable);
  mDb.Call("Close");

  const Object undeclared = mHost.New("KDataBase");
  ASSERT_TRUE(Open(undeclared)) << undeclared.Get("ErrString");
  ExpectModel(undeclared.Call("BaseObject", "everything"));
  ExpectModel(undeclared.Call("SqlSelect", "SELECT * FROM Everything"));
}

}  // namespace
}  // namespace korrindel::test
