/*
 * Runs a database's life from opening to closing over its set of volumes, and leaves what the
 * schema holds to the virtual operations of a derived class. Opening goes in stages: the volumes
 * are opened and checked, the system tables opened, an older format converted or the schema
 * loaded, and then the volumes accepted for writing. Closing goes the other way: write back, drop
 * the objects that refer to the volumes, close the volumes. The read-only flag, worked out once
 * while opening, decides later whether flushing, storing and header writes happen. The tables'
 * data files are shared objects counted by their users.
 */
#include "kernel/database/database.h"

#include <algorithm>

#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"
#include "kernel/cache/cache.h"
#include "kernel/database/database_file.h"
#include "kernel/volume/file_stream.h"

namespace korrindel {
namespace {

void SyncIfWritable(KRN_DataFile& volume) {
  if (!volume.IsReadOnly()) volume.Sync();
}

// The current format and those that ConvertOlderFormat knows.
bool IsKnownFormat(uint16_t version) {
  // OpenVolumes asks this before anything is converted, so a version handled in ConvertOlderFormat
  // must also stand in kConvertedFormatVersions, or its database is refused before the switch is
  // reached.
  return version == kCurrentFormatVersion ||
         std::ranges::find(kConvertedFormatVersions, version) != std::end(kConvertedFormatVersions);
}

}  // namespace

KRN_DataBase::KRN_DataBase() : mVolumes(*this), mDateTimeFormat(KRN_GetDefaultDateTimeFormat()) {}

// By now the overrides no longer count: this class's own steps close what a derived class left.
KRN_DataBase::~KRN_DataBase() {
  // Declared first so that it runs last, on the early return and after a failure alike: the
  // volumes are let go only when the objects that refer to them are gone.
  const KRN_ScopeExit dropVolumes([this] { mVolumes.Abandon(); });
  if (mVolumes.IsEmpty()) return;
  try {
    KRN_DataBase::Flush();
    KRN_DataBase::Reset();
    mVolumes.Close();
  } catch (...) {
    // The order matters: the blocks are discarded first, so that the objects Reset deletes find
    // nothing left to write back.
    DiscardUnwritten();
    const KRN_ScopeExit dropObjects([this] { KRN_DataBase::Reset(); });
  }
}

// ---- Opening and closing.

void KRN_DataBase::Create(std::string_view location, uint32_t segmentSize, KRN_StorageMode mode,
                          uint8_t byteOrderMark) {
  PrepareToOpen();
  if (!KRN_IsStorageMode(static_cast<uint32_t>(mode))) mode = KRN_StorageMode::DataBLOBIndex;
  mVolumes.Create(location, segmentSize, mode, byteOrderMark);
  // The flag goes into the header that OpenVolumes reads at the next open, where it refuses a
  // database with an encrypted structure when no key was given.
  if (mStructureCiphers) WriteStructureFlag();
  OpenSystemTables(/*creating=*/true);
  StoreStructure();
}

void KRN_DataBase::Open(std::string_view location, std::string_view password) {
  PrepareToOpen();
  // Covers every throw from here to Disarm. Refuse comes before CloseQuietly, whose Close would
  // otherwise treat the volumes as those of a database that had opened.
  KRN_ScopeExit undo([this] {
    mVolumes.Refuse();
    CloseQuietly();
  });
  OpenVolumes(location, password);
  OpenSystemTables(/*creating=*/false);
  ConvertFormat();
  // Needed for the current format, where ConvertFormat itself does not accept the volumes; after a
  // conversion this is a repeated call without effect.
  AcceptVolumes();
  undo.Disarm();
}

// Both checks come before Abandon, which would otherwise drop the volumes of a database in use.
// The flag is cleared because ComputeReadOnly can only turn it on.
void KRN_DataBase::PrepareToOpen() {
  if (!KRN_MainCache) throw xKRN_Exception(KRN_Error::CacheNotExists);
  if (IsOpen()) throw xKRN_Exception(KRN_Error::SystemFileInUse);
  mVolumes.Abandon();  // what a Create that failed at its first file has left
  mReadOnly = false;
}

// Refuses the database before any file is made, converted or rebuilt. The volumes stay unchanged
// until AcceptVolumes.
void KRN_DataBase::OpenVolumes(std::string_view location, std::string_view password) {
  const auto requirePassword = [&] {
    if (!CheckPassword(password)) throw xKRN_Exception(KRN_Error::WrongPassword);
  };

  mVolumes.OpenDescription(location);
  if (GetDescriptionVolume()->GetHeader().structureEncrypted == 1 && !mStructureCiphers) {
    throw xKRN_WrongStructureEncryptionKey();
  }
  // Checked with only the description volume open, so that a wrong password stops here before the
  // other volumes are touched, and once more after OpenExisting.
  requirePassword();
  mVolumes.OpenExisting(location);
  requirePassword();
  if (!IsKnownFormat(GetDescriptionVolume()->GetHeader().formatVersion)) {
    throw xKRN_CantReadDomain();
  }
  ComputeReadOnly();
}

void KRN_DataBase::AcceptVolumes() { mVolumes.Accept(); }

bool KRN_DataBase::WasFoundOpen() const {
  bool foundOpen = false;
  mVolumes.ForEach(
      [&foundOpen](const KRN_DataFile& volume) { foundOpen |= volume.WasFoundOpen(); });
  return foundOpen;
}

bool KRN_DataBase::MustRecover() const { return WasFoundOpen() && !mReadOnly; }

// One read-only volume among the primary ones makes the whole database read-only. It must run
// after OpenExisting, when they are all open.
void KRN_DataBase::ComputeReadOnly() {
  mVolumes.ForEachPrimary([this](KRN_DataFile& volume) { mReadOnly |= volume.IsReadOnly(); });
}

// If Flush throws, neither Reset nor the closing of the volumes has begun, so the database is
// still whole and Close can be tried again.
void KRN_DataBase::Close() {
  if (mVolumes.IsEmpty()) return;
  Flush();
  Reset();
  mVolumes.Close();
}

void KRN_DataBase::CloseQuietly() noexcept {
  const KRN_ScopeExit dropVolumes([this] { mVolumes.Abandon(); });
  try {
    Close();
  } catch (...) {
    DiscardUnwritten();
    const KRN_ScopeExit dropObjects([this] { Reset(); });
  }
}

void KRN_DataBase::NoteFailure() {
  mVolumes.ForEach([](KRN_DataFile& volume) { volume.NoteFailure(); });
}

// The objects that go write back what they hold, unless it is gone: after a failure, what follows
// it in the order of writing could name what never reached the disk.
void KRN_DataBase::DiscardUnwritten() noexcept {
  mVolumes.ForEach([](KRN_DataFile& volume) { volume.DiscardEmbeddedBlocks(); });
}

// Deletes the data files whatever their use counts, so references handed out by OpenDataBaseFile
// are invalid afterwards. The schema table is only detached here, not deleted.
void KRN_DataBase::Reset() {
  mSystemItem = nullptr;
  mDataBaseRecord = kNoRecord;
  mConvertingFrom393 = false;
  mTableFiles.clear();
}

bool KRN_DataBase::IsOpen() const {
  const KRN_DataFile* description = GetDescriptionVolume();
  return description && description->IsOpen();
}

void KRN_DataBase::RequireWritable() const {
  if (mReadOnly) throw xKRN_Exception(KRN_Error::SystemAccessDenied);
}

// Does nothing, and reports nothing, on a read-only database or without a main cache. Syncing
// follows FlushAll, since it can only wait for what has already been handed to the volumes.
void KRN_DataBase::Flush() {
  if (!KRN_MainCache || mReadOnly) return;
  // The main cache flushes the small one after each of its passes, since writing back the data,
  // and what waits for it to be stored, changes the volumes' tables.
  KRN_MainCache->FlushAll();
  mVolumes.ForEach(SyncIfWritable);
}

void KRN_DataBase::FlushDataVolumes() { mVolumes.ForEachPrimary(SyncIfWritable); }

void KRN_DataBase::Compact() {
  mVolumes.ForEach([](KRN_DataFile& volume) {
    if (!volume.IsReadOnly()) volume.Compact();
  });
}

void KRN_DataBase::CompactAll() {
  Compact();
  mVolumes.ForEach([](KRN_DataFile& volume) { volume.CompactMore(); });
}

bool KRN_DataBase::DiagnoseChains(const KRN_DataFile::FileNamer& name, std::string& details) const {
  bool sound = true;
  // The &= does not stop at the first unsound volume: each one is examined and can add to the
  // details.
  mVolumes.ForEach(
      [&](const KRN_DataFile& volume) { sound &= volume.DiagnoseChains(name, details); });
  return sound;
}

// ---- Volumes and properties.

KRN_DataFile* KRN_DataBase::GetIndexVolume(bool writable) {
  KRN_DataFile* volume = mVolumes.Get(KRN_VolumeRole::Index);
  // A read-only index volume is replaced by the temporary one only for callers that want to write;
  // without an index volume the result is null either way.
  return volume && writable && volume->IsReadOnly() ? &mVolumes.GetTemporaryVolume() : volume;
}

std::string KRN_DataBase::GetName() const {
  return mVolumes.IsEmpty() ? std::string() : GetDescriptionVolume()->GetName();
}

std::string KRN_DataBase::GetPath() const {
  return mVolumes.IsEmpty() ? std::string() : GetDescriptionVolume()->GetPath();
}

uint32_t KRN_DataBase::GetSegmentSize() const {
  const KRN_DataFile* volume = GetDataVolume() ? GetDataVolume() : GetDescriptionVolume();
  return volume ? volume->GetSegmentSize() : 0;
}

uint16_t KRN_DataBase::GetSchemaVersion() const {
  return IsOpen() ? GetDescriptionVolume()->GetHeader().schemaVersion : 0;
}

void KRN_DataBase::SetSchemaVersion(uint16_t version) {
  if (!IsOpen()) return;
  RequireWritable();
  // Set in the description volume's header alone; WriteVolumeHeaders reads it back from there and
  // copies it to the other volumes.
  GetDescriptionVolume()->GetHeader().schemaVersion = version;
  WriteVolumeHeaders();
}

void KRN_DataBase::WriteVolumeHeaders() {
  RequireWritable();
  mVolumes.ForEach([this, version = GetSchemaVersion()](KRN_DataFile& volume) {
    if (volume.IsReadOnly()) return;
    // While that conversion waits, the old format number stays in the headers, so the next open
    // takes the conversion path again.
    if (!mConvertingFrom393) volume.GetHeader().formatVersion = kCurrentFormatVersion;
    volume.GetHeader().schemaVersion = version;
    volume.WriteHeader();
    volume.Flush();
  });
}

void KRN_DataBase::SetDateFormat(KRN_DateOrder order) {
  mDateTimeFormat.dateOrder = order;
  StoreProperty(KRN_SchemaKind::DateFormat, KRN_FormatUnsigned(static_cast<uint8_t>(order)));
}

void KRN_DataBase::SetDateSeparator(char separator) {
  mDateTimeFormat.dateSeparator = separator;
  StoreProperty(KRN_SchemaKind::DateSep, UpToTerminator({&separator, 1}));
}

void KRN_DataBase::SetTimeSeparator(char separator) {
  mDateTimeFormat.timeSeparator = separator;
  StoreProperty(KRN_SchemaKind::TimeSep, UpToTerminator({&separator, 1}));
}

// ---- The schema.

void KRN_DataBase::StoreProperty(KRN_SchemaKind kind, std::string_view value) {
  // Without a system item the value is not stored, so the setters above then change only the
  // format in memory.
  if (mSystemItem) mSystemItem->SetProperty(mDataBaseRecord, kind, value);
}

bool KRN_DataBase::ReadFlag(KRN_SchemaKind kind) const {
  return mSystemItem && mSystemItem->GetIntProperty(mDataBaseRecord, kind) != 0;
}

void KRN_DataBase::ConvertFormat() {
  const uint16_t version = GetDescriptionVolume()->GetHeader().formatVersion;
  if (version == kCurrentFormatVersion) {
    // Must be set before LoadStructure, which chooses between the system tables and the stream by
    // it.
    KRN_LoadingFormatVersion = version;
    LoadStructure();
    return;
  }
  // A conversion writes to the volumes, so they are accepted before it rather than at the end of
  // Open.
  AcceptVolumes();
  if (!ConvertOlderFormat(version)) throw xKRN_CantReadDomain();
}

// Format 1 runs ConvertFrom1, ConvertFrom18 and ConvertFrom289 in turn, and only the last result
// counts. From 289 on, each format has a single step that must leave the schema loaded by itself.
bool KRN_DataBase::ConvertOlderFormat(uint16_t version) {
  switch (version) {
    case 1:
      ConvertFrom1(mReadOnly);
      [[fallthrough]];
    case 18:
      ConvertFrom18(mReadOnly);
      [[fallthrough]];
    case 289:
      return ConvertFrom289(mReadOnly);
    case 292:
      return ConvertFrom292(mReadOnly);
    case 384:
      return ConvertFrom384(mReadOnly);
    case 390:
      return ConvertFrom390(mReadOnly);
    case 393:
      return ConvertFrom393(mReadOnly);
    default:
      return false;
  }
}

void KRN_DataBase::LoadStructure() {
  // Format 390 still reads the stream, while 393 is above the limit and loads from the system
  // tables.
  if (KRN_LoadingFormatVersion > kLastStreamFormatVersion) {
    LoadSchema();
    return;
  }
  KRN_FileStream stream(*GetDescriptionVolume(), kStructureStreamID);
  stream.SetWriteThrough(true);
  KRN_FileCloser open(stream);
  ReadStructure(stream);
  open.Close();
}

void KRN_DataBase::StoreStructure() {
  if (!mReadOnly) StoreSchema();
}

// ---- The data files of tables.

KRN_DataBaseFile& KRN_DataBase::OpenDataBaseFile(KRN_FileID id) {
  // A file already open is shared and its count raised, so each call needs its own
  // ReleaseDataBaseFile.
  for (const auto& file : mTableFiles) {
    if (file->GetID() != id) continue;
    ++file->mUseCount;
    return *file;
  }
  // Looked up before the list grows, so a failure leaves no entry behind. Null means a kind that
  // is no table's, or a volume that is not there.
  KRN_DataFile* volume = GetVolumeOfTable(id.kind);
  if (!volume) throw xKRN_Exception(KRN_Error::AssertionNull);
  return *mTableFiles.emplace_back(std::make_unique<KRN_DataBaseFile>(*this, *volume, id));
}

KRN_DataFile* KRN_DataBase::GetVolumeOfTable(KRN_FileKind kind) {
  switch (kind) {
    case KRN_FileKind::Data:
      return GetDataVolume();
    case KRN_FileKind::SystemData:
      return GetDescriptionVolume();
    case KRN_FileKind::TemporaryData:
      // Temporary tables must be writable even when the index volume is not, in which case they go
      // to the temporary volume.
      return GetIndexVolume(/*writable=*/true);
    default:
      return nullptr;
  }
}

void KRN_DataBase::ReleaseDataBaseFile(const KRN_DataBaseFile& file) {
  const auto found = std::find_if(mTableFiles.begin(), mTableFiles.end(),
                                  [&](const auto& other) { return other.get() == &file; });
  // Files are matched by address, and one not in the list is ignored. With two users the first
  // release leaves the count at 1; the second deletes the object, and the caller's reference with
  // it.
  if (found != mTableFiles.end() && --(*found)->mUseCount == 0) mTableFiles.erase(found);
}

}  // namespace korrindel
