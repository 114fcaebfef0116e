// Nothing is written while a database opens until its schema has proved readable and its data key
// right. A wrong structure key shows only as garbage, and must not cost an index.
//
// A volume found not closed, or closed after a failure, may hold what a write cut short: the cache
// writes back each file apart, in an order that keeps the disk sound at every step, but a kill
// between two writes leaves the pieces that the next steps would have joined. A volume mends its
// own tables as it is accepted: it drops its temporary files, and frees the segments that no chain
// holds and those past what a file's length needs. Once the volumes are accepted, and before
// anything else reads, the open mends the rest, once, in this order (the system tables first, whose
// items the loading of the user tables reads, then each user table wholly, and last the volumes'
// files):
//
//   | over       | step                                      | against                           |
//   |------------|-------------------------------------------|-----------------------------------|
//   | each user  | finish the drop of a field whose item has | a drop whose renumbering reached  |
//   | table, as  | no name, before any file opens            | the volumes in part               |
//   | it loads   | (ENG_BaseObject::FinishDrop)              |                                   |
//   | each user  | check that each value file fits the       | a width in the schema other than  |
//   | table      | table's records in slots of its field's   | the one its slots were written in |
//   |            | width; also after a clean close           |                                   |
//   | each file  | cut the pages that no inventory names     | a page stored, its entry not      |
//   | each file  | make a VarChar store's references anew    | pages and references stored apart |
//   | each table | recount: give up the records past the     | a bitmap and its header stored    |
//   |            | highest counted, and store the count      | apart                             |
//   | each table | give up the values of records that it     | values stored before the table,   |
//   |            | does not count, and what no record names  | a deletion cut short              |
//   | each table | build every index anew                    | a value stored without its keys,  |
//   |            |                                           | the keys of a record given up     |
//   | volumes    | delete the files of a number that no base | a DROP TABLE cut short after the  |
//   |            | object of the schema has                  | schema stopped naming the table   |
//
// The schema's own VarChar references are made anew in memory before the schema proves readable,
// and stored with the rest. The indexes are built last, from the records and values that remain. A
// table opened again while the database is open (a new data key, a deletion of all records) mends
// nothing. A value file that does not fit its field's width is no step's to cut: its bytes stay as
// they are, and its values give a code.

#include <algorithm>
#include <unordered_map>

#include "engine/data_base.h"
#include "engine/link/link.h"
#include "engine/object_table.h"
#include "engine/schema/sys_item.h"
#include "engine/schema/sys_item_description.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/database_file.h"
#include "kernel/text/ascii.h"

namespace korrindel {
namespace {

using Kind = KRN_SchemaKind;

// Loads base objects in the order of their items, except that a parent comes before its children.
class BaseObjectLoader {
 public:
  BaseObjectLoader(ENG_SysItem& schema, std::span<const RecID> items) : mSchema(schema) {
    for (const RecID item : items) mItemsByName.emplace(ReadName(item, Kind::BaseObjectName), item);
    mItemsByName.erase("");
  }

  void Load(RecID item) {
    std::vector<RecID> lineage;
    RecID ancestor = item;
    for (; ancestor != kNoRecord && !mLoaded.contains(ancestor); ancestor = FindParent(ancestor)) {
      if (lineage.size() > mItemsByName.size()) throw xKRN_CantReadDomain();  // its own ancestor
      lineage.push_back(ancestor);
    }
    ENG_BaseObject* parent = ancestor == kNoRecord ? nullptr : mLoaded.at(ancestor);
    for (; !lineage.empty(); lineage.pop_back()) {
      parent = &ENG_BaseObject::Load(mSchema, lineage.back(), parent);
      mLoaded.emplace(lineage.back(), parent);
    }
  }

 private:
  std::string ReadName(RecID item, Kind kind) {
    return KRN_ToUpper(mSchema.GetPropertyValue(item, kind));
  }

  RecID FindParent(RecID item) {
    const auto found = mItemsByName.find(ReadName(item, Kind::BaseObjectParent));
    return found == mItemsByName.end() ? kNoRecord : found->second;
  }

