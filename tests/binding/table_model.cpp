/*
 * Makes random changes to one table of a real database and repeats each of them in a model in
 * memory, so that the two can be compared. Step picks a change, from a single record to the schema
 * or a reopening, and carries it out on both sides. The model, mRows, maps a serial to its cells,
 * and the cells are found by column id, not by name or position. Check reads the database back
 * through the table and through a cursor, expects exactly the model, and then runs the diagnosis.
 */
#include "tests/binding/table_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>

#include "tests/platform/temp_folder.h"

namespace korrindel::test {
namespace {

using host::Object;
using host::Value;

// Pointers are picked from 1 to this number, and the constructor adds as many records to Targets.
constexpr int32_t kTargetCount = 5;
// Kept small, so that Step often meets a serial that already exists and updates or deletes it.
constexpr int32_t kSerialCount = 60;

// The folder of the description file, where DIAGNOSE leaves its report.
std::string ReportPathBeside(const std::string& location) {
  // "dir/shop.kor" gives "dir/Diagnose report.txt". Without a slash, npos + 1 is 0 and the path is
  // just the file name.
  return location.substr(0, location.rfind('/') + 1) + "Diagnose report.txt";
}

}  // namespace

// Each entry has the class, its type code for CreateField and ChangeType, the form, and two
// bounds. For numbers the bounds limit the value; for texts and bytes they limit the length, and
// the upper one is also the declared length. KULong, KLLong and KULLong stay within 32 signed bits
// because Pick works with int32_t.
const TableModel::Kind TableModel::kKinds[] = {
    {"KBoolean", 2, Form::Boolean, 0, 1},
    {"KByte", 3, Form::Integer, 0, 255},
    {"KShort", 4, Form::Integer, INT16_MIN, INT16_MAX},
    {"KUShort", 5, Form::Integer, 0, UINT16_MAX},
    {"KMedium", 22, Form::Integer, -(1 << 23), (1 << 23) - 1},
    {"KUMedium", 23, Form::Integer, 0, (1 << 24) - 1},
    {"KLong", 6, Form::Integer, INT32_MIN, INT32_MAX},
    {"KULong", 7, Form::Integer, 0, INT32_MAX},
    {"KLLong", 27, Form::Integer, INT32_MIN, INT32_MAX},
    {"KULLong", 28, Form::Integer, 0, INT32_MAX},
    {"KFloat", 8, Form::Real, -9999, 9999},
    {"KDouble", 9, Form::Real, -9999, 9999},
    {"KString", 10, Form::Text, 0, 30},
    {"KVarChar", 26, Form::Text, 0, 600},
    {"KFixedBinary", 24, Form::Bytes, 1, 16},
    {"KVarBinary", 25, Form::Bytes, 1, 300},
    {"KDate", 12, Form::Date},
    {"KTime", 13, Form::Time},
    {"KDateTime", 14, Form::DateTime},
    {"KBLOB", 21, Form::Blob, 1, 3000},
    {"KText", 17, Form::Text, 1, 3000},
    {"KPicture", 19, Form::Blob, 1, 500},
    {"KObjectPtr", 15, Form::Pointer},
};

// ---- Values

std::string TableModel::PickText(const Kind& kind, int32_t lowestByte) {
  std::string text(Pick(kind.low, kind.high), ' ');
  for (char& c : text) c = static_cast<char>(Pick(lowestByte, 255));
  return text;
}

// Gives a value in two shapes: parts, as the properties of a field take and return them, and text,
// as a statement binds it. The result is never null; callers decide on null beforehand.
TableModel::Cell TableModel::PickCell(const Kind& kind) {
  const int32_t number = Pick(kind.low, kind.high);
  Cell cell;
  const auto addParts = [&](std::initializer_list<int32_t> parts) {
    for (const int32_t part : parts) {
      // The parts 1999, 3 and 7 become the text "1999 3 7".
      cell.text += (cell.text.empty() ? "" : " ") + std::to_string(part);
      cell.parts.emplace_back(part);
    }
  };
  switch (kind.form) {
    case Form::Boolean:
      return {{number != 0}, std::to_string(number)};
    case Form::Integer:
      return {{number}, std::to_string(number)};
    case Form::Real:
      // Quarters such as 2499.75 are exact in a float as well as in a double, so they can be
      // compared for equality after being stored.
      return {{number / 4.0}, std::to_string(number / 4.0)};
    case Form::Text:
    case Form::Bytes:
    case Form::Blob:
      // Text gets no zero bytes, while Bytes and Blob may contain them.
      cell.text = PickText(kind, kind.form == Form::Text ? 1 : 0);
      return {{cell.text}, cell.text};
    case Form::Pointer:
      addParts({Pick(1, kTargetCount)});
      return cell;
    default:
      // A DateTime passes both conditions and gets six parts. Days stop at 28, so that each one
      // exists in every month.
      if (kind.form != Form::Time) addParts({Pick(1000, 3000), Pick(1, 12), Pick(1, 28)});
      if (kind.form != Form::Date) addParts({Pick(0, 23), Pick(0, 59), Pick(0, 59)});
      return cell;
  }
}

// The order must match the parts that PickCell makes, because Write pairs the two by index and
// ExpectModel compares them as lists.
std::vector<const char*> TableModel::PartsOf(Form form) {
  if (form == Form::Date) return {"Year", "Month", "Day"};
  if (form == Form::Time) return {"Hour", "Minute", "Second"};
  if (form == Form::DateTime) return {"Year", "Month", "Day", "Hour", "Minute", "Second"};
  return {"Value"};
}

const TableModel::Kind& TableModel::KindOf(std::string_view className) {
  // The result is dereferenced without a test for the end, so the name must be one of kKinds.
  return *std::find_if(std::begin(kKinds), std::end(kKinds),
                       [&](const Kind& kind) { return kind.className == className; });
}

Object TableModel::FieldOf(const Object& holder, const Column& column) const {
  Object field = holder.Call("Field", column.name);
  EXPECT_TRUE(field) << column.name;
  return field;
}

// The cell must not be null: a null cell has no parts to write. Edit calls SetBlank instead.
void TableModel::Write(const Object& field, const Kind& kind, const Cell& cell) {
  if (kind.form == Form::Blob) {
    field.Call("WriteRawData", cell.text);
    return;
  }
  const std::vector<const char*> parts = PartsOf(kind.form);
  for (size_t i = 0; i < parts.size(); ++i) field.Set(parts[i], cell.parts[i]);
}

std::vector<Value> TableModel::Read(const Object& field, const Kind& kind) {
  if (kind.form == Form::Blob) return {field.Call("ReadRawData").AsText()};
  std::vector<Value> values;
  for (const char* part : PartsOf(kind.form)) values.push_back(field.Get(part));
  return values;
}

// Returns the result of the statement, which callers compare with the number of rows they expect
// to be touched.
int32_t TableModel::Execute(const std::string& statement, const host::StringArray& binds) {
  const int32_t count = mDb.Call("SqlExecute", statement, binds).AsInteger();
  EXPECT_EQ(LastError(), 0) << mDb.Get("ErrString") << ' ' << statement;
  return count;
}

int32_t TableModel::LastError() const { return mDb.Get("ErrNumber").AsInteger(); }

// ---- Life

TableModel::TableModel(const host::Host& host, std::string location, const ModelOptions& options)
    : mHost(host), mLocation(std::move(location)), mOptions(options), mRandom(options.seed) {
  for (const Kind& kind : kKinds) {
    // An id is not used again, so cells stay attached to their column when it is renamed or others
    // are dropped.
    mColumns.push_back({&kind, std::string("a") + kind.className, mNextId++});
  }
  Declare(mColumns, /*otherLengths=*/false);
  mDb.Set("DateFormat", 2);
  GiveKeys();
  EXPECT_TRUE(mDb.Call("Create", host::FolderItem(mLocation), options.mode, options.segmentSize))
      << mDb.Get("ErrString");
  for (int32_t i = 0; i < kTargetCount; ++i) mTargets.Call("AddRecord");
}

// Relies on the order of creation: a table joins the current database and a field the current
// table. Targets has to exist before a pointer column can refer to it.
void TableModel::Declare(const std::vector<Column>& columns, bool otherLengths) {
  mDb = mHost.New("KDataBase");
  mTargets = mHost.New("KBaseObject", "Targets");
  mHost.New("KLong", "n");
  mTable = mHost.New("KBaseObject", "Everything");
  mHost.New("KLong", "serial");
  for (const Column& column : columns) {
    const Kind& kind = *column.kind;
    if (kind.form == Form::Pointer) {
      mHost.New(kind.className, column.name, mTargets, 0);
    } else if (kind.form == Form::Text || kind.form == Form::Bytes || kind.form == Form::Blob) {
      // The other length is deliberately shorter: 30 becomes 11 and 600 becomes 201. The model
      // keeps its long values, so a reopened database must still return them in full.
      mHost.New(kind.className, column.name, otherLengths ? kind.high / 3 + 1 : kind.high);
    } else {
      mHost.New(kind.className, column.name);
    }
  }
}

TableModel::~TableModel() { mDb.Call("Close"); }

void TableModel::Flush() {
  mDb.Call("Flush");
  EXPECT_EQ(LastError(), 0) << mDb.Get("ErrString");
}

void TableModel::Reopen(const std::string& location, bool declared) {
  mDb.Call("Close");
  EXPECT_EQ(LastError(), 0) << mDb.Get("ErrString");
  // Lets go of the tables of the closed database before new ones are declared or fetched.
  mTable = mTargets = nullptr;
  if (declared) {
    // Shuffles a copy, so mColumns keeps its order. Fields are looked up by name, which makes the
    // order of declaration irrelevant to the checks.
    std::vector<Column> order = mColumns;
    std::shuffle(order.begin(), order.end(), mRandom);
    Declare(order, /*otherLengths=*/true);
  } else {
    mDb = mHost.New("KDataBase");
  }
  GiveKeys();
  ASSERT_TRUE(mDb.Call("Open", host::FolderItem(location))) << mDb.Get("ErrString");
  mLocation = location;
  // Without a declaration the structure comes from the file, so the tables can be fetched only
  // after Open.
  if (!declared) {
    mTable = mDb.Call("BaseObject", "Everything");
    mTargets = mDb.Call("BaseObject", "Targets");
  }
  ASSERT_TRUE(mTable && mTargets);
}

// Needs a new mDb and must come before Create or Open, as in both callers.
void TableModel::GiveKeys() {
  if (!mOptions.dataKey.empty()) mDb.Call("SetEncryption", mOptions.dataKey);
  if (!mOptions.structureKey.empty()) mDb.Call("SetStructureEncryption", mOptions.structureKey);
}

void TableModel::Step() {
  // Of 100 steps about 2 reopen, 1 compacts, 9 change the schema, 5 change many records and 83
  // touch a single one.
  const int32_t action = Pick(0, 99);
  if (action < 2) return Reopen(mLocation, /*declared=*/Pick(0, 1) == 0);
  if (action < 3) return static_cast<void>(Execute("COMPACT"));
  if (action < 12) return ChangeSchema();
  if (action < 17) return ChangeMany();
  const int32_t serial = Pick(1, kSerialCount);
  const int road = Pick(0, 2);
  // An existing row is deleted one time in three and updated otherwise; a missing one is inserted.
  // Road 0 goes through the table, 1 through a cursor and 2 through a statement.
  mRows.contains(serial) && Pick(0, 2) == 0 ? Delete(serial, road) : Store(serial, road);
}

// ---- Records

// Gives new values to all columns of a new row, or to some of an old one.
void TableModel::Edit(const Object& holder, int32_t serial) {
  // Must be asked before the next line, which creates the row.
  const bool isNew = !mRows.contains(serial);
  Row& row = mRows[serial];
  holder.Call("Field", "serial")->Set("Value", serial);
  for (const Column& column : mColumns) {
    // An old row keeps about two thirds of its columns, which shows that an update leaves the
    // others alone.
    if (!isNew && Pick(0, 2) != 0) continue;
    if (PicksNull(column)) {
      row[column.id] = {{}, "NULL", true};
      FieldOf(holder, column).Call("SetBlank");
      continue;
    }
    row[column.id] = PickCell(*column.kind);
    Write(FieldOf(holder, column), *column.kind, row[column.id]);
  }
}

void TableModel::EditByStatement(int32_t serial) {
  const bool isNew = !mRows.contains(serial);
  Row& row = mRows[serial];
  // The serial is bound first as :1, so the first column picked becomes :2. An insert with one
  // column reads "INSERT INTO Everything (serial, aKByte) VALUES (:1, :2)".
  host::StringArray binds{{std::to_string(serial)}};
  std::string names = "serial";
  std::string values = ":1";
  std::string assignments = "serial = :1";
  for (const Column& column : mColumns) {
    // A column that cannot be bound is missing from the statement. In a new row the model expects
    // the value of an unwritten field; in an old row the cell stays as it was.
    if (isNew && !IsBindable(*column.kind)) row[column.id] = Unwritten();
    if (!IsBindable(*column.kind) || (!isNew && Pick(0, 2) != 0)) continue;
    row[column.id] = PicksNull(column) ? Cell{{}, "NULL", true} : PickCell(*column.kind);
    binds.elements.emplace_back(row[column.id].text);
    // Taken after the value was added, because marks count from 1.
    const std::string mark = ':' + std::to_string(binds.elements.size());
    names += ", " + column.name;
    values += ", " + mark;
    assignments += ", " + column.name + " = " + mark;
  }
  const std::string statement =
      isNew ? "INSERT INTO Everything (" + names + ") VALUES (" + values + ")"
            : "UPDATE Everything SET " + assignments + Where(serial);
  EXPECT_EQ(Execute(statement, binds), 1);
}

// For a serial that does not exist this is a cursor without rows, which Store uses to add one.
Object TableModel::Select(int32_t serial) const {
  return mDb.Call("SqlSelect", "SELECT * FROM Everything" + Where(serial));
}

// The table moves by RecID, not by serial, so the record must exist and its RecID is looked up
// first.
void TableModel::GoTo(int32_t serial) {
  const Object cursor = mDb.Call("SqlSelect", "SELECT RecID FROM Everything" + Where(serial));
  ASSERT_TRUE(mTable.Call("GoToRecID", cursor.Call("Field", 1)->Get("Value"))) << serial;
}

void TableModel::Store(int32_t serial, int road) {
  // Has to be settled here, since Edit enters the serial into the model and the choice of call
  // after it still depends on this.
  const bool isNew = !mRows.contains(serial);
  if (road == 0) {
    // An old record is loaded first, so that the columns Edit skips are written back unchanged.
    isNew ? static_cast<void>(mTable.Call("SetBlank")) : GoTo(serial);
    Edit(mTable, serial);
    mTable.Call(isNew ? "AddRecord" : "UpdateRecord");
    EXPECT_EQ(LastError(), 0) << mDb.Get("ErrString");
  } else if (road == 1) {
    const Object cursor = Select(serial);
    Edit(cursor, serial);
    EXPECT_TRUE(cursor.Call(isNew ? "Add" : "Update")) << mDb.Get("ErrString");
  } else {
    EditByStatement(serial);
  }
}

void TableModel::Delete(int32_t serial, int road) {
  if (road == 0) {
    GoTo(serial);
    EXPECT_TRUE(mTable.Call("DeleteRecord"));
  } else if (road == 1) {
    EXPECT_TRUE(Select(serial).Call("Delete"));
  } else {
    EXPECT_EQ(Execute("DELETE FROM Everything" + Where(serial)), 1);
  }
  // Comes last, after the database has deleted its record by the same serial.
  mRows.erase(serial);
}

// The records whose value of an integer column is below a bound are read, updated by a statement
// or a cursor, or deleted by either.
void TableModel::ChangeMany() {
  std::vector<const Column*> numbers;
  for (const Column& column : mColumns) {
    // Nullable columns are left out because a null cell has no first part to compare with the
    // bound.
    if (column.kind->form == Form::Integer && !column.nullable) numbers.push_back(&column);
  }
  if (numbers.empty()) return;
  const Column& key = *numbers[Pick(0, static_cast<int32_t>(numbers.size()) - 1)];
  // The lowest possible bound matches no record, so the ways below must also cope with a count of
  // 0.
  const int32_t bound = Pick(key.kind->low, key.kind->high);
  const std::string where = " WHERE " + key.name + " < " + std::to_string(bound);
  std::vector<int32_t> chosen;
  for (const auto& [serial, row] : mRows) {
    if (row.at(key.id).parts[0].AsInteger() < bound) chosen.push_back(serial);
  }
  const auto count = static_cast<int32_t>(chosen.size());
  const Column& target = mColumns[Pick(0, static_cast<int32_t>(mColumns.size()) - 1)];
  const Cell cell = PickCell(*target.kind);
  // 0 reads, 1 updates by statement, 2 updates by cursor, 3 deletes by statement and 4 deletes by
  // cursor. Way 1 falls to the cursor when the target cannot be bound.
  const int32_t way = Pick(0, 4);
  if (way == 0) {
    const Object cursor = mDb.Call("SqlSelect", "SELECT serial FROM Everything" + where);
    std::vector<int32_t> found;
    for (bool more = cursor.Call("FirstRecord").AsBoolean(); more;
         more = cursor.Call("NextRecord").AsBoolean()) {
      found.push_back(cursor.Call("Field", 1)->Get("Value").AsInteger());
    }
    // The cursor promises no order, while the chosen serials follow the order of the model.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, chosen) << where;
    return;
  }
  if (way == 1 && IsBindable(*target.kind)) {
    EXPECT_EQ(Execute("UPDATE Everything SET " + target.name + " = :1" + where, {{cell.text}}),
              count);
  } else if (way <= 2) {
    const Object cursor = mDb.Call("SqlSelect", "SELECT * FROM Everything" + where);
    // One value written to the cursor's field is given to all its records by UpdateAll.
    Write(FieldOf(cursor, target), *target.kind, cell);
    if (count != 0) {
      EXPECT_TRUE(cursor.Call("UpdateAll")) << mDb.Get("ErrString") << where;
    }
  } else {
    if (way == 3) {
      EXPECT_EQ(Execute("DELETE FROM Everything" + where), count);
    } else if (count != 0) {
      const Object cursor = mDb.Call("SqlSelect", "SELECT * FROM Everything" + where);
      EXPECT_TRUE(cursor.Call("DeleteAll")) << mDb.Get("ErrString") << where;
    }
    for (const int32_t serial : chosen) mRows.erase(serial);
    return;
  }
  // The serials were chosen before the update, so this holds even when the target is the key
  // column and the new value no longer meets the condition.
  for (const int32_t serial : chosen) mRows[serial][target.id] = cell;
}

// ---- Schema

void TableModel::ChangeSchema() {
  const int32_t change = Pick(0, 6);
  // With fewer than four columns one is always added, so dropping cannot empty the table.
  if (change == 0 || mColumns.size() < 4) return AddColumn();
  const size_t position = Pick(0, static_cast<int32_t>(mColumns.size()) - 1);
  Column& column = mColumns[position];
  if (change == 1) return DropColumn(position);
  if (change == 2) return RenameColumn(column);
  if (change == 3) return WidenColumn(column);
  if (change == 4 && column.kind->form != Form::Blob) return Index(FieldOf(mTable, column));
  if (change == 5) return MakeNullable(column);
  // Reached by change 6, and by change 4 when the column is a Blob, which gets no index here.
  // KText has the form Text and may get one.
  Index(mTable.Call("Field", "serial"));
}

// By the table or by ALTER TABLE; then a statement gives all records one value, where it can.
void TableModel::AddColumn() {
  const Kind& kind = kKinds[Pick(0, std::size(kKinds) - 1)];
  // The reference stays valid because nothing else is appended to mColumns in this method.
  const Column& column =
      mColumns.emplace_back(Column{&kind, "c" + std::to_string(mNextId), mNextId});
  ++mNextId;
  const bool sized = kind.form == Form::Text || kind.form == Form::Bytes || kind.form == Form::Blob;
  if (Pick(0, 1) == 0) {
    // A pointer needs its target table, a sized type its length, and the others neither.
    const Value field = kind.form == Form::Pointer
                            ? mTable.Call("CreateField", column.name, kind.typeCode, mTargets, 0)
                        : sized ? mTable.Call("CreateField", column.name, kind.typeCode, kind.high)
                                : mTable.Call("CreateField", column.name, kind.typeCode);
    ASSERT_TRUE(field) << mDb.Get("ErrString") << ' ' << kind.className;
  } else {
    // Skips the leading K of the class name: KVarChar becomes "VarChar(600)", and KObjectPtr
    // becomes "ObjectPtr REFERENCES Targets".
    std::string type = kind.className + 1;
    if (sized) type += '(' + std::to_string(kind.high) + ')';
    if (kind.form == Form::Pointer) type += " REFERENCES Targets";
    Execute("ALTER TABLE Everything ADD " + column.name + ' ' + type);
  }
  // If the kind cannot be bound, the records keep what a field added later holds, and the model
  // expects just that.
  Cell cell = Unwritten();
  if (IsBindable(kind)) {
    cell = PickCell(kind);
    EXPECT_EQ(Execute("UPDATE Everything SET " + column.name + " = :1", {{cell.text}}),
              static_cast<int32_t>(mRows.size()));
  }
  for (auto& [serial, row] : mRows) row[column.id] = cell;
}

void TableModel::DropColumn(size_t position) {
  // A copy, because the id is still needed after the element has been erased.
  const Column column = mColumns[position];
  if (Pick(0, 1) == 0) {
    mTable.Call("DeleteField", FieldOf(mTable, column));
    EXPECT_EQ(LastError(), 0) << mDb.Get("ErrString");
  } else {
    Execute("ALTER TABLE Everything DROP " + column.name);
  }
  mColumns.erase(mColumns.begin() + static_cast<ptrdiff_t>(position));
  for (auto& [serial, row] : mRows) row.erase(column.id);
}

void TableModel::RenameColumn(Column& column) {
  const std::string name = "r" + std::to_string(mNextId++);
  FieldOf(mTable, column).Set("Name", name);
  EXPECT_EQ(LastError(), 0) << mDb.Get("ErrString");
  // Changed only after the field was found by its old name. The id stays, so the rows need no
  // change.
  column.name = name;
}

// To a type that holds every value of the old one as it is.
void TableModel::WidenColumn(Column& column) {
  static constexpr std::pair<std::string_view, std::string_view> kWider[] = {
      {"KByte", "KUShort"},  {"KShort", "KMedium"},          {"KUShort", "KUMedium"},
      {"KMedium", "KLong"},  {"KUMedium", "KULong"},         {"KLong", "KLLong"},
      {"KULong", "KULLong"}, {"KFloat", "KDouble"},          {"KString", "KVarChar"},
      {"KVarChar", "KText"}, {"KFixedBinary", "KVarBinary"},
  };
  const auto* wider = std::find_if(std::begin(kWider), std::end(kWider), [&](const auto& pair) {
    return pair.first == column.kind->className;
  });
  if (wider == std::end(kWider)) return;
  const Kind& kind = KindOf(wider->second);
  // The BLOB family cannot be Nullable, so a Nullable KVarChar is not turned into a KText.
  if (column.nullable && IsBlobFamily(kind)) return;
  // The length grows with the type: from KString to KVarChar it goes from 30 to 600.
  const Value field = mTable.Call("ChangeType", FieldOf(mTable, column), kind.typeCode, kind.high);
  ASSERT_TRUE(field) << mDb.Get("ErrString") << ' ' << column.name << " to " << kind.className;
  // From now on new values are picked from the range of the wider kind, while the cells already in
  // the model stay valid.
  column.kind = &kind;
  // A Text reads as nil when it is empty, which a shorter text could be.
  if (std::string_view(kind.className) != "KText") return;
  for (auto& [serial, row] : mRows) {
    if (row.at(column.id).text.empty() && !row[column.id].null) row[column.id].parts = {Value()};
  }
}

void TableModel::Index(const Object& field) {
  // Toggles, so repeated picks both build and drop an index over existing records.
  field.Set("Indexed", !field.Get("Indexed").AsBoolean());
  EXPECT_EQ(LastError(), 0) << mDb.Get("ErrString");
}

// Booleans, pointers and the BLOB family are never Nullable.
void TableModel::MakeNullable(Column& column) {
  const Kind& kind = *column.kind;
  if (kind.form == Form::Boolean || kind.form == Form::Pointer || IsBlobFamily(kind)) return;
  const Object field = FieldOf(mTable, column);
  // Nullable is only ever switched on. Existing cells keep their values, and nulls come with later
  // edits.
  field.Set("Nullable", true);
  EXPECT_TRUE(field.Get("Nullable")) << mDb.Get("ErrString");
  column.nullable = true;
}

// ---- Checks

void TableModel::ExpectModel(const Object& holder) {
  ASSERT_EQ(holder.Get("RecordCount"), static_cast<int32_t>(mRows.size()));
  // Runs parallel to mColumns, so the same index finds a field and its column below.
  std::vector<Object> fields;
  for (const Column& column : mColumns) {
    const Object& field = fields.emplace_back(FieldOf(holder, column));
    ASSERT_EQ(field.GetClass().name, column.kind->className) << column.name;
  }
  // Both are looked up once here and then used for each record.
  const auto serial = holder.Call("Field", "serial")->BindProperty<int32_t>("Value");
  const auto next = holder.BindMethod<bool()>("NextRecord");
  // Each serial of the model is read exactly once.
  std::set<int32_t> seen;
  for (bool more = holder.Call("FirstRecord").AsBoolean(); more; more = next()) {
    const auto row = mRows.find(serial.Get());
    ASSERT_NE(row, mRows.end()) << serial.Get();
    ASSERT_TRUE(seen.insert(row->first).second) << row->first << " is read twice";
    for (size_t i = 0; i < mColumns.size(); ++i) {
      const Column& column = mColumns[i];
      const Cell& cell = row->second.at(column.id);
      ASSERT_EQ(fields[i].Get("IsNull"), cell.null) << column.name << " of " << row->first;
      // A null cell has no parts, so there is no value to compare.
      if (cell.null) continue;
      ASSERT_EQ(Read(fields[i], *column.kind), cell.parts)
          << column.name << ' ' << column.kind->className << " of " << row->first;
    }
  }
  // Every serial read was in the model and none came twice, so equal sizes mean that no row was
  // missed.
  ASSERT_EQ(seen.size(), mRows.size());
}

std::string TableModel::Diagnose() {
  Execute("DIAGNOSE DATABASE");
  const std::string report = ReadFileText(ReportPathBeside(mLocation));
  return report.substr(0, report.find('\n'));
}

void TableModel::Check() {
  EXPECT_EQ(mDb.Get("Encrypted"), !mOptions.dataKey.empty());
  // An ASSERT inside ExpectModel only leaves that method; the wrapper makes Check stop as well.
  ASSERT_NO_FATAL_FAILURE(ExpectModel(mTable));
  ASSERT_NO_FATAL_FAILURE(ExpectModel(mDb.Call("SqlSelect", "SELECT * FROM Everything")));
  EXPECT_EQ(Diagnose(), "All right!");
}

// An unset or empty variable gives the fallback. Otherwise the leading decimal digits count: "12x"
// gives 12, and a text without digits gives 0.
uint32_t NumberFromEnvironment(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

}  // namespace korrindel::test
