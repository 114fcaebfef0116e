// How a volume keeps embedded files in chains of segments.

#include <algorithm>
#include <string>
#include <utility>

#include "kernel/base/error.h"
#include "kernel/base/scope_exit.h"
#include "kernel/cache/cache.h"
#include "kernel/volume/allocation_table.h"
#include "kernel/volume/data_file.h"
#include "kernel/volume/files_table.h"

namespace korrindel {
namespace {

constexpr uint32_t kTable = KRN_FilesTableEmb::kOwnIndex;

// Leaves room for the segments that the allocation table itself needs.
constexpr uint64_t kMaxSegmentCount = 0xF0000000;

}  // namespace

std::vector<KRN_FileID> KRN_DataFile::ListFiles() const {
  std::vector<KRN_FileID> ids;
  for (uint32_t file = kTable + 1; mFilesTable && file < mFilesTable->GetRecordCount(); ++file) {
    const KRN_FilesTableRecord& record = mFilesTable->ReadRecord(file);
    if (!record.IsFree()) ids.push_back(record.id);
  }
  return ids;
}

uint32_t KRN_DataFile::FindFile(KRN_FileID id) const {
  return mFilesTable ? mFilesTable->FindRecord(id) : 0;
}

// Damage is reported when a file is used, so that the other files of the volume stay readable.
uint32_t KRN_DataFile::GetSoundFile(KRN_FileID id) const {
  const uint32_t file = FindFile(id);
  if (file == 0) throw xKRN_Exception(KRN_Error::AssertionFail);
  if (mAllocation->IsDamaged(file)) throw xKRN_DataFileError();
  if (GetFileLength(file) > GetRoom(file)) throw xKRN_Exception(KRN_Error::AssertionFail);
  return file;
}

bool KRN_DataFile::DiagnoseChain(KRN_FileID id, std::string_view name, std::string& details) const {
  using Kind = KRN_AllocationTable::Damage::Kind;
  using std::to_string;
  const uint32_t file = FindFile(id);
  if (file == 0) return true;
  const auto fail = [&](const std::string& finding) {
    details.append("(!) ").append(name).append(" " + finding + "\n");
    return false;
  };
  if (const KRN_AllocationTable::Damage* damage = mAllocation->FindDamage(file)) {
    const std::string segment = to_string(damage->segment);
    switch (damage->kind) {
      case Kind::MeetsItself:
        return fail("has its segments in a circle at segment " + segment + ".");
      case Kind::MeetsOtherChain:
        return fail("shares segment " + segment + " with another file (" +
                    KRN_DescribeFileID(mFilesTable->ReadRecord(damage->otherFile).id) + ").");
      case Kind::LeavesDataSegments:
        if (damage->previous == 0) {
          return fail("starts at segment " + segment + ", which is no data segment.");
        }
        if (damage->segment == KRN_AllocationTable::kFree) {
          return fail("has segment " + to_string(damage->previous) + " marked free.");
        }
        return fail("has segment " + to_string(damage->previous) + " linked to " + segment +
                    ", which is no data segment.");
    }
  }
  const uint64_t length = GetFileLength(file);
  const uint64_t needed = length == 0 ? 1 : (length - 1) / GetSegmentSize() + 1;
  const uint32_t present = mAllocation->GetChainLength(file);
  if (present == needed) return true;
  return fail("needs " + to_string(needed) + " segments for its length of " + to_string(length) +
              " bytes, but its chain has " + to_string(present) + ".");
}

bool KRN_DataFile::DiagnoseChains(const FileNamer& name, std::string& details) const {
  bool sound = true;
  for (const KRN_FileID id : ListFiles()) {
    if (const std::optional<std::string> called = name(id)) {
      sound &= DiagnoseChain(id, *called, details);
    }
  }
  return sound;
}

bool KRN_DataFile::DiagnoseUnheldSegments(std::string& details) const {
  const uint32_t count = mAllocation ? mAllocation->CountUnheldSegments() : 0;
  if (count == 0) return true;
  details +=
      "(!) Minor problem: exists " + std::to_string(count) + " segments that no file holds.\n";
  return false;
}

bool KRN_DataFile::CanRead(KRN_FileID id) const {
  const uint32_t file = FindFile(id);
  return file != 0 && !mAllocation->IsDamaged(file) && GetFileLength(file) <= GetRoom(file);
}

uint64_t KRN_DataFile::GetFileLength(uint32_t file) const {
  return mFilesTable->ReadRecord(file).length;
}

void KRN_DataFile::AddFile(KRN_FileID id) {
  RequireWritable();
  if (id == KRN_FileID() || id == kFilesTableID) throw xKRN_Exception(KRN_Error::AssertionFail);
  const uint32_t file = mFilesTable->FindFreeRecord();
  const uint64_t storesBefore = mStoreCount;
  KRN_ScopeExit undo([&] { mAllocation->FreeChain(file, 0); });
  AppendSegments(file, 1);
  ReserveSegments(kTable, (uint64_t{file} + 1) * KRN_FilesTableRecord::kSize);
  undo.Disarm();

  mFilesTable->WriteRecord(file, {.id = id});
  UpdateRecord(file, 0);
  UpdateOwnRecord();
  if (MayWaitToStore(id, storesBefore)) {
    mUnstoredFiles.insert(file);
  } else {
    StoreTables();
  }
}

void KRN_DataFile::RemoveFile(uint32_t file) {
  RequireWritable();
  const auto [first, last] =
      mFileObjectsByID.equal_range(mFilesTable->ReadRecord(file).id.GetKey());
  for (auto object = first; object != last; ++object) object->second->ResetState();
  mAllocation->FreeChain(file, 0);
  mFilesTable->RemoveRecord(file);
  mAllocation->FreeChain(kTable, SegmentsFor(mFilesTable->GetLength()));
  UpdateOwnRecord();
  if (mUnstoredFiles.erase(file) != 0) {
    mTailWaits = true;
  } else {
    StoreShrunkTables();
  }
}

void KRN_DataFile::RenameFile(uint32_t file, KRN_FileID id) {
  RequireWritable();
  KRN_FilesTableRecord record = mFilesTable->ReadRecord(file);
  record.id = id;
  mFilesTable->WriteRecord(file, record);
}

void KRN_DataFile::SetFileLength(uint32_t file, uint64_t length) {
  RequireWritable();
  if (length > GetFileLength(file)) {
    GrowFile(file, length, {});
    return;
  }
  const bool freesSegments = SegmentsFor(length) < mAllocation->GetChainLength(file);
  mAllocation->FreeChain(file, SegmentsFor(length));
  UpdateRecord(file, length);
  // A new length alone can wait for the next flush.
  if (!freesSegments) return;
  if (mUnstoredFiles.contains(file)) {
    mTailWaits = true;
  } else {
    StoreShrunkTables();
  }
}

// May read past the file's length, as far as its last segment goes.
void KRN_DataFile::NoteFailure() {
  if (std::exchange(mFailed, true)) return;
  if (mOwner) mOwner->NoteFailure();
}

void KRN_DataFile::ReadFromFile(uint32_t file, uint64_t position, MutableByteSpan buffer) {
  try {
    ForEachRun(file, position, buffer.size(), [&](uint64_t offset, uint64_t done, uint64_t count) {
      ReadExactly(offset, buffer.subspan(done, count));
    });
  } catch (const xKRN_Exception&) {
    NoteFailure();
    throw;
  }
}

void KRN_DataFile::WriteToFile(uint32_t file, uint64_t position, ByteSpan bytes) {
  RequireWritable();
  try {
    if (position + bytes.size() > GetFileLength(file)) {
      GrowFile(file, position, bytes);
    } else {
      WriteSegments(file, position, bytes);
    }
  } catch (const xKRN_Exception&) {
    NoteFailure();
    throw;
  }
}

// Makes the file end with `bytes`, and zeroes any gap before them. The length is recorded last, and
// kept only once the tables that hold it are stored: until then the bytes are not part of the file
// on the disk, and the blocks that hold them must still count as growing it, to be written before
// what relies on them. A file keeps the segment that it was added with.
void KRN_DataFile::GrowFile(uint32_t file, uint64_t position, ByteSpan bytes) {
  const uint64_t oldLength = GetFileLength(file);
  const uint64_t length = position + bytes.size();
  KRN_ScopeExit undo([&] {
    mAllocation->FreeChain(file, std::max<uint32_t>(1, SegmentsFor(oldLength)));
    UpdateRecord(file, oldLength);
  });
  ReserveSegments(file, length);
  ZeroSegments(file, oldLength, position);
  WriteSegments(file, position, bytes);
  UpdateRecord(file, length);
  StoreTablesAfter(file);
  undo.Disarm();
}

// Brings a record in line with the file's chain.
void KRN_DataFile::UpdateRecord(uint32_t file, uint64_t length) {
  mFilesTable->WriteRecord(file, {.firstSegment = mAllocation->GetChain(file).front(),
                                  .segmentCount = mAllocation->GetChainLength(file),
                                  .length = length,
                                  .id = mFilesTable->ReadRecord(file).id});
}

void KRN_DataFile::UpdateOwnRecord() {
  UpdateRecord(kTable, mFilesTable->GetLength());
  mHeader.filesTableSegment = mAllocation->GetChain(kTable).front();
  mHeader.recordsInUse = mFilesTable->GetRecordsInUse();
  WriteHeader();
}

// A crash between the steps leaves segments that nobody uses, never a record without its segments.
void KRN_DataFile::StoreShrunkTables() {
  mFilesTable->Flush();
  StoreTables();
  TrimFreeTail();
}

void KRN_DataFile::Compact() {
  if (!IsOpen()) return;
  if (mAllocation->HasDamagedFiles()) throw xKRN_DataFileError();
  const std::set<uint32_t>& holes = mAllocation->GetHoles();
  if (holes.empty()) return;
  RequireWritable();

  // Only holes are overwritten, so the stored tables stay true until the new ones replace them.
  StoreTables();
  for (uint32_t last = mAllocation->GetSegmentCount(); *holes.begin() < last; --last) {
    if (holes.contains(last)) continue;
    const uint32_t hole = *holes.begin();
    CopySegment(last, hole);
    RelinkSegment(last, hole);
  }
  StoreTables();
  TrimFreeTail();
}

uint64_t KRN_DataFile::SegmentOffset(uint32_t segment) const {
  return kHeaderAreaSize + uint64_t{segment - 1} * GetSegmentSize();
}

// Even an empty file has one segment.
uint32_t KRN_DataFile::SegmentsFor(uint64_t length) const {
  const uint64_t count = length == 0 ? 1 : (length - 1) / GetSegmentSize() + 1;
  if (count > kMaxSegmentCount) throw xKRN_Exception(KRN_Error::SystemDiskFull);
  return static_cast<uint32_t>(count);
}

// How many bytes the file's chain can hold.
uint64_t KRN_DataFile::GetRoom(uint32_t file) const {
  return uint64_t{mAllocation->GetChainLength(file)} * GetSegmentSize();
}

// Cuts a range of a file into runs that are contiguous in the volume, and calls
// transfer(offset in the volume, offset in the range, size) for each.
template <class Transfer>
void KRN_DataFile::ForEachRun(uint32_t file, uint64_t position, uint64_t size, Transfer transfer) {
  const uint64_t end = position + size;
  if (end > GetRoom(file)) throw xKRN_Exception(KRN_Error::AssertionFail);
  const std::span<const uint32_t> chain = mAllocation->GetChain(file);
  const uint64_t segmentSize = GetSegmentSize();
  for (uint64_t at = position; at < end;) {
    const uint64_t first = at / segmentSize;
    uint64_t next = first + 1;
    while (next * segmentSize < end && chain[next] == chain[next - 1] + 1) ++next;
    const uint64_t runEnd = std::min(next * segmentSize, end);
    transfer(SegmentOffset(chain[first]) + at % segmentSize, at - position, runEnd - at);
    at = runEnd;
  }
}

void KRN_DataFile::ReadExactly(uint64_t offset, MutableByteSpan buffer) {
  if (ReadStored(offset, buffer) < buffer.size()) throw xKRN_DataFileError();
}

void KRN_DataFile::WriteSegments(uint32_t file, uint64_t position, ByteSpan bytes) {
  ForEachRun(file, position, bytes.size(), [&](uint64_t offset, uint64_t done, uint64_t count) {
    WriteStored(offset, bytes.subspan(done, count));
  });
}

void KRN_DataFile::ZeroSegments(uint32_t file, uint64_t from, uint64_t to) {
  if (from >= to) return;
  const std::vector<uint8_t> zeros(std::min<uint64_t>(to - from, KRN_Cache::kMaxTransfer));
  for (; from < to; from += zeros.size()) {
    WriteSegments(file, from, {zeros.data(), std::min<uint64_t>(zeros.size(), to - from)});
  }
}

// Lengthens the chain to hold `length` bytes, and leaves no deleted data after them.
void KRN_DataFile::ReserveSegments(uint32_t file, uint64_t length) {
  if (length <= GetRoom(file)) return;
  const uint32_t count = SegmentsFor(length) - mAllocation->GetChainLength(file);
  const bool endsInHole = count <= mAllocation->GetHoles().size();
  AppendSegments(file, count);
  if (endsInHole) ZeroSegments(file, length, GetRoom(file));
}

// Fills the holes first, lowest first, and then lengthens the volume. The table grows while it
// still describes one segment more than the volume has, which its growth needs.
void KRN_DataFile::AppendSegments(uint32_t file, uint32_t count) {
  for (; count != 0; --count) {
    if (mAllocation->GetHoles().empty()) {
      // New segments would pass for those that the volume has lost.
      if (mAllocation->IsCutShort()) throw xKRN_DataFileError();
      if (mAllocation->GetSegmentCount() + 1 >= mAllocation->GetCapacity()) GrowAllocationTable();
    }
    if (mAllocation->GetHoles().empty()) {
      const uint32_t present = mAllocation->GetSegmentCount();
      SetSegmentCount(present + std::min(count, mAllocation->GetCapacity() - 1 - present));
    }
    mAllocation->AppendSegment(file);
  }
}

void KRN_DataFile::SetSegmentCount(uint32_t count) {
  KRN_FileWin::SetLength(SegmentOffset(count + 1));
  mAllocation->SetSegmentCount(count);
}

// The full table takes over the segment after it. Its contents move first, to the last segment
// that the table describes, and that move is stored on its own, so that the header never counts
// the segment into the table while a stored chain still runs through it. A volume whose table
// describes no segment past its end (made so by an older version) has no such place, and the
// contents move past the end of the table.
void KRN_DataFile::GrowAllocationTable() {
  // Files that waited are stored with the growth.
  mUnstoredFiles.clear();
  ++mStoreCount;
  const uint32_t taken = mHeader.tableSegmentCount + 1;
  const uint32_t present = mAllocation->GetSegmentCount();
  const bool hasRoom = present < mAllocation->GetCapacity();
  const uint32_t destination = hasRoom ? present + 1 : mAllocation->GetCapacity() + 1;
  if (destination > kMaxSegmentCount) throw xKRN_Exception(KRN_Error::SystemDiskFull);
  KRN_FileWin::SetLength(SegmentOffset(destination + 1));
  CopySegment(taken, destination);
  if (hasRoom) {
    mAllocation->SetSegmentCount(destination);
    RelinkSegment(taken, destination);
    StoreTables();
    mAllocation->Extend(GetEntriesPerSegment());
  } else {
    mAllocation->Extend(GetEntriesPerSegment());
    mAllocation->SetSegmentCount(destination);
    RelinkSegment(taken, destination);
  }
  mAllocation->TakeNextSegment();
  mHeader.tableSegmentCount = taken;
  WriteHeader();
}

void KRN_DataFile::CopySegment(uint32_t source, uint32_t destination) {
  std::vector<uint8_t> bytes(GetSegmentSize());
  ReadExactly(SegmentOffset(source), bytes);
  WriteStored(SegmentOffset(destination), bytes);
}

void KRN_DataFile::RelinkSegment(uint32_t source, uint32_t destination) {
  const auto place = mAllocation->MoveSegment(source, destination);
  if (!place || place->index != 0) return;
  if (place->file == kTable) {
    UpdateOwnRecord();
  } else if (place->file != mFilesTable->FindFreeRecord()) {  // a file being added has none yet
    UpdateRecord(place->file, GetFileLength(place->file));
  }
}

void KRN_DataFile::TrimFreeTail() {
  const uint32_t last = mAllocation->GetLastUsedSegment();
  if (last < mAllocation->GetSegmentCount()) SetSegmentCount(last);
}

}  // namespace korrindel
