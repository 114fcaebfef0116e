// The database's lists and passes. Its schema is in data_base_schema.cpp, and its key in
// data_base_keys.cpp.

#include "engine/data_base.h"

#include <algorithm>
#include <utility>

#include "engine/link/link.h"
#include "engine/link/object_ptr.h"
#include "engine/object_table.h"
#include "engine/registered_cursor.h"
#include "engine/schema/sys_item.h"
#include "kernel/base/ownership.h"
#include "kernel/base/path.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/schema.h"
#include "kernel/text/ascii.h"
#include "kernel/volume/embeded_file.h"

namespace korrindel {
namespace {

ENG_DumpFactories gDumpFactories;

template <class List, class Test>
ENG_BaseObject* FindIn(const List& objects, Test test) {
  for (const auto& object : objects) {
    if (test(*object)) return &*object;
  }
  return nullptr;
}

}  // namespace

ENG_DataBase::ENG_DataBase() {
  ENG_RegisterObjectPtrClass();
  ENG_CurrentDataBase = this;
}

ENG_DataBase::~ENG_DataBase() {
  CloseQuietly();
  DiscardCursors();  // those that were made while it was closed
  if (ENG_CurrentDataBase == this) ENG_CurrentDataBase = nullptr;
}

// An ObjectPtr field leaves the list of its target as it goes, so every base object outlasts all
// tables. Children stand behind their parents, and go before them.
void ENG_DataBase::Reset() {
  DiscardCursors();
  while (!mTemporaries.empty()) mTemporaries.back()->DestroyTables();
  mOwnedLinks.clear();
  mSystemItem = nullptr;
  std::for_each(mBaseObjects.rbegin(), mBaseObjects.rend(),
                [](const auto& object) { object->DestroyTables(); });
  while (!mBaseObjects.empty()) mBaseObjects.pop_back();

  mBaseObjectLastID = 0;
  mFieldLastID = 0;
  ReleaseKeys();
  KRN_DataBase::Reset();
}

void ENG_DataBase::RequireOpen() const {
  if (!mSystemItem) throw xKRN_DatabaseIsNotOpened();
}

// ---- Base objects

std::span<const std::unique_ptr<ENG_BaseObject>> ENG_DataBase::GetUserBaseObjects() const {
  return GetBaseObjects().subspan(std::min<size_t>(kSystemTableCount, mBaseObjects.size()));
}

ENG_BaseObject* ENG_DataBase::FindBaseObject(std::string_view name) const {
  name = KRN_KeptPropertyText(name);
  if (name.empty()) return nullptr;
  return FindIn(mBaseObjects, [name](const ENG_BaseObject& object) {
    return KRN_EqualsNoCase(object.GetName(), name);
  });
}

ENG_BaseObject* ENG_DataBase::FindBaseObjectByID(int32_t id) const {
  return FindIn(mBaseObjects, [id](const ENG_BaseObject& object) { return object.GetID() == id; });
}

ENG_BaseObject* ENG_DataBase::FindTemporaryBaseObject(int32_t id) const {
  return FindIn(mTemporaries, [id](const ENG_BaseObject& object) { return object.GetID() == id; });
}

ENG_BaseObject* ENG_DataBase::CreateBaseObject(std::string_view name, ENG_BaseObject* parent,
                                               ENG_InheritanceType type) {
  RequireOpen();
  if (IsReadOnly()) return nullptr;
  if (FindBaseObject(name)) throw xENG_BaseObjectError();
  if (IsEncrypted() && !mDataCiphers) throw xKRN_WrongEncryptionKey();

  ENG_BaseObject& object = ENG_BaseObject::Create(*this, name, parent, type);
  KRN_ScopeExit undo([&] {
    const RecID item = object.GetSchemaID();
    DestroyBaseObject(object);
    mSystemItem->DeleteItem(item);
  });
  object.StoreSchema();
  object.OpenTables();
  undo.Disarm();
  return &object;
}

int32_t ENG_DataBase::NextTemporaryBaseObjectID() const {
  int32_t id = -1;
  while (FindTemporaryBaseObject(id)) --id;
  return id;
}

ENG_BaseObject& ENG_DataBase::AdoptBaseObject(std::unique_ptr<ENG_BaseObject> object) {
  return *mBaseObjects.emplace_back(std::move(object));
}

void ENG_DataBase::DestroyBaseObject(const ENG_BaseObject& object) {
  KRN_TakeOut(mBaseObjects, object);
}

// ---- Links and cursors

ENG_Link& ENG_DataBase::AdoptLink(std::unique_ptr<ENG_Link> link) {
  return *mOwnedLinks.emplace_back(std::move(link));
}

void ENG_DataBase::DestroyLink(const ENG_Link& link) { KRN_TakeOut(mOwnedLinks, link); }

ENG_RegisteredCursor::ENG_RegisteredCursor(ENG_DataBase& database) : mDataBase(&database) {
  database.mCursors.push_back(this);
}

ENG_RegisteredCursor::~ENG_RegisteredCursor() {
  if (mDataBase) std::erase(mDataBase->mCursors, this);
}

// One cursor's owner may destroy others with it, so the list is consulted anew each time.
void ENG_DataBase::DiscardCursors() {
  while (!mCursors.empty()) {
    ENG_RegisteredCursor* cursor = mCursors.back();
    mCursors.pop_back();
    cursor->mDataBase = nullptr;
    cursor->Discard();
  }
}

// ---- Passes

void ENG_DataBase::Reindex() {
  for (const auto& object : mBaseObjects) object->Reindex();
}

void ENG_DataBase::DefragmentIndexes() {
  for (const auto& object : mBaseObjects) object->DefragmentIndexes();
}

void ENG_DataBase::Defragment() {
  DefragmentIndexes();
  CompactAll();
}

bool ENG_DataBase::Diagnose(std::string& report, bool verbose) {
  bool sound = true;
  for (const auto& object : mBaseObjects) sound &= object->Diagnose(report, verbose);
  ForEachVolume(
      [&](const KRN_DataFile& volume) { sound &= DiagnoseVolume(volume, report, verbose); });
  return sound;
}

namespace {

std::string NameOfFile(KRN_FileID id) {
  return std::string(KRN_NameOfFile(id)) + " (" + KRN_DescribeFileID(id) + ")";
}

bool IsSetAside(KRN_FileID id) {
  return !id.IsTemporary() && id.ordinal == KRN_BaseField::kSetAsideNumber;
}

}  // namespace

bool ENG_DataBase::DiagnoseSetAsideFiles(uint32_t tableNumber, std::string& details) const {
  bool sound = true;
  ForEachVolume([&](const KRN_DataFile& volume) {
    for (const KRN_FileID id : volume.ListFiles()) {
      if (id.number != tableNumber || !IsSetAside(id)) continue;
      details += "(!) Minor problem: " + NameOfFile(id) + " belongs to no field.\n";
      sound = false;
    }
  });
  return sound;
}

bool ENG_DataBase::DiagnoseVolume(const KRN_DataFile& volume, std::string& report,
                                  bool verbose) const {
  std::string findings;
  bool sound = volume.DiagnoseChains(
      [&](KRN_FileID id) -> std::optional<std::string> {
        if (OwnsFilesOfNumber(id.number)) return std::nullopt;
        return NameOfFile(id);
      },
      findings);
  for (const KRN_FileID id : volume.ListFiles()) {
    if (!IsFileOfNoTable(id)) continue;
    findings += "(!) Minor problem: " + NameOfFile(id) + " belongs to no table.\n";
    sound = false;
  }
  sound &= volume.DiagnoseUnheldSegments(findings);
  if (verbose) {
    const std::string rule = std::string(72, '*') + '\n';
    report += rule + "* Volume: \"" + std::string(KRN_FileNameOfPath(volume.GetPath())) + "\"\n" +
              rule + (sound ? "All right.\n\n" : "Problems found.\n\n" + findings + "\n\n");
  }
  return sound;
}

bool ENG_DataBase::IsFileOfNoTable(KRN_FileID id) const {
  return !id.IsTemporary() && id.kind != KRN_FileKind::StructureStream &&
         !OwnsFilesOfNumber(id.number);
}

bool ENG_DataBase::OwnsFilesOfNumber(uint32_t number) const {
  const auto owns = [number](const ENG_BaseObject& object) {
    return object.GetTable().GetFileID().number == number;
  };
  return FindIn(mBaseObjects, owns) || FindIn(mTemporaries, owns);
}

// The schema stops naming a dropped table before its files go, so whatever the volumes hold of a
// number that no base object of the loaded schema has is no table's. The same holds for a dropped
// field's files once they are set aside and its item is gone: the drops that the open finished
// have deleted theirs by now.
void ENG_DataBase::DeleteFilesOfNoTableOrField() {
  ForEachVolume([&](KRN_DataFile& volume) {
    if (!volume.IsWritable()) return;
    for (const KRN_FileID id : volume.ListFiles()) {
      // A damaged chain may run through another file's segments.
      if ((IsFileOfNoTable(id) || IsSetAside(id)) && volume.CanRead(id)) {
        KRN_EmbededFile(volume, id).Delete();
      }
    }
  });
}

// ---- Dumps

void ENG_RegisterDumpFactories(const ENG_DumpFactories& factories) { gDumpFactories = factories; }

void ENG_DataBase::Dump(std::string_view path, ENG_DumpType type) {
  if (type != ENG_DumpType::SQL && type != ENG_DumpType::XML) return;
  RequireOpen();
  RequireKeys();
  if (!gDumpFactories.makeWriter) return;
  if (const auto writer = gDumpFactories.makeWriter(path, type)) writer->DumpDataBase(*this);
}

void ENG_DataBase::LoadDump(std::string_view dumpPath, std::string_view newDataBasePath,
                            ENG_DumpType type) {
  if (!gDumpFactories.makeLoader) return;
  if (const auto loader = gDumpFactories.makeLoader(dumpPath, newDataBasePath, type)) {
    loader->Load(*this);
  }
}

}  // namespace korrindel
