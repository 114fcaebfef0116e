/*
 * Runs the API for tests on a database in the fixture's own folder, from startup in the
 * constructor to shutdown in the destructor. Forget and the restarts swap the database object for
 * a new one, so tables must then be looked up again. One template reads tables and cursors alike
 * into rows, and moves their current record as it goes.
 */
#include "tests/api/api_fixture.h"

namespace korrindel::test {
namespace {

constexpr uint32_t kSegmentSize = 1024;

template <class Holder>
Rows ReadAll(Holder& holder) {
  Rows rows;
  for (bool found = holder.FirstRecord(); found; found = holder.NextRecord()) {
    Row& row = rows.emplace_back();
    // Positions count from 1 and a null field ends the row. An unbound field is only passed over,
    // since bound ones may follow.
    for (uint32_t position = 1; const APX_Field* field = holder.GetField(position); ++position) {
      if (field->IsBound()) row.push_back(GetCell(*field->GetKernelField()));
    }
  }
  return rows;
}

}  // namespace

TestApi::TestApi(uint32_t cacheSize) : DataBasePlace(cacheSize) {
  APX_Initialize();
  mDataBase = APX_Handle(APX_DataBase::New());
}

TestApi::~TestApi() { APX_Shutdown(); }

APX_BaseObject& TestApi::operator[](std::string_view name) {
  APX_BaseObject* table = mDataBase->FindBaseObject(name);
  if (!table) throw xKRN_Exception(KRN_Error::BaseObjectNotFound);
  return *table;
}

void TestApi::Create(KRN_StorageMode mode) { mDataBase->Create(GetLocation(), kSegmentSize, mode); }

// Opens are counted, so Close repeats until the count is 0.
void TestApi::Forget() {
  while (mDataBase->GetOpenCount() != 0) mDataBase->Close();
  mDataBase = APX_Handle(APX_DataBase::New());
}

void TestApi::Restart() {
  Forget();
  Open();
}

void TestApi::RestartReadOnly() {
  // The files are marked between closing and opening, so that the new object finds them read-only.
  Forget();
  for (const std::string& name : GetFolder().List()) MakeReadOnly(GetFolder().PathOf(name));
  Open();
}

APX_BaseObject& TestApi::AddTable(std::string_view name, const std::vector<Column>& columns) {
  if (!mDataBase->IsOpen()) Create();
  APX_BaseObject& table = *mDataBase->CreateBaseObject(name);
  for (const Column& column : columns) {
    const ENG_FieldParameters& given = column.parameters;
    // A size of 0 becomes 40. The target is given as an engine table and needs its API wrapper
    // here.
    APX_Field* field = table.CreateField(
        column.name, column.type,
        {given.size != 0 ? given.size : 40, given.language, mDataBase->FindWrapper(given.target),
         given.deletionControl, given.methodText});
    field->SetFlags(column.flags);
  }
  return table;
}

std::string TestApi::Diagnose() {
  std::string report;
  return mDataBase->GetEngine().Diagnose(report, /*verbose=*/true) ? std::string() : report;
}

std::vector<std::string> FieldNames(const APX_BaseObject& table) {
  std::vector<std::string> names;
  for (const auto& field : table.GetUserFields()) names.push_back(field->GetName());
  return names;
}

Rows ReadRows(APX_BaseObject& table) { return ReadAll(table); }
Rows ReadRows(APX_Cursor& cursor) { return ReadAll(cursor); }

}  // namespace korrindel::test
