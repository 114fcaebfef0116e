// A volume's life: creating, opening, storing its tables, closing.

#include "kernel/volume/data_file.h"

#include <algorithm>
#include <array>
#include <utility>

#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"
#include "kernel/cache/cache.h"
#include "kernel/volume/allocation_table.h"
#include "kernel/volume/files_table.h"

namespace korrindel {
namespace {

using Record = KRN_FilesTableRecord;

constexpr uint32_t kTable = KRN_FilesTableEmb::kOwnIndex;
constexpr uint16_t kLastOldLayoutVersion = 393;
constexpr std::string_view kTemporaryPrefix = "kol";

void Check(bool isSound) {
  if (!isSound) throw xKRN_DataFileError();
}

uint32_t NormalizeSegmentSize(uint32_t size) {
  return std::clamp(static_cast<uint32_t>(RoundDown(size, kChunkSize)),
                    KRN_DataFile::kMinSegmentSize, KRN_DataFile::kMaxSegmentSize);
}

bool HasOldLayout(const KRN_DataFileHeader& header) {
  return header.formatVersion <= kLastOldLayoutVersion &&
         header.layoutMark != KRN_DataFileHeader::kConvertedLayout;
}

// Widening the table of a version that the database goes on to refuse would spoil the volume for
// the program that made it.
void RequireConvertedVersion(const KRN_DataFileHeader& header) {
  if (HasOldLayout(header) && std::ranges::find(kConvertedFormatVersions, header.formatVersion) ==
                                  std::end(kConvertedFormatVersions)) {
    throw xKRN_CantReadDomain();
  }
}

}  // namespace

KRN_DataFile::KRN_DataFile(std::string_view path, KRN_VolumeOwner* owner)
    : KRN_FileWin(path, KRN_SmallCache), mOwner(owner) {}

KRN_DataFile::~KRN_DataFile() {
  try {
    while (IsOpen()) KRN_DataFile::Close();
  } catch (...) {
    Unload();
  }
  for (KRN_EmbededFile* file : mFileObjects) file->mVolume = nullptr;
}

void KRN_DataFile::Create(uint32_t segmentSize, uint8_t storageMode, uint8_t byteOrderMark) {
  KRN_FileWin::Create();
  Format(segmentSize, storageMode, byteOrderMark);
}

std::unique_ptr<KRN_DataFile> KRN_DataFile::CreateTemporary(KRN_VolumeOwner* owner,
                                                            uint32_t segmentSize,
                                                            uint8_t storageMode) {
  auto volume = std::make_unique<KRN_DataFile>(CreateTemporaryFile(kTemporaryPrefix), owner);
  volume->mTemporary = true;
  KRN_ScopeExit undo([&] { volume->Delete(); });
  volume->Format(segmentSize, storageMode, KRN_DataFileHeader::kNativeMark);
  undo.Disarm();
  return volume;
}

// Turns an empty file into a volume of two segments: the allocation table and the files table.
void KRN_DataFile::Format(uint32_t segmentSize, uint8_t storageMode, uint8_t byteOrderMark) {
  OpenStorage();
  const KRN_ScopeExit close([&] { Unload(); });
  mAccepted = true;

  mHeader = {.byteOrderMark = byteOrderMark == 0 ? KRN_DataFileHeader::kNativeMark : byteOrderMark,
             .layoutMark = KRN_DataFileHeader::kCreatedLayout,
             .formatVersion = kCurrentFormatVersion,
             .schemaVersion = 1,
             .segmentSize = NormalizeSegmentSize(segmentSize),
             .tableSegmentCount = 1,
             .storageMode = storageMode};
  mAllocation = std::make_unique<KRN_AllocationTable>(std::vector<uint32_t>(), 0, 0);
  mAllocation->Extend(GetEntriesPerSegment());
  SetSegmentCount(2);
  mAllocation->TakeNextSegment();
  mAllocation->AppendSegment(kTable);
  mFilesTable =
      std::make_unique<KRN_FilesTableEmb>(*this, std::vector{Record{.id = kFilesTableID}});
  UpdateOwnRecord();
  StoreTables();
}

void KRN_DataFile::Open() {
  if (IsOpen()) {
    ++mOpenCount;
    return;
  }
  OpenUnchanged();
  Accept();
}

void KRN_DataFile::OpenUnchanged() {
  if (IsOpen()) {
    ++mOpenCount;
    return;
  }
  OpenStorage();
  KRN_ScopeExit refuse([&] { Unload(); });
  LoadHeader();
  LoadAllocationTable();
  LoadFilesTable();
  UpdateOpenFiles();
  mFoundOpen = mHeader.openMark != 0;
  refuse.Disarm();
}

void KRN_DataFile::Accept() {
  if (!IsOpen() || mAccepted) return;
  KRN_ScopeExit refuse([&] { Unload(); });
  RequireConvertedVersion(mHeader);
  mAccepted = true;
  if (!IsReadOnly()) {
    if (!mFoundOpen) SetOpenMark(1);
    if (HasOldLayout(mHeader)) ConvertOldLayout();
    if (mFoundOpen) DeleteTemporaryFiles();
    if (mFoundOpen) ReclaimUnheldSegments();
  }
  refuse.Disarm();
}

void KRN_DataFile::RequireAcceptable() const {
  if (!mAccepted) RequireConvertedVersion(mHeader);
}

void KRN_DataFile::OpenStorage() {
  KRN_FileWin::Open();
  // Segments are transferred directly, so no cached block may reach into one.
  SetBlockLengthLimit(kChunkSize);
}

void KRN_DataFile::LoadHeader() {
  KRN_DataFileHeader::Bytes bytes;
  ReadFrom(0, bytes);
  const KRN_DataFileHeader header = KRN_DataFileHeader::Decode(bytes);
  if (header.formatVersion > kCurrentFormatVersion) throw xKRN_CantOpenNewVersion();

  Check(header.segmentSize == NormalizeSegmentSize(header.segmentSize));
  const uint64_t tableSize = uint64_t{header.tableSegmentCount} * header.segmentSize;
  Check(tableSize != 0 && tableSize / sizeof(uint32_t) < KRN_AllocationTable::kLast);
  Check(kHeaderAreaSize + tableSize < GetLength());
  mHeader = header;
  mFoundLayoutMark = header.layoutMark;
}

void KRN_DataFile::LoadAllocationTable() {
  std::vector<uint32_t> entries(size_t{mHeader.tableSegmentCount} * GetEntriesPerSegment());
  ReadExactly(kHeaderAreaSize, AsMutableBytes(entries));
  if (IsForeign()) KRN_SwapInPlace<uint32_t>(entries.data(), entries.size());
  const uint64_t segmentCount = (GetLength() - kHeaderAreaSize) / GetSegmentSize();
  mAllocation = std::make_unique<KRN_AllocationTable>(std::move(entries), mHeader.tableSegmentCount,
                                                      segmentCount);
}

void KRN_DataFile::LoadFilesTable() {
  mAllocation->LoadChain(kTable, mHeader.filesTableSegment);
  Check(!mAllocation->IsDamaged(kTable));

  if (HasOldLayout(mHeader)) NoticeWidenedTable();
  const size_t recordSize = HasOldLayout(mHeader) ? Record::kOldSize : Record::kSize;
  std::vector<uint8_t> bytes(recordSize);
  ReadFromFile(kTable, 0, bytes);
  const Record own = Record::Decode(bytes, GetByteOrder());
  // The header is stored before the table, so after a crash its own record may still name the
  // segment that the table has moved from.
  Check(own.id == kFilesTableID);
  Check(own.length != 0 && own.length % recordSize == 0 && own.length <= GetRoom(kTable));
  // The header is stored just before the table, so after a crash it may count the records that
  // were added since the table was last stored: one, or the temporary files that waited.
  Check(mHeader.recordsInUse != 0 &&
        (mHeader.openMark != 0 || mHeader.recordsInUse - 1 <= own.length / recordSize));

  bytes.resize(own.length);
  ReadFromFile(kTable, 0, bytes);
  std::vector<Record> records;
  for (ByteSpan rest = bytes; !rest.empty(); rest = rest.subspan(recordSize)) {
    const auto index = static_cast<uint32_t>(records.size());
    const Record& record =
        records.emplace_back(Record::Decode(rest.first(recordSize), GetByteOrder()));
    if (index == kTable || record.IsFree()) continue;
    // A record of a kind that no file has is damage, not a file to be dropped or made anew.
    Check(IsKnownKind(record.id.kind));
    mAllocation->LoadChain(index, record.firstSegment);
  }
  mFilesTable = std::make_unique<KRN_FilesTableEmb>(*this, records);
}

// A failure may have come between the widening of the table and the header that tells of it. The
// table's own record shows that, as its identifier lies elsewhere in each layout.
void KRN_DataFile::NoticeWidenedTable() {
  std::array<uint8_t, Record::kSize> bytes{};
  ReadFromFile(kTable, 0, bytes);
  if (Record::Decode(std::span(bytes).first(Record::kOldSize), GetByteOrder()).IsFree() &&
      Record::Decode(bytes, GetByteOrder()).id == kFilesTableID) {
    mHeader.layoutMark = KRN_DataFileHeader::kConvertedLayout;
  }
}

// The table is rewritten in place, so whatever may fail for want of space comes first.
void KRN_DataFile::ConvertOldLayout() {
  ReserveSegments(kTable, mFilesTable->GetLength());
  UpdateOwnRecord();
  StoreTables();

  mFilesTable->MarkAllChanged();
  mFilesTable->Flush();
  mHeader.layoutMark = KRN_DataFileHeader::kConvertedLayout;
  mWidened = true;
  WriteHeader();
  StoreTables();
}

void KRN_DataFile::DeleteTemporaryFiles() {
  for (uint32_t file = kTable + 1; file < mFilesTable->GetRecordCount(); ++file) {
    if (mFilesTable->ReadRecord(file).id.IsTemporary()) RemoveFile(file);
  }
}

// A crash between the steps in which the tables are stored can leave space that no file holds: the
// segments that the allocation table took before the link to them or the length that they were
// taken for was stored, those that a cut or a removal had not freed yet, and the end of a volume
// lengthened for segments that the table did not come to describe. Segments that no chain holds
// are freed only when every chain is whole and as long as its file, as otherwise they may be the
// rest of a file whose chain was damaged. The header and the table's own record, which may be a
// step behind the table, are brought in line with it.
void KRN_DataFile::ReclaimUnheldSegments() {
  FreeSegmentsPastLengths();
  bool chainsAreSound = !mAllocation->HasDamagedFiles();
  for (uint32_t file = kTable; chainsAreSound && file < mFilesTable->GetRecordCount(); ++file) {
    chainsAreSound = GetFileLength(file) <= GetRoom(file);
  }
  if (chainsAreSound) mAllocation->FreeUnheldSegments();
  UpdateOwnRecord();
  StoreShrunkTables();
  const uint32_t described = mAllocation->GetSegmentCount();
  if (!mAllocation->IsCutShort() && GetLength() != SegmentOffset(described + 1)) {
    SetSegmentCount(described);
  }
}

void KRN_DataFile::FreeSegmentsPastLengths() {
  for (uint32_t file = kTable; file < mFilesTable->GetRecordCount(); ++file) {
    const uint64_t length = GetFileLength(file);
    const uint32_t chainLength = mAllocation->GetChainLength(file);
    if (mFilesTable->ReadRecord(file).IsFree() || mAllocation->IsDamaged(file) ||
        chainLength <= 1 || GetRoom(file) - GetSegmentSize() < length) {
      continue;
    }
    mAllocation->FreeChain(file, SegmentsFor(length));
    if (file != kTable) UpdateRecord(file, length);
  }
}

void KRN_DataFile::Close() {
  if (mOpenCount != 1) {
    KRN_FileWin::Close();
    return;
  }
  if (!IsReadOnly() && mAccepted) {
    for (KRN_EmbededFile* file : mFileObjects) file->KRN_File::Flush();
    StoreTables();
    TrimDeferredTail();

    KRN_ScopeExit stayOpen([&] { SetOpenMark(1); });
    if (mKeepsFoundMarks && !mWidened) mHeader.layoutMark = mFoundLayoutMark;
    // After a failed read or write, the mark stays, so that the next open reclaims what is unheld.
    SetOpenMark(mFailed || (mKeepsFoundMarks && mFoundOpen) ? 1 : 0);
    if (!mTemporary) Sync();
    stayOpen.Disarm();
  }
  const KRN_ScopeExit unload([&] { Unload(); });
  KRN_FileWin::Close();
}

void KRN_DataFile::Flush() {
  if (!IsOpen()) return;
  if (IsReadOnly() && std::exchange(mHeaderChanged, false)) RequireWritable();
  StoreTables();
  TrimDeferredTail();
}

// Each step reaches the disk before the next begins, so that a crash between any two writes leaves
// every stored chain whole and at least as long as its file: the segments that chains gain, then
// the header, which may count a new table segment that describes some of them, then the links to
// them, then the files table, and last the cuts and the segments that they free.
// A failure keeps the open mark, as that of any other write: the steps stored so far may leave
// segments that no chain holds, which the next open frees.
void KRN_DataFile::StoreTables() {
  if (!mFilesTable || IsReadOnly() || !mAccepted) return;
  // From here on, any of them may reach the disk.
  mUnstoredFiles.clear();
  ++mStoreCount;
  using Step = KRN_AllocationTable::Step;
  const auto store = [&](Step step) {
    mAllocation->WriteChanges(*this, kHeaderAreaSize, GetByteOrder(), step);
    KRN_File::Flush();
  };
  try {
    store(Step::Take);
    if (mHeaderChanged) {
      WriteTo(0, mHeader.Encode());
      mHeaderChanged = false;
      KRN_File::Flush();
    }
    store(Step::Link);
    if (!HasOldLayout(mHeader)) mFilesTable->Flush();
    store(Step::Cut);
    store(Step::Free);
  } catch (const xKRN_Exception&) {
    NoteFailure();
    throw;
  }
}

// A temporary file lives between two stores of the tables more often than not: a query makes its
// result table and drops it. Its segments and its record then need not reach the disk, as the
// volume would drop the file after a crash anyway, and storing each step of its life in the crash
// order costs a score of writes. So while no store of the tables has failed, the addition of a
// temporary file, the changes of its length and its removal wait for the next store that something
// else asks for. The stored tables stay as they were: the file's segments are free in them, as the
// file was given holes only (while every store succeeds, a hole in memory is one on the disk), and
// its bytes lie in free segments. Once the tables are stored with the file in them, it is a file
// like any other until it goes. A flushed or closed volume holds what it would have held had each
// change been stored at once.
void KRN_DataFile::StoreTablesAfter(uint32_t file) {
  if (!mUnstoredFiles.contains(file)) StoreTables();
}

// Whether the new file `id` may wait: neither a store nor a growth of the allocation table, which
// moves a segment in use, came between `storesBefore` and now.
bool KRN_DataFile::MayWaitToStore(KRN_FileID id, uint64_t storesBefore) const {
  return id.IsTemporary() && !mFailed && mStoreCount == storesBefore;
}

// The free tail that the removal of a file which had waited to be stored left, so that a flushed
// volume is as long as it would be had the removal been stored. Until then, the next temporary
// file takes those segments back instead of lengthening the volume again.
void KRN_DataFile::TrimDeferredTail() {
  if (std::exchange(mTailWaits, false)) TrimFreeTail();
}

void KRN_DataFile::SetOpenMark(uint32_t mark) {
  mHeader.openMark = mark;
  WriteHeader();
  StoreTables();
}

// Closes the volume without writing anything.
void KRN_DataFile::Unload() noexcept {
  mFilesTable.reset();
  mAllocation.reset();
  mUnstoredFiles.clear();
  mTailWaits = false;
  mHeaderChanged = false;
  mAccepted = false;
  mWidened = false;
  mKeepsFoundMarks = false;
  mFailed = false;
  DiscardEmbeddedBlocks();
  Abandon();
}

void KRN_DataFile::DiscardEmbeddedBlocks() noexcept {
  for (KRN_EmbededFile* file : mFileObjects) file->DiscardCachedBlocks();
}

void KRN_DataFile::RequireWritable() const {
  if (!mFilesTable || !mAccepted) throw xKRN_Exception(KRN_Error::AssertionFail);
  if (IsReadOnly()) throw xKRN_Exception(KRN_Error::SystemAccessDenied);
}

void KRN_DataFile::Register(KRN_EmbededFile& file) {
  const auto entry = mFileObjectsByID.emplace(file.mID.GetKey(), &file);
  KRN_ScopeExit forget([&] { mFileObjectsByID.erase(entry); });
  file.mRegistration = mFileObjects.insert(mFileObjects.end(), &file);
  forget.Disarm();
  file.mVolume = this;
  file.mByteOrder = GetByteOrder();
}

void KRN_DataFile::Unregister(KRN_EmbededFile& file) {
  mFileObjects.erase(file.mRegistration);
  const auto [first, last] = mFileObjectsByID.equal_range(file.mID.GetKey());
  mFileObjectsByID.erase(
      std::find_if(first, last, [&](const auto& entry) { return entry.second == &file; }));
}

// The entry moves to its new place without an allocation or a rehash, so nothing can fail.
void KRN_DataFile::ChangeObjectID(KRN_EmbededFile& file, KRN_FileID id) noexcept {
  const auto [first, last] = mFileObjectsByID.equal_range(file.mID.GetKey());
  auto entry = mFileObjectsByID.extract(
      std::find_if(first, last, [&](const auto& candidate) { return candidate.second == &file; }));
  entry.key() = id.GetKey();
  mFileObjectsByID.insert(std::move(entry));
  file.mID = id;
}

// For the objects that were made before the header was known.
void KRN_DataFile::UpdateOpenFiles() {
  for (KRN_EmbededFile* file : mFileObjects) file->mByteOrder = GetByteOrder();
}

}  // namespace korrindel
