// KCursor, the result of a query.

#include "api/cursor.h"

#include "api/data_base.h"
#include "binding/classes/classes.h"
#include "binding/classes/shared_members.h"

namespace korrindel {
namespace {

using Cursor = APX_Cursor;

constexpr char kDefaultFieldDelimiter = '\t';
constexpr char kDefaultLineDelimiter = '\r';

void Destroy(Cursor& cursor) {
  const Zelp_DataBaseHold hold(cursor.GetDataBase());
  cursor.Destroy();
}

void Construct(HostObject* wrapper, APX_DataBase* db, std::string_view query) {
  if (auto* old = Zelp_ApiOf<Cursor>(wrapper)) Destroy(*old);
  if (!db) return;
  Cursor& cursor = db->NewCursor();
  Zelp_Link(wrapper, cursor);
  Zelp_OpenCursor(cursor, query);
}

constexpr auto Cursor_GetField = Zelp_Glue<"Cursor_GetField", kClear>(
    [](Cursor& cursor, uint16_t position) { return cursor.GetField(position); });
constexpr auto Cursor_GetFieldByName = Zelp_Glue<"Cursor_GetFieldByName", kClear>(
    [](Cursor& cursor, std::string_view name) { return cursor.FindField(name); });

// The typed forms of Field only promise a class. The wrapper has the class of its column.
template <Zelp_Literal kType>
Zelp_MethodDefinition ColumnByIndex() {
  return Zelp_Method(kJoined<kType, "Field(index as integer) as K", kType>.characters,
                     Cursor_GetField);
}

template <Zelp_Literal kType>
Zelp_MethodDefinition ColumnByName() {
  return Zelp_Method(kJoined<kType, "Field(name as string) as K", kType>.characters,
                     Cursor_GetFieldByName);
}

void Import(Cursor& cursor, std::string_view path, char fieldDelimiter, char lineDelimiter) {
  cursor.ImportText(path, fieldDelimiter, lineDelimiter, "Importing...");
}

void Export(Cursor& cursor, std::string_view path, char fieldDelimiter, char lineDelimiter) {
  cursor.ExportText(path, fieldDelimiter, lineDelimiter, "Exporting...");
}

template <auto kTransfer>
void Transfer(Cursor& cursor, const Zelp_Path& file, char fieldDelimiter = kDefaultFieldDelimiter,
              char lineDelimiter = kDefaultLineDelimiter) {
  if (file) kTransfer(cursor, *file, fieldDelimiter, lineDelimiter);
}

// One `char` for each delimiter that the host gives.
template <Zelp_Literal kName, auto kTransfer, class... Delimiters>
Zelp_MethodDefinition TransferMethod(const char* declaration) {
  return Zelp_Method<kName, kClear>(
      declaration, [](Cursor& cursor, const Zelp_Path& file, Delimiters... delimiters) {
        Transfer<kTransfer>(cursor, file, delimiters...);
      });
}

std::span<const Zelp_PropertyDefinition> GetProperties() {
  static const Zelp_PropertyDefinition kProperties[] = {
      Zelp_Property("DataBase", "KDataBase",
                    Zelp_Accessor<"Cursor_GetDataBase", kClear>(
                        [](Cursor& cursor) { return &cursor.GetDataBase(); })),
      Zelp_Property("SQLstring", "String",
                    Zelp_Getter<"Cursor_GetSQLString", kClear, Cursor, &Cursor::GetSQLString>()),
      Zelp_Property("FieldCount", "Integer",
                    Zelp_Getter<"Cursor_GetFieldCount", kClear, Cursor, &Cursor::GetFieldCount>()),
      Zelp_Property("RecordCount", "Integer",
                    Zelp_Getter<"Cursor_GetRecordCount", kClear, Cursor, &Cursor::GetRecordCount>(),
                    Zelp_Accessor<"Cursor_SetRecordCount", kClear>(
                        [](Cursor& cursor, uint32_t count) { cursor.SetRecordCount(count); })),
      Zelp_Property("CurrentPosition", "Integer",
                    Zelp_Getter<"Cursor_GetCurrentRecord", kClear, Cursor, &Cursor::GetPosition>(),
                    Zelp_Accessor<"Cursor_SetCurrentRecord", kClear>(
                        [](Cursor& cursor, uint32_t position) { cursor.SetPosition(position); })),
      Zelp_Property("ReadOnly", "Boolean",
                    Zelp_Getter<"Cursor_GetReadOnly", kClear, Cursor, &Cursor::IsReadOnly>()),
  };
  return kProperties;
}

std::span<const Zelp_MethodDefinition> GetMethods() {
  static const Zelp_MethodDefinition kMethods[] = {
      Zelp_Method<"Cursor_Ctor", kClear>(
          "KCursor(inDatabase as KDataBase, inSQLstr as string)",
          [](Zelp_Self self, APX_DataBase* db, std::string_view query) {
            Construct(self.wrapper, db, query);
          }),
      Zelp_Method("Field(index as integer) as KField", Cursor_GetField),
      Zelp_Method("Field(name as string) as KField", Cursor_GetFieldByName),

      // clang-format off
      ColumnByIndex<"Boolean">(), ColumnByName<"Boolean">(),
      ColumnByIndex<"Byte">(), ColumnByName<"Byte">(),
      ColumnByIndex<"Short">(), ColumnByName<"Short">(),
      ColumnByIndex<"UShort">(), ColumnByName<"UShort">(),
      ColumnByIndex<"Medium">(),
      Zelp_Method("UMedeiumField(name as string) as KMedium", Cursor_GetFieldByName),
      ColumnByIndex<"UMedium">(), ColumnByName<"UMedium">(),
      ColumnByIndex<"Long">(), ColumnByName<"Long">(),
      ColumnByIndex<"ULong">(), ColumnByName<"ULong">(),
      ColumnByIndex<"LLong">(), ColumnByName<"LLong">(),
      ColumnByIndex<"ULLong">(), ColumnByName<"ULLong">(),
      ColumnByIndex<"Float">(), ColumnByName<"Float">(),
      ColumnByIndex<"Double">(), ColumnByName<"Double">(),
      ColumnByIndex<"Date">(), ColumnByName<"Date">(),
      ColumnByIndex<"Time">(), ColumnByName<"Time">(),
      ColumnByIndex<"DateTime">(), ColumnByName<"DateTime">(),
      ColumnByIndex<"String">(), ColumnByName<"String">(),
      ColumnByIndex<"VarChar">(), ColumnByName<"VarChar">(),
      ColumnByIndex<"FixedBinary">(), ColumnByName<"FixedBinary">(),
      ColumnByIndex<"VarBinary">(), ColumnByName<"VarBinary">(),
      ColumnByIndex<"Blob">(), ColumnByName<"Blob">(),
      ColumnByIndex<"Text">(), ColumnByName<"Text">(),
      ColumnByIndex<"Picture">(), ColumnByName<"Picture">(),
      ColumnByIndex<"ObjectPtr">(), ColumnByName<"ObjectPtr">(),
      // clang-format on

      Zelp_Forward<"Cursor_SetRecBlank", Cursor, &Cursor::SetBlank>("SetBlank"),
      Zelp_Forward<"Cursor_AddRecord", Cursor, &Cursor::AddRecord>("Add as Boolean"),
      Zelp_Forward<"Cursor_DeleteRecord", Cursor, &Cursor::DeleteRecord>("Delete as Boolean"),
      Zelp_Forward<"Cursor_DeleteAllRecords", Cursor, &Cursor::DeleteAllRecords>(
          "DeleteAll as Boolean"),
      Zelp_Forward<"Cursor_DropRecord", Cursor, &Cursor::DropRecord>("DropRecord"),
      Zelp_Forward<"Cursor_UpdateRecord", Cursor, &Cursor::UpdateRecord>("Update as Boolean"),
      Zelp_Forward<"Cursor_UpdateAll", Cursor, &Cursor::UpdateAllRecords>("UpdateAll as Boolean"),
      Zelp_Forward<"Cursor_FirstRecord", Cursor, &Cursor::FirstRecord>("FirstRecord as Boolean"),
      Zelp_Forward<"Cursor_LastRecord", Cursor, &Cursor::LastRecord>("LastRecord as Boolean"),
      Zelp_Forward<"Cursor_PrevRecord", Cursor, &Cursor::PrevRecord>("PrevRecord as Boolean"),
      Zelp_Forward<"Cursor_NextRecord", Cursor, &Cursor::NextRecord>("NextRecord as Boolean"),

      TransferMethod<"Cursor_ImportASCII", Import, char, char>(
          "ImportText(File as FolderItem, FieldDelimeter as String, LineDelimeter as String)"),
      TransferMethod<"Cursor_ExportASCII", Export, char, char>(
          "ExportText(File as FolderItem, FieldDelimeter as String, LineDelimeter as String)"),
      TransferMethod<"Cursor_ImportASCII2", Import, char>(
          "ImportText(File as FolderItem, FieldDelimeter as String)"),
      TransferMethod<"Cursor_ExportASCII2", Export, char>(
          "ExportText(File as FolderItem, FieldDelimeter as String)"),
      TransferMethod<"Cursor_ImportASCII1", Import>("ImportText(File as FolderItem)"),
      TransferMethod<"Cursor_ExportASCII1", Export>("ExportText(File as FolderItem)"),
  };
  return kMethods;
}

}  // namespace

Zelp_ClassDefinition Zelp_DescribeCursor() {
  Zelp_ClassDefinition definition = Zelp_Class("KCursor", nullptr, GetProperties(), GetMethods());
  definition.destructor =
      Zelp_Glue<"Cursor_Destructor", kClear>([](Cursor& cursor) { Destroy(cursor); });
  return definition;
}

}  // namespace korrindel