  ENG_SysItem& mSchema;
  std::unordered_map<std::string, RecID> mItemsByName;
  std::unordered_map<RecID, ENG_BaseObject*> mLoaded;
};

}  // namespace

ENG_SysItem* ENG_DataBase::GetSysItem() const { return static_cast<ENG_SysItem*>(mSystemItem); }

void ENG_DataBase::ThrowUnreadableSchema() const {
  if (GetStructureCiphers()) throw xKRN_WrongStructureEncryptionKey();
  throw xKRN_CantReadDomain();
}

void ENG_DataBase::OpenSystemTables(bool creating) {
  ENG_CurrentDataBase = this;
  auto& dictionary = static_cast<ENG_SysItemDescription&>(
      AdoptBaseObject(std::make_unique<ENG_SysItemDescription>(*this)));
  auto& items =
      static_cast<ENG_SysItem&>(AdoptBaseObject(std::make_unique<ENG_SysItem>(*this, dictionary)));

  // In the older formats they stay closed, and so empty, until the conversion makes their files.
  if (GetDescriptionVolume()->GetHeader().formatVersion > kLastStreamFormatVersion) {
    const KRN_ValueRestorer noBuilds(mBuildsMissingIndexes, creating);
    for (const auto& object : mBaseObjects) {
      if (!creating && !object->GetTable().GetDataFile().Exists()) ThrowUnreadableSchema();
      object->OpenTables();
    }
  }
  mSystemItem = &items;
  if (creating) dictionary.Fill();
}

// ---- Loading

void ENG_DataBase::LoadSchema() {
  ENG_CurrentDataBase = this;
  ENG_SysItem& schema = *GetSysItem();
  const bool recovers = MustRecover();
  if (recovers) {
    for (const auto& object : mBaseObjects) object->GetTable().RecoverFiles();
  }
  try {
    mDataBaseRecord = schema.FindProperty(kNoRecord, Kind::DataBase);  // reads both tables whole
  } catch (const xKRN_Exception&) {
    ThrowUnreadableSchema();
  }
  if (mDataBaseRecord == kNoRecord) ThrowUnreadableSchema();
  if (mDataCiphers) CheckDataKey(mDataCiphers);
  AcceptVolumes();

  for (const auto& object : mBaseObjects) {
    if (recovers) object->GetTable().Recover();
    object->GetTable().BuildMissingIndexes();
  }
  LoadSettings();
  const size_t systemTables = mBaseObjects.size();
  {
    // The recovery builds every index of a table, once its records are known.
    const KRN_ValueRestorer noBuilds(mBuildsMissingIndexes, mBuildsMissingIndexes && !recovers);
    LoadBaseObjects();
  }
  for (size_t i = systemTables; i < mBaseObjects.size(); ++i) {
    KRN_Table& table = mBaseObjects[i]->GetTable();
    table.CheckSlotWidths(WasFoundOpen());
    if (recovers) table.Recover();
  }
  if (recovers) DeleteFilesOfNoTableOrField();
  for (const RecID item : schema.FindItems(mDataBaseRecord, Kind::Link)) {
    ENG_Link::Load(*this, schema, item);
  }
  UpdateBaseObjectLastID();
}

void ENG_DataBase::LoadSettings() {
  const auto number = [this](Kind kind) {
    return mSystemItem->GetIntProperty(mDataBaseRecord, kind);
  };
  const auto character = [this](Kind kind) {
    return mSystemItem->GetPropertyValue(mDataBaseRecord, kind)[0];  // of an empty text, zero
  };
  KRN_DateTimeFormat& format = GetDateTimeFormat();
  format.dateOrder = static_cast<KRN_DateOrder>(static_cast<uint8_t>(number(Kind::DateFormat)));
  format.dateSeparator = character(Kind::DateSep);
  format.timeSeparator = character(Kind::TimeSep);
  mBaseObjectLastID = number(Kind::BaseObjectLastID);
  mFieldLastID = number(Kind::FieldLastID);
  mTimeOut = number(Kind::TimeOut);
}

void ENG_DataBase::LoadBaseObjects() {
  const std::vector<RecID> items = GetSysItem()->FindItems(mDataBaseRecord, Kind::BaseObject);
  BaseObjectLoader loader(*GetSysItem(), items);
  for (const RecID item : items) loader.Load(item);
}

// ---- Storing

void ENG_DataBase::StoreSchema() {
  RequireOpen();
  if (IsReadOnly()) return;
  if (mDataBaseRecord == kNoRecord)
    mDataBaseRecord = mSystemItem->AddItem(kNoRecord, Kind::DataBase);
  StoreSettings();
  for (const auto& object : GetUserBaseObjects()) object->StoreSchema();
  for (ENG_Link* link : mLinks) {
    if (link->IsToBeStored()) link->StoreSchema();
  }
  Flush();
}

void ENG_DataBase::StoreSettings() {
  const auto store = [this](Kind kind, int32_t number) {
    mSystemItem->SetIntProperty(mDataBaseRecord, kind, number);
  };
  const KRN_DateTimeFormat& format = GetDateTimeFormat();
  SetDateFormat(format.dateOrder);
  SetDateSeparator(format.dateSeparator);
  SetTimeSeparator(format.timeSeparator);
  StoreKeyProperties(IsEncrypted());
  store(Kind::StructureEncrypted, GetSysItem()->IsEncrypted());
  store(Kind::BaseObjectLastID, mBaseObjectLastID);
  store(Kind::FieldLastID, mFieldLastID);
  store(Kind::TimeOut, mTimeOut);
}

// ---- Identifiers

int32_t ENG_DataBase::NextBaseObjectID() {
  if (mBaseObjectLastID >= ENG_BaseObject::kSysItemID - 1) {
    throw xENG_BaseObjectError(KRN_Error::WrongBaseNumber);
  }
  SetBaseObjectLastID(mBaseObjectLastID + 1);
  return mBaseObjectLastID;
}

void ENG_DataBase::UpdateBaseObjectLastID() {
  int32_t highest = 0;
  for (const auto& object : GetUserBaseObjects()) highest = std::max(highest, object->GetID());
  if (highest > mBaseObjectLastID) SetBaseObjectLastID(highest);
}

void ENG_DataBase::SetBaseObjectLastID(int32_t id) {
  RequireOpen();
  mBaseObjectLastID = id;
  mSystemItem->SetIntProperty(mDataBaseRecord, Kind::BaseObjectLastID, id);
  mSystemItem->Flush();
}

}  // namespace korrindel
