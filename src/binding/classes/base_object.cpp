// KBaseObject, a table. Its methods that change the fields are in base_object_schema.cpp.

#include "api/base_object.h"

#include <vector>

#include "api/api.h"
#include "api/data_base.h"
#include "binding/classes/classes.h"
#include "binding/classes/shared_members.h"

namespace korrindel {
namespace {

using Table = APX_BaseObject;

// What the class constructor leaves behind when the host goes on to call the constructor method.
bool IsPlaceholder(const Table& table) {
  return !table.IsBound() && table.GetName().empty() && table.GetUserFields().empty();
}

void DeclareTable(HostObject* wrapper, std::string_view name) {
  if (!APX_CurrentDataBase) return;
  if (auto* old = Zelp_ApiOf<Table>(wrapper); old && IsPlaceholder(*old)) {
    old->GetDataBase().DestroyBaseObject(*old);
  }
  Zelp_Link(wrapper, APX_CurrentDataBase->NewBaseObject(name));
}

// Unlike the frame, it writes no outcome to the trace once the table has answered.
uint8_t BaseObject_DeleteRecord(HostObject* self) {
  Zelp_Enter("BaseObject_DeleteRecord", kClear);
  std::optional<bool> answer;
  if (auto* table = Zelp_ApiOf<Table>(self)) Zelp_Attempt([&] { answer = table->DeleteRecord(); });
  if (!answer) Zelp_Leave();
  return answer.value_or(false);
}

std::span<const Zelp_PropertyDefinition> GetProperties() {
  static const Zelp_PropertyDefinition kProperties[] = {
      Zelp_NameProperty<Table, "BaseObject">(),
      Zelp_Property("FieldCount", "Integer",
                    Zelp_Accessor<"BaseObject_GetFieldCount", kClear>(
                        [](Table& table) { return table.GetFieldCount(); })),
      Zelp_Property(
          "RecordCount", "Integer",
          Zelp_Getter<"BaseObject_GetRecordCount", kClear, Table, &Table::GetRecordCount>()),
      Zelp_Property("DataBase", "KDataBase",
                    Zelp_Accessor<"BaseObject_GetDataBase", kKeep>(
                        [](Table& table) { return &table.GetDataBase(); })),
      Zelp_EncryptedProperty<Table, "BaseObject", kKeep>(),
      Zelp_Property("PhysicalRecordCount", "Integer",
                    Zelp_Getter<"BaseObject_GetPhysicalRecordCount", kClear, Table,
                                &Table::GetPhysicalRecordCount>()),
  };
  return kProperties;
}

std::vector<Zelp_MethodDefinition> MakeMethods() {
  std::vector<Zelp_MethodDefinition> methods = {
      Zelp_Method<"BaseObject_Ctor2", kKeep>(
          "KBaseObject(inName as String)",
          [](Zelp_Self self, std::string_view name) { DeclareTable(self.wrapper, name); }),
      Zelp_Method<"BaseObject_GetField", kClear>(
          "Field(index as integer) as KField",
          [](Table& table, uint16_t position) { return table.GetField(position); }),
      Zelp_Method<"BaseObject_GetFieldByName", kClear>(
          "Field(name as string) as KField",
          [](Table& table, std::optional<std::string_view> name) {
            return name ? table.FindField(*name) : nullptr;
          }),
      Zelp_Forward<"BaseObject_SetBlank", Table, &Table::SetBlank>("SetBlank"),
      Zelp_Method<"BaseObject_AddRecord", kClear>("AddRecord",
                                                  [](Table& table) { table.AddRecord(); }),
      Zelp_Forward<"BaseObject_UpdateRecord", Table, &Table::UpdateRecord>("UpdateRecord"),
      Zelp_Method("DeleteRecord as Boolean", BaseObject_DeleteRecord),
      Zelp_Forward<"BaseObject_DeleteAllRecords", Table, &Table::DeleteAllRecords>(
          "DeleteAllRecords"),
      Zelp_Forward<"BaseObject_FirstRecord", Table, &Table::FirstRecord>("FirstRecord as Boolean"),
      Zelp_Forward<"BaseObject_LastRecord", Table, &Table::LastRecord>("LastRecord as Boolean"),
      Zelp_Forward<"BaseObject_PrevRecord", Table, &Table::PrevRecord>("PrevRecord as Boolean"),
      Zelp_Forward<"BaseObject_NextRecord", Table, &Table::NextRecord>("NextRecord as Boolean"),
      Zelp_Forward<"BaseObject_GetRecID", Table, &Table::GetRecID>("GetRecID as Integer"),
      Zelp_Method<"BaseObject_SetRecID", kClear>(
          "GoToRecID(RecID as integer) as Boolean",
          [](Table& table, RecID record) { return table.GoToRecID(record); }),
      Zelp_Forward<"BaseObject_Flush", Table, &Table::Flush>("Flush"),
  };
  for (const Zelp_MethodDefinition& method : Zelp_DescribeSchemaMethods())
    methods.push_back(method);
  methods.push_back(Zelp_SetEncryptionMethod<Table, "BaseObject">());
  methods.push_back(Zelp_ChangeEncryptionMethod<Table, "BaseObject">());
  return methods;
}

}  // namespace

Zelp_ClassDefinition Zelp_DescribeBaseObject() {
  static const std::vector<Zelp_MethodDefinition> kMethods = MakeMethods();
  Zelp_ClassDefinition definition = Zelp_Class("KBaseObject", nullptr, GetProperties(), kMethods);
  definition.constructor = Zelp_Glue<"BaseObject_Ctor", kKeep>([](Zelp_Self self) {
    if (Zelp_CreateTableOnConstruct) DeclareTable(self.wrapper, "");
  });
  definition.destructor =
      Zelp_Glue<"BaseObject_Destructor", kClear>([](Table& table) { Zelp_ForgetWrapper(table); });
  return definition;
}

}  // namespace korrindel
