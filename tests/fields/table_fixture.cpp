/*
 * Runs one table in a test database and does by hand what an object layer would do with its
 * fields. StubOwner reaches the fields through its table pointer and holds the ciphers, so both
 * have to follow what TestTable does. Adding, deleting, converting and reopening keep the table,
 * the schema and the files in step, which is why the order of calls matters in them.
 */
#include "tests/fields/table_fixture.h"

#include "fields/expression.h"
#include "fields/field_factory.h"
#include "fields/numeric/pointer_fields.h"
#include "kernel/text/ascii.h"

namespace korrindel::test {
namespace {

std::unique_ptr<KRN_BaseField> LoadField(KRN_Schema& schema, RecID item) {
  if (auto field = KRN_CreateFieldFromSchema(schema, item)) return field;
  // The object layer never stores a table pointer, so the factory does not build one.
  auto pointer = std::make_unique<BF_TablePTR>(
      schema.GetPropertyValue(item, KRN_SchemaKind::FieldName), nullptr);
  // LoadSchema gets the schema but not the item, so the field has to know its item before.
  pointer->SetSchemaID(item);
  pointer->LoadSchema(schema);
  return pointer;
}

}  // namespace

KRN_BaseField* StubOwner::FindField(std::string_view name) const {
  for (KRN_BaseField* field : GetFieldList()) {
    if (KRN_CompareNoCase(field->GetName(), name) == 0) return field;
  }
  return nullptr;
}

void StubOwner::DropDependentMethodIndexes(const KRN_BaseField& field) {
  for (KRN_BaseField* method : GetFieldList()) {
    // Only fields with a formula have an expression; the others are passed over.
    const KRN_Expression* expression = method->GetExpression();
    if (expression && expression->DependsOnField(field)) method->DropIndex();
  }
}

TestTable::TestTable(const TableOptions& options)
    : mOptions(options),
      mDataBase(options.order, KRN_StorageMode::DataBLOBIndex, options.cacheSize) {
  if (options.kind == KRN_FileKind::TemporaryData) mOwner.id = -1;
  mOwner.schemaID =
      mDataBase.GetSchema().AddItem(mDataBase.GetDataBaseRecord(), KRN_SchemaKind::BaseObject);
  MakeEmptyTable();
  mTable->Init();
}

void TestTable::MakeEmptyTable() {
  mTable = mOptions.make(mDataBase, {static_cast<uint32_t>(mOwner.id), mOptions.kind}, &mOwner);
  // The owner lists its fields through this pointer, so it has to be renewed with each new table.
  mOwner.table = mTable.get();
}

KRN_BaseField& TestTable::Add(std::unique_ptr<KRN_BaseField> field) {
  KRN_BaseField& added = mTable->AddField(std::move(field));
  added.Install();
  return added;
}

void TestTable::Delete(KRN_BaseField& field) {
  field.DropIndex();
  field.DeleteFiles();
  field.DeleteSchema();
  // Index, files and schema item go first, while the field still exists; `field` is gone after
  // this call. The fields behind it move up, and their files have to take the new positions as
  // numbers.
  mTable->RemoveField(field);
  for (KRN_BaseField* other : mTable->GetFields()) {
    other->RenumberFiles(mTable->GetFieldPosition(*other));
  }
}

KRN_BaseField& TestTable::Convert(KRN_BaseField& field, std::unique_ptr<KRN_BaseField> successor) {
  KRN_BaseField& converted = *successor;
  // The old field has to be alive and in the table while its values are converted, as ReplaceField
  // ends its life. The reference was taken before the move emptied the pointer.
  converted.ConvertFrom(field, /*dropOldIndex=*/true);
  mTable->ReplaceField(field, std::move(successor));
  converted.StoreSchema();
  return converted;
}

void TestTable::ChangeKey(std::string_view key) {
  const KRN_Ciphers ciphers = KRN_Ciphers::FromKey(MakeKey(key));
  // The fields need the old ciphers along with the new ones, so the owner's are replaced only
  // after the loop.
  for (KRN_BaseField* field : mTable->GetFields()) field->ChangeKeys(mOwner.ciphers, ciphers);
  mOwner.ciphers = ciphers;
  mOwner.keyCheckText = ciphers ? ciphers.encryption->GetKeyCheckText() : "";
}

void TestTable::GiveKey(std::string_view key) {
  // Unlike ChangeKey, this leaves the key check text alone: the table was encrypted before.
  mOwner.ciphers = KRN_Ciphers::FromKey(MakeKey(key));
  for (KRN_BaseField* field : mTable->GetFields()) field->SetKeyObject(mOwner.ciphers);
}

void TestTable::Reopen(bool giveTableKey) {
  std::vector<RecID> items;
  // The items are noted before the fields vanish with the table. Loading them in the same order
  // gives the fields their former positions.
  for (const KRN_BaseField* field : mTable->GetFields()) items.push_back(field->GetSchemaID());
  mDataBase.Flush();
  // The table goes before the database it was built on is reopened.
  mTable.reset();
  mDataBase.Reopen();

  if (!giveTableKey) mOwner.ciphers = {};
  MakeEmptyTable();
  for (const RecID item : items) mTable->AddField(LoadField(mDataBase.GetSchema(), item));
  mTable->Init();
  // A volume that was found open was not closed properly, so the table is recovered before use.
  if (mTable->GetDataFile().GetVolume().WasFoundOpen()) mTable->Recover();
}

std::string TestTable::Diagnose() const {
  std::string problems;
  for (KRN_BaseField* field : mTable->GetFields()) {
    std::string report;
    if (!field->Diagnose(report, /*verbose=*/true)) problems += report;
  }
  return problems;
}

std::string TestTable::GetProperty(const KRN_BaseField& field, KRN_SchemaKind kind) {
  return mDataBase.GetSchema().GetPropertyValue(field.GetSchemaID(), kind);
}

std::vector<RecID> RecordsOf(const KRN_Set& set) {
  std::vector<RecID> records;
  set.ForEach([&](RecID record) { records.push_back(record); });
  return records;
}

}  // namespace korrindel::test
