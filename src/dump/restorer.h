// Puts the tables and records of a dump into a database.
//
// Loaded records get new numbers, so a dumped pointer means nothing until all of them are in. The
// dumped numbers wait in temporary fields meanwhile, and are then joined like keys:
//
//   Customer  RecID  __RDB_KEY        Order  Buyer_RDB_PTR  Buyer
//               1        5                        9         0 -> 2
//               2        9                        5         0 -> 1
//
// Records that a table had before the load hold 0 in these fields, and 0 never matches.

#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fields/field_flags.h"

namespace korrindel {

class ENG_BaseObject;
class ENG_DataBase;
class F_ObjectPTR;
class KRN_BaseField;

// A field and a table as a dump describes them.
struct ENG_FieldDesc {
  std::string name;
  std::string typeName = {};
  std::string parameter1 = {};  // the maximum length, the segment size or the target's name
  std::string parameter2 = {};  // the language or the deletion control
  std::string methodText = {};  // empty for a stored field
  KRN_FieldFlags flags = KRN_FieldFlags::None;
};

struct ENG_BaseObjectDesc {
  std::string name;
  std::vector<ENG_FieldDesc> fields = {};
};

class ENG_DumpRestorer {
 public:
  explicit ENG_DumpRestorer(ENG_DataBase& database) : mDataBase(database) {}

  // Creates the tables that the database lacks. One that it has keeps its schema, and takes the
  // values whose names it knows. Raises DatabaseIsNotOpened, CannotBeUpdated when read-only,
  // CannotCreateField, BaseObjectError for a system table, and WrongFieldType for an existing field
  // of another type or with another target.
  void ApplySchema(std::vector<ENG_BaseObjectDesc> descriptions);

  // Raises BaseObjectNotFound unless ApplySchema was given exactly that name.
  void BeginTableData(const std::string& name);
  void EndTableData();

  // Raises SyntaxError outside the data of a table.
  void BeginRecord();
  // The field that takes the record's value of that name; null when it is to be skipped.
  KRN_BaseField* FindReceiver(const std::string& name) const;
  // The text is in UTF-8.
  void SetValue(KRN_BaseField& receiver, std::string_view text);
  // Skips a record that repeats a Unique value.
  void EndRecord();

  // Sets the pointers of the loaded records, removes the temporary fields and flushes.
  void RelinkObjectPtrs();
  bool HasTemporaryFields() const { return mHasTemporaryFields; }
  // Only removes them, and drops the values of an unfinished record.
  void Abandon();

 private:
  struct Table;

  struct Pointer {
    std::string name;  // in the dump
    F_ObjectPTR* field;
    Table* target;  // null when the dump does not describe it
    KRN_BaseField* dumpedValue = nullptr;
  };

  struct Table {
    ENG_BaseObjectDesc description;
    ENG_BaseObject* baseObject = nullptr;
    bool created = false;
    bool isTarget = false;
    std::unordered_map<std::string, KRN_BaseField*> receivers = {};
    std::vector<Pointer> pointers = {};
    KRN_BaseField* dumpedRecID = nullptr;
    std::vector<KRN_BaseField*> suspendedUniques = {};
  };

  void AddTable(ENG_BaseObjectDesc description);
  Table* FindTable(const std::string& name) const;
  void CreateFields(const Table& table);
  KRN_BaseField& CreateField(ENG_BaseObject& baseObject, const ENG_FieldDesc& description);
  void BindFields(Table& table);
  void BindPointer(Table& table, const ENG_FieldDesc& description, F_ObjectPTR& field);

  KRN_BaseField& AddTemporaryField(Table& table, const std::string& valueName,
                                   const std::string& fieldName);
  static void SuspendUniques(Table& table, const F_ObjectPTR& pointer);
  void RemoveTemporaryFields();

  ENG_DataBase& mDataBase;
  std::deque<Table> mTables;
  std::unordered_map<std::string, Table*> mTablesByName;
  Table* mCurrentTable = nullptr;
  bool mHasTemporaryFields = false;
};

}  // namespace korrindel
