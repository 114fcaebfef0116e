// A table in a database of its own, with stand-ins for the base object and the schema:
//
//   TestTable table;
//   auto& amount = table.Add<BF_LONG>("amount", KRN_FieldFlags::Nullable);
//   amount.SetValue(7);
//   table->AddRecord();
//   table.Reopen();  // every field is now a new object, built from the schema
//   table->FirstRecord();
//   EXPECT_EQ(table.Get<BF_LONG>("amount").GetValue(), 7);

#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fields/field_owner.h"
#include "index/table/table.h"
#include "kernel/sets/set.h"
#include "tests/kernel/database_fixture.h"

namespace korrindel::test {

// The base object of one table.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final; the base one is protected
struct StubOwner final : KRN_FieldOwner {
  int32_t GetID() const override { return id; }
  std::string_view GetName() const override { return "stub"; }
  RecID GetSchemaID() const override { return schemaID; }
  std::span<KRN_BaseField* const> GetFieldList() const override { return table->GetFields(); }
  KRN_BaseField* FindField(std::string_view name) const override;
  void DropDependentMethodIndexes(const KRN_BaseField& field) override;
  const KRN_Ciphers& GetCiphers() const override { return ciphers; }
  bool IsEncrypted() const override { return !keyCheckText.empty(); }
  std::string GetKeyCheckText() const override { return keyCheckText; }

  int32_t id = 1;
  RecID schemaID = kNoRecord;
  KRN_Table* table = nullptr;
  KRN_Ciphers ciphers;
  std::string keyCheckText;
};

template <class Table>
std::unique_ptr<KRN_Table> MakeTable(KRN_DataBase& database, KRN_FileID id, KRN_FieldOwner* owner) {
  return std::make_unique<Table>(database, id, owner);
}

struct TableOptions {
  KRN_ByteOrder order = KRN_ByteOrder::Native;
  uint32_t cacheSize = kMinMainCacheSize;
  // MakeTable<KRN_IndexedTable> gives a table that keeps its indexes in step.
  decltype(&MakeTable<KRN_Table>) make = MakeTable<KRN_Table>;
  KRN_FileKind kind = KRN_FileKind::Data;
};

// Starts out open, without fields. The first field that is added has the number 1.
class TestTable {
 public:
  explicit TestTable(const TableOptions& options = {});

  KRN_Table& operator*() const { return *mTable; }
  KRN_Table* operator->() const { return mTable.get(); }
  TestDataBase& GetDataBase() { return mDataBase; }
  StubOwner& GetOwner() { return mOwner; }

  // Appends and installs a field. A method field gets its formula before that.
  KRN_BaseField& Add(std::unique_ptr<KRN_BaseField> field);
  template <class Field, class... Arguments>
  Field& Add(Arguments&&... arguments) {
    return static_cast<Field&>(Add(std::make_unique<Field>(std::forward<Arguments>(arguments)...)));
  }
  template <class Field = KRN_BaseField>
  Field& Get(std::string_view name) const {
    return dynamic_cast<Field&>(*mOwner.FindField(name));
  }
  // These two do what the object layer does, and destroy `field`.
  void Delete(KRN_BaseField& field);
  KRN_BaseField& Convert(KRN_BaseField& field, std::unique_ptr<KRN_BaseField> successor);

  // Encrypts the table under that key, or decrypts it for the empty one.
  void ChangeKey(std::string_view key);
  // Gives the table its key after a Reopen that did not.
  void GiveKey(std::string_view key);

  // Closes the database, opens it again and loads the fields from the schema. The keys of single
  // fields are forgotten. Mirrors must be gone before that.
  void Reopen(bool giveTableKey = true);

  // What the fields that are not sound report; empty when all is well.
  std::string Diagnose() const;
  // The value of a property in the field's schema item.
  std::string GetProperty(const KRN_BaseField& field, KRN_SchemaKind kind);

 private:
  void MakeEmptyTable();

  TableOptions mOptions;
  TestDataBase mDataBase;
  StubOwner mOwner;
  std::unique_ptr<KRN_Table> mTable;
};

// The members of a set, in its order.
std::vector<RecID> RecordsOf(const KRN_Set& set);

}  // namespace korrindel::test
