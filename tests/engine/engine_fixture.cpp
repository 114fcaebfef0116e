/*
 * Gives engine tests a database in a place of its own, and lets them write tables and rows as
 * plain text. TestEngine owns the database and controls its keys, which are set before each create
 * or open. The free functions turn cells into field values and back, with kNull standing for a
 * null, so a test can compare whole rows as strings. Missing tables and fields raise exceptions
 * instead of yielding null pointers.
 */
#include "tests/engine/engine_fixture.h"

#include "fields/binary/binary_fields.h"
#include "fields/blob/blob_field.h"

namespace korrindel::test {
namespace {

constexpr uint32_t kSegmentSize = 1024;
constexpr uint32_t kDefaultSize = 40;

}  // namespace

TestEngine::TestEngine(const EngineOptions& options) : DataBasePlace(options.cacheSize) {
  GiveKeys(options.keys);
  mDataBase.Create(GetLocation(), kSegmentSize, options.mode, ByteOrderMark(options.order));
}

void TestEngine::GiveKeys(const EngineKeys& keys) {
  mDataBase.SetEncryption(MakeKey(keys.data));
  mDataBase.SetStructureEncryption(MakeKey(keys.structure));
}

ENG_BaseObject& TestEngine::operator[](std::string_view name) {
  ENG_BaseObject* table = mDataBase.FindBaseObject(name);
  if (!table) throw xKRN_Exception(KRN_Error::BaseObjectNotFound, name);
  return *table;
}

// Needs a writable database, as CreateBaseObject returns null on a read-only one. Columns are
// created in the order given, which is the order AddRow expects.
ENG_BaseObject& TestEngine::AddTable(std::string_view name, const std::vector<Column>& columns,
                                     ENG_BaseObject* parent, ENG_InheritanceType type) {
  ENG_BaseObject& table = *mDataBase.CreateBaseObject(name, parent, type);
  for (const Column& column : columns) AddColumn(table, column);
  return table;
}

// References to tables taken before this call are no longer valid. Keys that differ from the
// stored ones need not make the open fail.
void TestEngine::Reopen(const EngineKeys& keys) {
  mDataBase.Close();
  GiveKeys(keys);
  mDataBase.Open(GetLocation());
}

void TestEngine::ReopenReadOnly() {
  mDataBase.Close();
  // Done between close and open, so that the files are already read-only when the database opens
  // them.
  for (const std::string& name : GetFolder().List()) MakeReadOnly(GetFolder().PathOf(name));
  Reopen();
}

// An empty result means that no problem was found.
std::string TestEngine::Diagnose() {
  std::string report;
  return mDataBase.Diagnose(report, /*verbose=*/true) ? "" : report;
}

KRN_BaseField& AddColumn(ENG_BaseObject& table, const Column& column) {
  ENG_FieldParameters parameters = column.parameters;
  // A size of 0 means the test gave none.
  if (parameters.size == 0) parameters.size = kDefaultSize;
  KRN_BaseField* field = table.CreateField(column.name, column.type, parameters);
  if (!field) throw xKRN_Exception(KRN_Error::CannotCreateField, column.name);
  if (column.flags != KRN_FieldFlags::None) field->SetFlags(column.flags, /*store=*/true);
  return *field;
}

KRN_BaseField& FieldOf(const ENG_BaseObject& table, std::string_view name) {
  KRN_BaseField* field = table.FindField(name);
  if (!field) throw xKRN_Exception(KRN_Error::FieldNotFound, name);
  return *field;
}

std::vector<std::string> FieldNames(const ENG_BaseObject& table) {
  std::vector<std::string> names;
  for (const KRN_BaseField* field : table.GetFieldList()) names.push_back(field->GetName());
  return names;
}

// Blobs and binary fields are read as raw bytes, other types as their text. A value that has no
// text form also reads as kNull.
std::string GetCell(KRN_BaseField& field) {
  field.PrepareValue();
  if (auto* blob = dynamic_cast<BF_BLOB*>(&field))
    return field.IsNull() ? kNull : blob->ReadAllData();
  if (KRN_IsBinaryKind(field.GetType()) && !field.IsNull())
    return std::string(AsText(field.GetValueBytes()));
  return field.IsNull() ? kNull : field.GetValueAsString().value_or(kNull);
}

void SetCell(KRN_BaseField& field, std::string_view cell) {
  if (cell == kNull) {
    field.SetBlank();
  } else if (auto* blob = dynamic_cast<BF_BLOB*>(&field)) {
    blob->WriteData(AsBytes(cell));
  } else if (auto* fixed = dynamic_cast<BF_FixedBinary*>(&field)) {
    fixed->SetData(AsBytes(cell));
  } else if (auto* varying = dynamic_cast<BF_VarBinary*>(&field)) {
    varying->SetData(AsBytes(cell));
  } else {
    field.SetString(cell);
  }
}

// Blanking first clears what the previous row left, so a short row is allowed: {"3"} in a table of
// two columns leaves the second blank. A row with too many cells throws from at().
RecID AddRow(ENG_BaseObject& table, const Row& row) {
  table.SetBlank();
  const std::vector<KRN_BaseField*> fields = table.GetFields(ENG_FieldKind::Stored);
  for (size_t i = 0; i < row.size(); ++i) SetCell(*fields.at(i), row[i]);
  return table.AddRecord();
}

void AddRows(ENG_BaseObject& table, const Rows& rows) {
  for (const Row& row : rows) AddRow(table, row);
}

// Reads the current record, so the caller must have positioned the table.
Row ReadRow(ENG_BaseObject& table) {
  Row row;
  for (KRN_BaseField* field : table.GetFieldList()) row.push_back(GetCell(*field));
  return row;
}

// Moves the table's current record; an empty table gives no rows.
Rows ReadRows(ENG_BaseObject& table) {
  Rows rows;
  for (bool more = table.FirstRecord(); more; more = table.NextRecord())
    rows.push_back(ReadRow(table));
  return rows;
}

}  // namespace korrindel::test
