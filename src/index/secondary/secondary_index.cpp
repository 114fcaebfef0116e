/*
 * Takes a field's index file through its life: building it, loading it, checking it against the
 * table and changing its keys. OpenOrBuild is the gate: unless the loaded header still holds,
 * MakeReady builds a missing file, loads it and compares its key count with the table's record
 * count, deleting and building again on a mismatch. Inserting and removing hold the key lock, have
 * the readers finish before a page changes, and adjust the count last. An index that is not its
 * field's own skips the comparison.
 */
#include "index/secondary/secondary_index.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "fields/base_field.h"
#include "fields/column_reader.h"
#include "fields/field_owner.h"
#include "index/build/indexer_task.h"
#include "index/page/index_page.h"
#include "index/secondary/index_reader.h"
#include "index/table/table.h"
#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"
#include "kernel/database/database.h"

namespace korrindel {
namespace {

constexpr size_t kInventoryPagesAt = 0;
constexpr size_t kKeyCountAt = 4;
constexpr size_t kPageSizeAt = 8;
using HeaderBytes = std::array<uint8_t, 12>;

constexpr int kMaxOpenAttempts = 3;

KRN_DataFile& GetIndexVolume(const KRN_BaseField& field) {
  KRN_DataFile* volume = field.GetTable()->GetDataBase().GetIndexVolume(/*writable=*/false);
  if (volume == nullptr) throw xKRN_DatabaseIsNotOpened();
  return *volume;
}

KRN_KeyFormat GetKeyFormatOf(const KRN_BaseField& field) {
  return {field.GetType(), field.GetLanguage()};
}

std::string MakeBuildTitle(const KRN_BaseField& field) {
  std::string title = "Indexing: ";
  if (const KRN_FieldOwner* owner = field.GetOwner()) title += owner->GetName();
  return title + ':' + field.GetName();
}

}  // namespace

// The page object is not made here: mPage stays null until SetPage, and the destructor allows for
// that. The directory takes its entry count from the key descriptor, so mKeyDescriptor must stay
// declared before mDirectory.
KRN_SecondaryIndex::KRN_SecondaryIndex(uint16_t ordinal, KRN_BaseField& field, bool unique)
    : KRN_PageFile(GetIndexVolume(field),
                   {field.GetTable()->GetFileID().number, KRN_FileKind::Index, ordinal},
                   Kind::Index, kDataStart, kPageSize),
      mField(&field),
      mUnique(unique),
      mKeyFormat(GetKeyFormatOf(field)),
      mKeyDescriptor(field.GetKeyByteFunction()),
      mDirectory(*this, mKeyDescriptor.entryCount) {
  SetReadAheadSize(kReadAheadSize);
  SetWriteOrder(KRN_WriteOrder::Indexes);
}

KRN_SecondaryIndex::~KRN_SecondaryIndex() {
  LetReadersGo(/*readRest=*/false);
  ForgetKeyReader();
  if (!mPage) return;
  // Runs at the end of the body, thus after Unload, and calls Close until no user is left.
  const KRN_ScopeExit storeHeader([this] {
    while (IsOpen()) Close();
  });
  mPage->Unload();
}

void KRN_SecondaryIndex::SetPage(std::unique_ptr<KRN_IndexPage> page) { mPage = std::move(page); }

KRN_PhysicalPage& KRN_SecondaryIndex::GetPage() { return *mPage; }

KRN_Table& KRN_SecondaryIndex::GetTable() const { return *mField->GetTable(); }

// A reader that finishes takes itself out of the list, so the list is emptied first.
void KRN_SecondaryIndex::LetReadersGo(bool readRest) noexcept {
  for (KRN_IndexReader* reader : std::exchange(mReaders, {})) reader->LetGo(readRest);
}

bool KRN_SecondaryIndex::BelongsToField() const { return mField->GetIndex() == this; }

// The mirror leaves the column's fields as it goes.
void KRN_SecondaryIndex::ForgetKeyReader() noexcept {
  mKeyReaderSource = nullptr;
  mKeyReader.reset();
}

// ---- The file

void KRN_SecondaryIndex::Create() {
  if (Exists()) return;
  FollowField();
  // The constructor asks for the index volume without write access, so the file has to move before
  // it is written.
  MoveToWritableVolume();
  mKeyCount = 0;
  KRN_PageFile::Create();
}

bool KRN_SecondaryIndex::OpenOrBuild(uint32_t pendingRecords) {
  const bool built = !IsReady() && MakeReady(pendingRecords);
  // The base class's Open, since the virtual one leads back here.
  KRN_PageFile::Open();
  return built;
}

bool KRN_SecondaryIndex::MakeReady(uint32_t pendingRecords) {
  // Where the volume cannot be written, the flag stays set and the existing file is loaded as it
  // is.
  if (mDamaged && GetVolume().IsWritable()) {
    Delete();
    mDamaged = false;
  }
  for (int attempt = 0; attempt < kMaxOpenAttempts; ++attempt) {
    const bool built = !Exists();
    Build();
    if (Exists()) {
      Load();
      // Say the table has 10 records, the last one stored but not yet entered. An existing index
      // with a count of 9 is current, as 9 + 1 = 10, and false tells InsertKeys to enter the keys.
      // An index built just now has read all 10, so nothing is pending, and true tells it to skip
      // them. A link's index is created empty, so it gives false even when new.
      if (IsUpToDate(built ? 0 : pendingRecords)) return built && BelongsToField();
    }
    Delete();
  }
  throw xKRN_FailToBuild();
}

void KRN_SecondaryIndex::Load() {
  // Stays false when a step below throws, so that the next use goes through MakeReady again.
  mReady = false;
  FollowField();
  NotingDamage([this] {
    KRN_PageFile::Open();
    KRN_ScopeExit close([this] { Close(); });
    mDirectory.Load();
    mPage->ForgetPages();
    close.RunNow();
  });
  mReady = true;
}

// A field's language and key may change while its index has no file, or is not loaded.
void KRN_SecondaryIndex::FollowField() {
  ForgetKeyReader();
  mKeyFormat = GetKeyFormatOf(*mField);
  if (!BelongsToField()) return;
  mField->RequireKey();
  const KRN_Ciphers& ciphers = mField->GetCiphers();
  // Only an index without encryption takes the field's; one set earlier is kept.
  if (ciphers && !GetEncryption()) SetEncryption(ciphers.encryption, ciphers.decryption);
}

void KRN_SecondaryIndex::Delete() {
  // The readers must read the rest while the file is still there. The same call in Reset then
  // finds their list empty.
  LetReadersGo();
  KRN_PageFile::Delete();
  Reset();
  if (BelongsToField()) mField->DropSortMap();
}

void KRN_SecondaryIndex::Reset() {
  LetReadersGo();
  ForgetKeyReader();
  KRN_PageFile::Reset();
  mReady = false;
  mKeyCount = 0;
}

void KRN_SecondaryIndex::Build() {
  const KRN_MutexLocker lock(mBuildLock);
  // A second thread that waited for the lock finds the file made by the first and leaves it alone.
  if (Exists()) return;
  // With no records to read, an empty file with a count of 0 is already complete.
  if (!BelongsToField() || GetTable().GetRecordCount() == 0) return Create();

  const KRN_Error result =
      KRN_RunTask(std::make_unique<KRN_IndexerTask>(MakeBuildTitle(*mField), *this));
  if (result != KRN_Error::None) throw xKRN_Exception(result);
}

void KRN_SecondaryIndex::Rebuild() {
  // A build without the field's key would fail, and so must not start by deleting.
  FollowField();
  Delete();
  Build();
}

bool KRN_SecondaryIndex::IsEmpty() const {
  const uint64_t length = GetLength();
  // The smallest file is 2048 + 1024 = 3072 bytes: the header area and one inventory page. Length
  // 0 (nothing written) and 3072 are empty, 4096 has an index page, and anything from 1 to 3071 is
  // a truncated file.
  const uint64_t emptyLength = kDataStart + GetPageSize();
  if (length != 0 && length < emptyLength) throw xKRN_SXCorrupted();
  return length <= emptyLength;
}

bool KRN_SecondaryIndex::IsUpToDate(uint32_t pendingRecords) const {
  return !BelongsToField() || mKeyCount + pendingRecords == GetTable().GetRecordCount();
}

KRN_PageFile::Geometry KRN_SecondaryIndex::ReadHeader() {
  // A header read afresh outdates the directory and the page object. Load sets the flag again once
  // both have followed.
  mReady = false;
  mKeyCount = ReadNumber<uint32_t>(kKeyCountAt);
  // Every index is written with pages of kPageSize; older ones stored a smaller number.
  if (ReadNumber<uint32_t>(kPageSizeAt) > kPageSize) throw xKRN_SXCorrupted();
  return {ReadNumber<uint16_t>(kInventoryPagesAt), kPageSize};
}

void KRN_SecondaryIndex::WriteHeader() {
  // Zeroed first, as no store below reaches bytes 2 and 3.
  HeaderBytes header{};
  KRN_Store<uint16_t>(&header[kInventoryPagesAt], GetInventoryPageCount(), GetByteOrder());
  KRN_Store<uint32_t>(&header[kKeyCountAt], mKeyCount, GetByteOrder());
  KRN_Store<uint32_t>(&header[kPageSizeAt], GetPageSize(), GetByteOrder());
  WriteTo(0, header);
}

void KRN_SecondaryIndex::SetKeyCount(uint32_t count) {
  mKeyCount = count;
  MarkHeaderDirty();
}

// ---- Changes

void KRN_SecondaryIndex::InsertKeys(std::span<const KRN_Key> keys, RecID record) {
  const KRN_MutexLocker lock(mKeyLock);
  const bool built = OpenOrBuild(/*pendingRecords=*/1);
  KRN_ScopeExit close([this] { Close(); });
  if (!built) {
    LetReadersGo();
    for (const KRN_Key key : keys) mPage->Insert(key, record);
    // One per record, whatever the number of keys: a record with three keys adds 1, and so does a
    // null with none. Otherwise the count would no longer match the table's.
    SetKeyCount(mKeyCount + 1);
  }
  close.RunNow();
}

void KRN_SecondaryIndex::RemoveKeys(std::span<const KRN_Key> keys, RecID record) {
  const KRN_MutexLocker lock(mKeyLock);
  // Without a file there is nothing to undo, and a later build reads the table as it then is.
  if (!IsReady() && !Exists()) return;
  KRN_FileCloser use(*this);
  LetReadersGo();
  for (const KRN_Key key : keys) mPage->Remove(key, record);
  SetKeyCount(mKeyCount - 1);
  use.Close();
}

void KRN_SecondaryIndex::DoInsertKey(KRN_Key key, RecID record) { mPage->Insert(key, record); }

}  // namespace korrindel
