/*
 * Moves the tuples of a join step between memory and a temporary file. Both ways of appending pass
 * a full buffer to StoreBuffer, and ForEachBatch gets those rows back through LoadBuffer before it
 * visits the ones still in memory. Only full buffers are stored, so the file holds whole batches.
 */
#include "query/join/disk_join_set.h"

#include <algorithm>
#include <atomic>

#include "kernel/base/scope_exit.h"
#include "kernel/database/database.h"
#include "kernel/volume/embeded_file.h"

namespace korrindel {
namespace {

KRN_FileID MakeFirstFileID() {
  // Atomic, so that joins on different threads draw different numbers.
  static std::atomic<uint32_t> lastNumber = 0;
  return {++lastNumber, KRN_FileKind::JoinSet, 1};
}

KRN_FileID GetNextFileID(KRN_FileID id) {
  ++id.ordinal;
  return id;
}

}  // namespace

ENG_JoinSet_Disk::ENG_JoinSet_Disk(uint32_t width, KRN_DataBase& database)
    : mDataBase(database), mWidth(width), mFileID(MakeFirstFileID()) {}

ENG_JoinSet_Disk::ENG_JoinSet_Disk(uint32_t width, const ENG_JoinSet_Disk& previous)
    : mDataBase(previous.mDataBase), mWidth(width), mFileID(GetNextFileID(previous.mFileID)) {}

ENG_JoinSet_Disk::~ENG_JoinSet_Disk() {
  if (!mFile) return;
  mFile->DiscardCachedBlocks();
  const KRN_ScopeExit quietly([this] { mFile->Delete(); });
}

void ENG_JoinSet_Disk::AppendRows(std::span<const RecID> tuple, std::span<const RecID> lasts) {
  while (!lasts.empty()) {
    // At width 3 the buffer takes 6144 entries: with 6138 in it, two more rows fit, and the other
    // records wait for the next pass.
    const size_t rows = std::min(lasts.size(), (GetBufferSize() - mBuffer.size()) / mWidth);
    const size_t at = mBuffer.size();
    mBuffer.resize(at + rows * mWidth);
    RecID* row = mBuffer.data() + at;
    if (tuple.size() == 1) {
      // The first step's pairs, without a copy of one record at a time.
      for (const RecID last : lasts.first(rows)) {
        *row++ = tuple.front();
        *row++ = last;
      }
    } else {
      for (const RecID last : lasts.first(rows)) {
        row = std::ranges::copy(tuple, row).out;
        *row++ = last;
      }
    }
    lasts = lasts.subspan(rows);
    // A buffer left full would make the next pass fit 0 rows, and the loop would never end.
    if (mBuffer.size() == GetBufferSize()) StoreBuffer();
  }
}

void ENG_JoinSet_Disk::StoreBuffer() {
  if (!mFile) {
    mFile =
        std::make_unique<KRN_EmbededFile>(*mDataBase.GetIndexVolume(/*writable=*/true), mFileID);
    mFile->Create();
    mFile->Open();
  }
  // The offset needs the count before this batch: at width 3 the second starts at byte 2048 * 3 *
  // 4 = 24576.
  mFile->WriteTo(GetFileOffset(mStoredRows), AsMutableBytes(mBuffer));
  mStoredRows += kBufferRows;
  mBuffer.clear();
}

void ENG_JoinSet_Disk::LoadBuffer(uint64_t rowsBefore, std::vector<RecID>& entries) const {
  entries.resize(GetBufferSize());
  mFile->ReadFrom(GetFileOffset(rowsBefore), AsMutableBytes(entries));
}

}  // namespace korrindel
