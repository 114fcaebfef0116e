// KDataBase.

#include "api/data_base.h"

#include <vector>

#include "api/base_object.h"
#include "binding/classes/classes.h"
#include "binding/classes/shared_members.h"
#include "binding/glue/services.h"
#include "kernel/base/scope_exit.h"

namespace korrindel {
namespace {

using DataBase = APX_DataBase;

// One element of the host's array of bind values.
class Zelp_Bind final : public APX_IParameter {
 public:
  explicit Zelp_Bind(Zelp_String string) : mString(std::move(string)) {}

  uint32_t GetLength() const override { return Zelp_BytesOf(mString.get()).size(); }
  const char* GetString() const override { return Zelp_BytesOf(mString.get()).data(); }

 private:
  Zelp_String mString;
};

std::vector<Zelp_Bind> ReadBinds(HostArray* array) {
  const int64_t last = array ? Zelp_CallHost<service::kUpperBound>(array) : -1;
  std::vector<Zelp_Bind> binds;
  for (int64_t i = 0; i <= last; ++i) {
    binds.emplace_back(
        Zelp_String(Zelp_CallHost<service::kReadStringArray>(array, static_cast<int32_t>(i))));
  }
  return binds;
}

// A statement that fails still tells how many records it had touched.
uint32_t SqlExecute(DataBase& db, std::string_view statement, HostArray* array) {
  const std::vector<Zelp_Bind> binds = ReadBinds(array);
  std::vector<const APX_IParameter*> bindList;
  bindList.reserve(binds.size());
  for (const Zelp_Bind& bind : binds) bindList.push_back(&bind);

  uint32_t count = 0;
  Zelp_Attempt([&] { db.SqlExecute(statement, count, bindList); });
  return count;
}

HostObject* SqlSelect(DataBase& db, std::string_view query) {
  APX_Cursor& cursor = db.NewCursor();
  Zelp_OpenCursor(cursor, query);
  return Zelp_NewCursorWrapper(cursor);
}

bool Create(DataBase& db, const Zelp_Path& location, KRN_StorageMode mode, uint32_t segmentSize,
            uint8_t byteOrderMark) {
  if (location) db.Create(*location, segmentSize, mode, byteOrderMark);
  return static_cast<bool>(location);
}

// The wrapper loses its table even when that has to stay.
void DeleteBaseObject(DataBase& db, HostObject* wrapper) {
  auto* table = Zelp_ApiOf<APX_BaseObject>(wrapper);
  if (!table) return;
  db.RequireBaseObject(table);
  const KRN_ScopeExit unlink([wrapper] { Zelp_Unlink<APX_BaseObject>(wrapper); });
  db.DeleteBaseObject(table);
}

template <Zelp_Literal kName, auto kGet, auto kSet>
Zelp_PropertyDefinition SeparatorProperty() {
  return Zelp_Property(kName.characters, "String",
                       Zelp_Accessor<kJoined<"DataBase_Get", kName>, kKeep>(
                           [](DataBase& db) { return std::string(1, (db.*kGet)()); }),
                       Zelp_Accessor<kJoined<"DataBase_Set", kName>, kClear>(
                           [](DataBase& db, char separator) { (db.*kSet)(separator); }));
}

std::span<const Zelp_PropertyDefinition> GetProperties() {
  static const Zelp_PropertyDefinition kProperties[] = {
      Zelp_Property(
          "SchemaVersion", "Integer",
          Zelp_Getter<"DataBase_GetSchemaVersion", kKeep, DataBase, &DataBase::GetSchemaVersion>(),
          Zelp_Accessor<"DataBase_SetSchemaVersion", kClear>(
              [](DataBase& db, uint16_t version) { db.SetSchemaVersion(version); })),
      Zelp_Property("Name", "String",
                    Zelp_Getter<"DataBase_GetName", kKeep, DataBase, &DataBase::GetName>()),
      Zelp_Property("BaseObjectsCount", "Integer",
                    Zelp_Getter<"DataBase_GetBaseObjectCount", kKeep, DataBase,
                                &DataBase::GetBaseObjectCount>()),
      // Files have no creator code here.
      Zelp_Property("Creator", "String", Zelp_Accessor<"DataBase_GetCreator", kKeep>([](Zelp_Self) {
                      return std::string_view("    ");
                    }),
                    Zelp_Accessor<"DataBase_SetCreator", kClear>([](Zelp_Self, HostString*) {})),
      Zelp_EncryptedProperty<DataBase, "DataBase", kClear>(),
      Zelp_Property(
          "ErrNumber", "Integer",
          Zelp_Accessor<"DataBase_GetErrNumber", kKeep>([](Zelp_Self) { return Zelp_LastError; })),
      Zelp_Property("ErrString", "String",
                    Zelp_Accessor<"DataBase_GetErrString", kKeep>(
                        [](Zelp_Self) { return KRN_ErrorMessage(Zelp_LastError); })),
      Zelp_Property("DateFormat", "Integer",
                    Zelp_Getter<"GetDateFormat", kKeep, DataBase, &DataBase::GetDateFormat>(),
                    Zelp_Accessor<"SetDateFormat", kClear>(
                        [](DataBase& db, KRN_DateOrder order) { db.SetDateFormat(order); })),
      SeparatorProperty<"DateSep", &DataBase::GetDateSeparator, &DataBase::SetDateSeparator>(),
      SeparatorProperty<"TimeSep", &DataBase::GetTimeSeparator, &DataBase::SetTimeSeparator>(),
      Zelp_Property("CenturyBound", "Integer", Zelp_Accessor<"GetBound", kKeep>([](DataBase& db) {
                      return db.GetDateTimeFormat().pivot;
                    }),
                    Zelp_Accessor<"SetBound", kClear>([](DataBase& db, uint16_t bound) {
                      db.GetDateTimeFormat().pivot = bound;
                    })),
  };
  return kProperties;
}

std::span<const Zelp_MethodDefinition> GetMethods() {
  static const Zelp_MethodDefinition kMethods[] = {
      Zelp_Method<"DataBase_Create", kClear>(
          "Create(location as FolderItem, Mode as integer, SegmentSize as integer ) As Boolean",
          [](DataBase& db, const Zelp_Path& location, KRN_StorageMode mode, uint32_t segmentSize) {
            return Create(db, location, mode, segmentSize, /*byteOrderMark=*/0);
          }),
      Zelp_Method<"DataBase_Create", kClear>(
          "Create(location as FolderItem, Mode as integer, SegmentSize as integer, "
          "inNativeOS as integer ) As Boolean",
          [](DataBase& db, const Zelp_Path& location, KRN_StorageMode mode, uint32_t segmentSize,
             uint8_t byteOrderMark) {
            return Create(db, location, mode, segmentSize, byteOrderMark);
          }),
      Zelp_Method<"DataBase_Open", kClear>("Open(location as FolderItem) As Boolean",
                                           [](DataBase& db, const Zelp_Path& location) {
                                             if (location) db.Open(*location);
                                             return static_cast<bool>(location);
                                           }),
      Zelp_Forward<"DataBase_Close", DataBase, &DataBase::Close>("Close"),
      Zelp_Method<"DataBase_GetBaseObject", kClear>(
          "BaseObject(index as integer) As KBaseObject",
          [](DataBase& db, uint32_t position) { return db.GetBaseObject(position); }),
      Zelp_Method<"DataBase_GetBaseObjectByName", kClear>(
          "BaseObject(name as string) As KBaseObject",
          [](DataBase& db, std::string_view name) { return db.FindBaseObject(name); }),
      Zelp_Method<"DataBase_SqlSelect", kClear>(
          "SqlSelect(Query as string) As KCursor",
          [](DataBase& db, std::string_view query) { return SqlSelect(db, query); }),
      Zelp_Method<"DataBase_SqlExecute", kClear>("SqlExecute(Query as string) as integer",
                                                 [](DataBase& db, std::string_view statement) {
                                                   return SqlExecute(db, statement, nullptr);
                                                 }),
      Zelp_Forward<"DataBase_Flush", DataBase, &DataBase::Flush>("Flush"),
      Zelp_Method<"DataBase_NewBaseObject", kClear>(
          "CreateBaseObject(inName as String) As KBaseObject",
          [](DataBase& db, std::string_view name) { return db.CreateBaseObject(name); }),
      Zelp_Method<"DataBase_DeleteBaseObject", kClear>(
          "DeleteBaseObject(inBO as KBaseObject)",
          [](DataBase& db, HostObject* table) { DeleteBaseObject(db, table); }),
      Zelp_Method<"DataBase_SetStructureEncryption", kClear>(
          "SetStructureEncryption(inKey as String)",
          [](DataBase& db, const Zelp_Key& key) { db.SetStructureEncryption(key); }),
      Zelp_Method<"DataBase_ChangeStructureEncryption", kClear>(
          "ChangeStructureEncryption(inOldKey as String,inNewKey as String)",
          [](DataBase& db, const Zelp_Key& oldKey, const Zelp_Key& newKey) {
            db.ChangeStructureEncryption(oldKey, newKey);
          }),
      Zelp_SetEncryptionMethod<DataBase, "DataBase">(),
      Zelp_ChangeEncryptionMethod<DataBase, "DataBase">(),
      Zelp_Method<"DataBase_Dump", kClear>(
          "Dump( inDumpFile as FolderItem, inDumpType as Integer )",
          [](DataBase& db, const Zelp_Path& file, ENG_DumpType type) {
            if (file) db.Dump(*file, type);
          }),
      Zelp_Method<"DataBase_LoadDump", kClear>(
          "LoadDump( inDumpFile as FolderItem, inNewDb as FolderItem, inDumpType as Integer )",
          [](DataBase& db, const Zelp_Path& file, const Zelp_Path& location, ENG_DumpType type) {
            if (file && location) db.LoadDump(*file, *location, type);
          }),
      Zelp_Method<"DataBase_SqlExecute", kClear>(
          "SqlExecute(Query as string, Binds() as String) as integer",
          [](DataBase& db, std::string_view statement, HostArray* binds) {
            return SqlExecute(db, statement, binds);
          }),
  };
  return kMethods;
}

}  // namespace

Zelp_ClassDefinition Zelp_DescribeDataBase(bool hostHasArrays) {
  const auto methods = GetMethods();
  Zelp_ClassDefinition definition =
      Zelp_Class("KDataBase", nullptr, GetProperties(),
                 hostHasArrays ? methods : methods.first(methods.size() - 1));
  definition.dataSize = 2 * sizeof(void*);  // the second word is not used
  definition.constructor = Zelp_Glue<"DataBase_Ctor", kKeep>(
      [](Zelp_Self self) { Zelp_Link(self.wrapper, DataBase::New()); });
  definition.destructor =
      Zelp_Glue<"DataBase_Destructor", kClear>([](DataBase& db) { db.Destroy(); });
  return definition;
}

}  // namespace korrindel
