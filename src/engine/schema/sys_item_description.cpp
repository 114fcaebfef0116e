/*
 * Holds the fixed list of kinds and brings the stored table into line with it, by filling an empty
 * one or by adding and relinking rows in an existing one. Lookups go from a kind to its record
 * through a map that FindKind rebuilds when the table's revision has moved. The rebuild walks the
 * table and so moves its current record, which Repair has to allow for.
 */
#include "engine/schema/sys_item_description.h"

#include "engine/link/object_ptr.h"
#include "engine/object_table.h"
#include "fields/text/varchar_field.h"

namespace korrindel {
namespace {

using enum KRN_FieldType;

// The rows of the items.
enum : RecID {
  // These are record numbers in a new table and, less one, positions in kRows, so they must follow
  // the order of its first rows: kField is 3, and kRows[2] is "Field".
  kDataBase = 1,
  kBaseObject,
  kField,
  kLink,
  kLinkBranch,
  kEnumType,
  kUser,
  kGroup,
  kProcedure,
  kEnumItem,
};

// Order and spelling are file format.
constexpr ENG_SysItemDescriptionRow kRows[] = {
    {-1, "Database"},
    {-2, "BaseObject"},
    {-3, "Field"},
    {-4, "Link"},
    {-5, "LinkBranch"},
    {-6, "EnumType"},
    {-7, "User"},
    {-8, "Group"},
    {-9, "Procedure"},
    {-10, "EnumItem"},
    {-100, "DateFormat", String, kDataBase},
    {-101, "DateSep", String, kDataBase},
    {-102, "TimeSep", String, kDataBase},
    {-103, "DateCentury1", Long, kDataBase},
    {-104, "DateCentury2", Long, kDataBase},
    {-105, "DateBound", Long, kDataBase},
    {-106, "Encrypted", Boolean, kDataBase},
    {-107, "StructureEncrypted", Boolean, kDataBase},
    {-108, "TimeOut", ULong, kDataBase},
    {-109, "Timer", LLong, kDataBase},
    {-110, "BaseObjectLastID", Long, kDataBase},
    {-111, "FieldLastID", Long, kDataBase},
    {-112, "EncryptedExample", VarChar, kDataBase},
    {-113, "EncStructExample", VarChar, kDataBase},
    {-114, "DscExtension", VarChar, kDataBase},
    {-115, "DatExtension", VarChar, kDataBase},
    {-116, "BlbExtension", VarChar, kDataBase},
    {-117, "IndExtension", VarChar, kDataBase},
    {-118, "MacCreator", VarChar, kDataBase},
    {-119, "MacDscType", VarChar, kDataBase},
    {-120, "MacDatType", VarChar, kDataBase},
    {-121, "MacBlbType", VarChar, kDataBase},
    {-122, "MacIndType", VarChar, kDataBase},
    {-200, "Name", VarChar, kBaseObject},
    {-201, "Encrypted", Boolean, kBaseObject},
    {-202, "BaseObjectID", Long, kBaseObject},
    {-203, "Parent", VarChar, kBaseObject},
    {-204, "InheritanceType", Short, kBaseObject},
    {-205, "Abstract", Boolean, kBaseObject},
    {-206, "EncryptedExample", VarChar, kBaseObject},
    {-207, "LastAutoID", ULong, kBaseObject},
    {-301, "Name", VarChar, kField},
    {-302, "Encrypted", Boolean, kField},
    {-303, "Type", Byte, kField},
    {-304, "FieldID", Long, kField},
    {-305, "Indexed", Boolean, kField},
    {-306, "Unique", Boolean, kField},
    {-307, "Nullable", Boolean, kField},
    {-308, "ByWords", Boolean, kField},
    {-309, "Compressed", Boolean, kField},
    {-310, "Method", Boolean, kField},
    {-311, "CaseInsensetive", Boolean, kField},
    {-312, "Unicode", Boolean, kField},
    {-313, "AutoInc", Boolean, kField},
    {-314, "Encoding", VarChar, kField},
    {-320, "MaxLength", ULong, kField},
    {-321, "Language", VarChar, kField},
    {-322, "Segment", ULong, kField},
    {-323, "Compression", UShort, kField},
    {-324, "Quality", UShort, kField},
    {-325, "MethodText", Text, kField},
    {-328, "MinValue", VarChar, kField},
    {-329, "MaxValue", VarChar, kField},
    {-330, "DefaultValue", VarChar, kField},
    {-331, "Constrain", VarChar, kField},
    {-332, "EncryptedExample", VarChar, kField},
    {-400, "Name", VarChar, kLink},
    {-401, "LinkType", Byte, kLink},
    {-402, "Target", VarChar, kLink},
    {-403, "DeletionControl", VarChar, kLink},
    {-404, "UpdateControl", VarChar, kLink},
    {-500, "Name", VarChar, kLinkBranch},
    {-501, "RelType", Byte, kLinkBranch},
    {-502, "DeletionControl", VarChar, kLinkBranch},
    {-503, "UpdateControl", VarChar, kLinkBranch},
    {-600, "Name", VarChar, kEnumType},
    {-700, "Name", VarChar, kUser},
    {-701, "Password", VarChar, kUser},
    {-800, "Name", VarChar, kGroup},
    {-900, "Name", VarChar, kProcedure},
    {-901, "ProcText", Text, kProcedure},
    {-1000, "EnumItemValue", VarChar, kEnumItem},
    {-1001, "EnumItemIndex", VarChar, kEnumItem},
};

}  // namespace

std::span<const ENG_SysItemDescriptionRow> ENG_SysItemDescriptions() { return kRows; }

ENG_SysItemDescription::ENG_SysItemDescription(ENG_DataBase& database)
    : ENG_BaseObject(Passkey(), database, {"sysItemDescription", kSysItemDescriptionID}),
      mKind(&GetTable().MakeField<BF_LONG>("Kind", KRN_FieldFlags::Unique)),
      mParentPtr(&AddSystemPointer("ParentPtr", *this, ENG_DeletionControl::Restrict)),
      mColumnName(&GetTable().MakeField<BF_VarChar>("ColumnName")),
      mColumnType(&GetTable().MakeField<BF_BYTE>("ColumnType")) {}

void ENG_SysItemDescription::Fill() {
  // The first row added to an empty table gets record 1, which makes the parentRow numbers true as
  // they stand: the properties of BaseObject point at 2, the second row.
  for (const ENG_SysItemDescriptionRow& row : kRows) AddRow(row);
}

void ENG_SysItemDescription::AddRow(const ENG_SysItemDescriptionRow& row) {
  SetBlank();
  mKind->SetValue(row.kind);
  // The number is right where record n holds row n. In a table that grew otherwise, the second
  // loop of Repair corrects it.
  mParentPtr->SetValue(row.parentRow);
  mColumnName->SetCString(row.columnName);
  mColumnType->SetValue(static_cast<uint8_t>(row.columnType));
  AddRecord();
}

void ENG_SysItemDescription::Repair() {
  // The missing rows all go in first, so that the loop after this one can find a record for every
  // parent.
  for (const ENG_SysItemDescriptionRow& row : kRows) {
    if (FindRow(row) == kNoRecord) AddRow(row);
  }
  for (const ENG_SysItemDescriptionRow& row : kRows) {
    // The row of an item has no parent, and its 0 would index kRows at -1 below.
    if (row.parentRow == kNoRecord) continue;
    // The parent is looked up by its kind, not by its position: should "Field" lie at record 90,
    // its properties are moved from 3 to 90.
    const RecID parent = FindRow(kRows[row.parentRow - 1]);
    // Both lookups come before GoToRecord, as either may reread the table and leave another record
    // current. A pointer that is right already is not written, so an intact table keeps its
    // revision and the map stays valid.
    if (!GoToRecord(FindRow(row)) || mParentPtr->GetValue() == parent) continue;
    mParentPtr->SetValue(parent);
    UpdateRecord();
  }
  Flush();
}

bool ENG_SysItemDescription::IsComplete(RecID record) {
  // A blank record has kind 0, which no row of kRows uses.
  return GoToRecord(record) && mKind->GetValue() != 0 && !mColumnName->GetText().empty();
}

RecID ENG_SysItemDescription::FindKind(KRN_SchemaKind kind) {
  // The remembered revision is empty at first, so the first call reads the table whatever its
  // revision is.
  if (mRecordsRevision != GetTable().GetRevision()) {
    mRecords.clear();
    for (bool more = FirstRecord(); more; more = NextRecord()) {
      // emplace leaves an existing entry alone, so if records 12 and 40 had the same kind, 12
      // would be found.
      mRecords.emplace(KRN_SchemaKind{mKind->GetValue()}, GetCurrentRecord());
    }
    mRecordsRevision = GetTable().GetRevision();
  }
  const auto found = mRecords.find(kind);
  return found == mRecords.end() ? kNoRecord : found->second;
}

}  // namespace korrindel
