/*
 * Rebuilds tables, fields, records and links from the parts of a dump. ApplySchema comes first and
 * binds each dumped field name to the field that receives its values. The table data then follow,
 * record by record, with dumped record numbers and pointers diverted into temporary fields.
 * RelinkObjectPtrs finally joins these fields into real pointers and removes them, while Abandon
 * removes them without the join. The entries in mTables carry the state between these steps.
 */
#include "dump/restorer.h"

#include <algorithm>
#include <utility>

#include "dump/first_failure.h"
#include "dump/xml_format.h"
#include "engine/data_base.h"
#include "engine/link/object_ptr.h"
#include "fields/column_reader.h"
#include "fields/expression.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/schema.h"
#include "kernel/sets/bit_set.h"
#include "kernel/text/language.h"
#include "kernel/text/number_text.h"

namespace korrindel {
namespace {

constexpr char kKeyFieldName[] = "__RDB_KEY";
constexpr char kPointerFieldSuffix[] = "_RDB_PTR";

// Every value takes at least one segment, so a few lines of a document could otherwise fill a disk.
constexpr uint32_t kMaxSegmentSize = uint32_t{16} << 20;

constexpr bool kStore = true;

// The order in which CreateFields sets the flags, one call for each. It is not that of the
// document, where Indexed comes first.
constexpr KRN_FieldFlags kFlagOrder[] = {KRN_FieldFlags::Nullable, KRN_FieldFlags::Unique,
                                         KRN_FieldFlags::IndexByWords, KRN_FieldFlags::Indexed,
                                         KRN_FieldFlags::Compressed};

KRN_BaseField& RequireCreated(KRN_BaseField* field) {
  if (!field) throw xKRN_Exception(KRN_Error::CannotCreateField);
  return *field;
}

// A formula that does not compile yields NULL, as it does when a database opens.
void CompileFormulas(ENG_BaseObject& baseObject) {
  // Only a parser error is swallowed; any other exception reaches CreateFields, which keeps it as
  // a failure.
  try {
    baseObject.RecompileMethods();
  } catch (const xENG_ParserError&) {
  }
}

// Keeps a temporary field from clashing with a field of the table: when the wanted name is taken,
// numbered names are tried from 2 upwards.
std::string FindFreeName(const ENG_BaseObject& baseObject, const std::string& wanted) {
  std::string name = wanted;
  for (uint32_t n = 2; baseObject.FindField(name); ++n) name = KRN_NumberedName(wanted, n);
  return name;
}

void Relink(F_ObjectPTR& pointer, KRN_BaseField& dumpedValue, KRN_BaseField& dumpedRecID) {
  // Limits the join to loaded records. The cast holds because AddTemporaryField makes its fields
  // as ULong.
  const std::unique_ptr<KRN_BitSet> loaded =
      KRN_ColumnReader(dumpedRecID).FindRecords([](KRN_BaseField& key) {
        return static_cast<BF_ULONG&>(key).GetValue() != kNoRecord;
      });
  pointer.ConvertFromRdb(dumpedRecID, dumpedValue, loaded.get());
}

// A field that stays behind does no harm to the data, so a failure is not reported.
void DeleteTemporaryField(ENG_BaseObject& baseObject, KRN_BaseField*& field) {
  if (!field) return;
  // The caller's pointer becomes null before the deletion is tried, so a field that cannot be
  // deleted is not tried again, and a later table section would make a new one.
  const KRN_ScopeExit quietly([&] { baseObject.DeleteField(*std::exchange(field, nullptr)); });
}

}  // namespace

// ---- The schema

void ENG_DumpRestorer::ApplySchema(std::vector<ENG_BaseObjectDesc> descriptions) {
  if (!mDataBase.IsOpen()) throw xKRN_DatabaseIsNotOpened();
  if (mDataBase.IsReadOnly()) throw xKRN_Exception(KRN_Error::CannotBeUpdated);

  // All tables come first, since a pointer may name a later one.
  const size_t first = mTables.size();
  for (ENG_BaseObjectDesc& description : descriptions) AddTable(std::move(description));
  // Starts at the tables of this call, so a second description in the same document does not
  // create the fields of the first again. Existing tables are only bound.
  for (size_t i = first; i < mTables.size(); ++i) {
    if (mTables[i].created) CreateFields(mTables[i]);
    BindFields(mTables[i]);
  }
  mDataBase.StoreStructure();
}

void ENG_DumpRestorer::AddTable(ENG_BaseObjectDesc description) {
  ENG_BaseObject* existing = mDataBase.FindBaseObject(description.name);
  if (existing && existing->IsSystem()) throw xENG_BaseObjectError();
  if (existing) existing->RequireKeys();

  ENG_BaseObject* baseObject = existing ? existing : mDataBase.CreateBaseObject(description.name);
  // A deque keeps its elements in place when it grows at the end, so mTablesByName,
  // Pointer::target and mCurrentTable can hold plain addresses. In a vector they would dangle.
  mTables.push_back(
      {.description = std::move(description), .baseObject = baseObject, .created = !existing});
  // When a name comes twice, emplace keeps the first entry, and that one receives the records.
  mTablesByName.emplace(mTables.back().description.name, &mTables.back());
}

auto ENG_DumpRestorer::FindTable(const std::string& name) const -> Table* {
  const auto found = mTablesByName.find(name);
  return found == mTablesByName.end() ? nullptr : found->second;
}

// A formula may name a later field, and must be compiled by the time that its index is made. When a
// field cannot be made, those before it still get their flags, and the first failure is raised.
void ENG_DumpRestorer::CreateFields(const Table& table) {
  ENG_FirstFailure failure;
  std::vector<std::pair<KRN_BaseField*, KRN_FieldFlags>> created;
  for (const ENG_FieldDesc& description : table.description.fields) {
    const bool made = failure.Try([&] {
      created.emplace_back(&CreateField(*table.baseObject, description), description.flags);
    });
    if (!made) break;
  }
  // Runs even when a field could not be made, so that the fields before it have their formulas
  // before any flag is set.
  failure.Try([&] { CompileFormulas(*table.baseObject); });
  for (const auto& [field, flags] : created) {
    for (const KRN_FieldFlags flag : kFlagOrder) {
      // A flag that fails ends the work at once. What is raised is the first failure kept, which
      // may be the earlier one of a field that could not be made.
      if (KRN_HasAny(flags, flag) &&
          !failure.Try([&, field = field] { field->SetFlags(flag, kStore); })) {
        return failure.Raise();
      }
    }
  }
  failure.Raise();
}

KRN_BaseField& ENG_DumpRestorer::CreateField(ENG_BaseObject& baseObject,
                                             const ENG_FieldDesc& description) {
  const KRN_FieldType type = KRN_GetTypeCode(description.typeName);
  // The types without a name are those of the implicit fields.
  if (KRN_GetTypeName(type).empty()) throw xKRN_Exception(KRN_Error::CannotCreateField);

  ENG_FieldParameters parameters;
  if (type != KRN_FieldType::ObjectPtr) {
    parameters.size = static_cast<uint32_t>(KRN_ScanLong(description.parameter1).value);
    // A dumped segment size of 100000000 is cut to 16777216 here. Sizes of other types pass
    // unchanged.
    if (KRN_IsBlobKind(type)) parameters.size = std::min(parameters.size, kMaxSegmentSize);
    parameters.language = &KRN_GetLanguage(description.parameter2);
  } else if (const Table* target = FindTable(description.parameter1)) {
    // Only a target that the dump describes is found here. Otherwise the parameters keep their
    // defaults, and a null result from the table raises CannotCreateField.
    parameters.target = target->baseObject;
    parameters.deletionControl =
        static_cast<ENG_DeletionControl>(KRN_ScanLong(description.parameter2).value);
  }
  if (!description.methodText.empty()) parameters.methodText = description.methodText;
  return RequireCreated(baseObject.CreateField(description.name, type, parameters));
}

void ENG_DumpRestorer::BindFields(Table& table) {
  for (const ENG_FieldDesc& description : table.description.fields) {
    KRN_BaseField* field = table.baseObject->FindField(description.name);
    // An existing table may lack a dumped field. It then gets no receiver, and its values are
    // skipped.
    if (!field) continue;
    if (field->GetType() != KRN_GetTypeCode(description.typeName)) {
      throw xKRN_Exception(KRN_Error::WrongFieldType);
    }
    // A method or an ID field takes no value from the document, so neither gets a receiver here. A
    // dumped RecID gets one in BeginTableData, and only if some pointer needs it.
    if (field->IsMethod() || field->GetType() == KRN_FieldType::ID) continue;

    if (auto* pointer = dynamic_cast<F_ObjectPTR*>(field)) {
      BindPointer(table, description, *pointer);
    } else {
      table.receivers.emplace(description.name, field);
    }
  }
}

void ENG_DumpRestorer::BindPointer(Table& table, const ENG_FieldDesc& description,
                                   F_ObjectPTR& field) {
  Table* target = FindTable(description.parameter1);
  if (target) {
    // An existing pointer that leads to another table would be joined with the wrong keys, so it
    // is refused.
    if (target->baseObject != field.GetTarget()) throw xKRN_Exception(KRN_Error::WrongFieldType);
    // Tells BeginTableData to keep the dumped numbers of that table. All tables are bound before
    // any data begin, so the mark is in time even if the target's records come first.
    target->isTarget = true;
  }
  table.pointers.push_back({.name = description.name, .field = &field, .target = target});
}

// ---- Records

void ENG_DumpRestorer::BeginTableData(const std::string& name) {
  mCurrentTable = FindTable(name);
  if (!mCurrentTable) throw xKRN_Exception(KRN_Error::BaseObjectNotFound);

  Table& table = *mCurrentTable;
  // The null checks here and in the loop let a table have several data sections: the later ones
  // reuse the temporary fields of the first.
  if (table.isTarget && !table.dumpedRecID) {
    table.dumpedRecID = &AddTemporaryField(table, std::string(kDumpRecIDName), kKeyFieldName);
  }
  for (Pointer& pointer : table.pointers) {
    if (pointer.dumpedValue) continue;
    pointer.dumpedValue =
        &AddTemporaryField(table, pointer.name, pointer.name + kPointerFieldSuffix);
    SuspendUniques(table, *pointer.field);
  }
}

void ENG_DumpRestorer::EndTableData() {
  mCurrentTable = nullptr;
  mDataBase.Flush();
}

void ENG_DumpRestorer::BeginRecord() {
  if (!mCurrentTable) throw xKRN_Exception(KRN_Error::SyntaxError);
  // Clears the values of the previous record, which would otherwise stay in fields that this
  // record does not mention.
  mCurrentTable->baseObject->SetBlank();
}

KRN_BaseField* ENG_DumpRestorer::FindReceiver(const std::string& name) const {
  // Needs a current table, so it may be called only between BeginRecord and the end of the table's
  // data.
  const auto found = mCurrentTable->receivers.find(name);
  return found == mCurrentTable->receivers.end() ? nullptr : found->second;
}

void ENG_DumpRestorer::SetValue(KRN_BaseField& receiver, std::string_view text) {
  if (!KRN_IsDateTimeKind(receiver.GetType())) return receiver.SetValueFromString(text);
  KRN_DateTimeFormat& format = mDataBase.GetDateTimeFormat();
  // The writer and the loader derive the text format from the same function, so dates are read in
  // the form in which they were dumped.
  const KRN_ValueRestorer asDumped(format, ENG_GetDumpDateTimeFormat(format));
  receiver.SetValueFromString(text);
}

void ENG_DumpRestorer::EndRecord() {
  try {
    mCurrentTable->baseObject->AddRecord();
  } catch (const xKRN_Exception& error) {
    // Only a repeated Unique value is forgiven. Any other error ends the load.
    if (error.GetCode() != KRN_Error::FieldIsUnique) throw;
  }
}

// ---- Pointers

KRN_BaseField& ENG_DumpRestorer::AddTemporaryField(Table& table, const std::string& valueName,
                                                   const std::string& fieldName) {
  ENG_BaseObject& baseObject = *table.baseObject;
  KRN_BaseField& field = RequireCreated(
      baseObject.CreateField(FindFreeName(baseObject, fieldName), KRN_FieldType::ULong));
  // Replaces the receiver that BindPointer left out: the value "Buyer" now goes to Buyer_RDB_PTR,
  // and "RecID" to __RDB_KEY.
  table.receivers[valueName] = &field;
  mHasTemporaryFields = true;
  return field;
}

// Until the relinking every new pointer is 0, so it repeats, and so may a formula that reads it.
void ENG_DumpRestorer::SuspendUniques(Table& table, const F_ObjectPTR& pointer) {
  for (KRN_BaseField* field : table.baseObject->GetFieldList()) {
    // A field that an earlier pointer has already suspended is no longer Unique, so it does not
    // enter the list twice.
    if (!field->IsUnique()) continue;
    const KRN_Expression* formula = field->GetExpression();
    if (field != &pointer && !(formula && formula->DependsOnField(pointer))) continue;
    // Listed before the flag is cleared, so RemoveTemporaryFields sets it again even if the
    // clearing fails halfway.
    table.suspendedUniques.push_back(field);
    field->ClearFlags(KRN_FieldFlags::Unique, kStore);
  }
}

void ENG_DumpRestorer::RelinkObjectPtrs() {
  mCurrentTable = nullptr;
  // All joins are done before any temporary field is removed, since one table's key field can
  // serve pointers in several tables.
  for (const Table& table : mTables) {
    for (const Pointer& pointer : table.pointers) {
      // There is nothing to join if the pointer's table had no data section, or if its target was
      // not described or had no data section itself.
      if (pointer.dumpedValue && pointer.target && pointer.target->dumpedRecID) {
        Relink(*pointer.field, *pointer.dumpedValue, *pointer.target->dumpedRecID);
      }
    }
  }
  RemoveTemporaryFields();
  mDataBase.Flush();
}

void ENG_DumpRestorer::Abandon() {
  // The guard removes the fields even if SetBlank throws.
  const KRN_ScopeExit remove([this] { RemoveTemporaryFields(); });
  if (mCurrentTable) mCurrentTable->baseObject->SetBlank();
}

void ENG_DumpRestorer::RemoveTemporaryFields() {
  mHasTemporaryFields = false;
  ENG_FirstFailure failure;
  for (Table& table : mTables) {
    // The receivers go before the fields they point to, so that FindReceiver cannot return a
    // deleted one.
    table.receivers.erase(std::string(kDumpRecIDName));
    DeleteTemporaryField(*table.baseObject, table.dumpedRecID);
    for (Pointer& pointer : table.pointers) {
      table.receivers.erase(pointer.name);
      DeleteTemporaryField(*table.baseObject, pointer.dumpedValue);
    }
    for (KRN_BaseField* field : std::exchange(table.suspendedUniques, {})) {
      // The pointers have their final values by now if the relinking was done. One field that
      // cannot be Unique again does not keep the others from trying.
      failure.Try([field] { field->SetFlags(KRN_FieldFlags::Unique, kStore); });
    }
  }
  failure.Raise();
}

}  // namespace korrindel
